#include "wayland.h"

#include "displays.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/keys.h"
#include "platform/scaled.h"
#include "platform/xkbkeys.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace wayland {
namespace {

// A seat: its keyboard with the keymap that the compositor last sent for it, and its
// pointer, whose image is hidden.
struct Seat {
    std::uint32_t name = 0; // the registry's name of the global
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_keymap* keymap = nullptr; // nullptr until a usable keymap came
    xkb_state* state = nullptr;
    // The last modifiers event, kept for a keymap that comes after it.
    std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
};

struct Output {
    std::uint32_t name = 0;
    wl_output* output = nullptr;
    int scale = 1;
    int width = 0, height = 0; // the current mode, in device pixels
    bool entered = false;      // the window is on it
};

// A shared-memory buffer that the compositor may still be reading (busy).
struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;
};

wl_display* display = nullptr;
wl_registry* registry = nullptr;
wl_compositor* compositor = nullptr;
std::uint32_t compositorVersion = 0;
wl_shm* shm = nullptr;
xdg_wm_base* wmBase = nullptr;
wp_viewporter* viewporter = nullptr;
wp_fractional_scale_manager_v1* fractionalManager = nullptr;
std::vector<Seat*> seats;
std::vector<Output*> outputs;
xkb_context* keymaps = nullptr;
xkb_keymap* defaultKeymap = nullptr; // for a keyboard without a keymap of its own

wl_surface* surface = nullptr;
xdg_surface* shellSurface = nullptr;
xdg_toplevel* toplevel = nullptr;
wp_viewport* viewport = nullptr;
wp_fractional_scale_v1* fractionalScale = nullptr;
Buffer buffers[2];

bool configured = false;    // the compositor configured the window at least once
int pendingWidth = 0;       // the size of the configure in progress, logical pixels
int pendingHeight = 0;      //
int width = 0, height = 0;  // the window's size in logical pixels
int scale120 = 0;           // the preferred fractional scale in 120ths, 0 when none came
bool redrawPending = false; // the picture must be drawn again (size, scale, buffer free)
bool ended = false;         // a key, Ctrl-Break or close request ends the current wait
bool hasPicture = false;    // Show was called
screen::Pixels picture{};   // the screen last shown
// What the last frame was drawn at: a frame that would be the same is not drawn again.
int drawnWidth = 0, drawnHeight = 0, drawnScale = 0, drawnScale120 = 0;
bool newPicture = false;       // Show gave a picture that is not on view yet
bool configurePending = false; // a configuration was acknowledged and awaits a commit

// The whole-number scale of the outputs the window is on (before it is on any: of all).
int OutputScale() {
    int entered = 0, all = 1;
    for (const Output* o : outputs) {
        all = std::max(all, o->scale);
        if (o->entered) entered = std::max(entered, o->scale);
    }
    return entered > 0 ? entered : all;
}

// The window's size in device pixels.
void DeviceSize(int& w, int& h) {
    if (scale120 > 0) {
        w = (width * scale120 + 60) / 120;
        h = (height * scale120 + 60) / 120;
    } else {
        w = width * OutputScale();
        h = height * OutputScale();
    }
}

void BufferReleased(void*, wl_buffer* released) {
    for (Buffer& b : buffers) {
        if (b.buffer == released) b.busy = false;
    }
}
const wl_buffer_listener BufferListener = {BufferReleased};

void FreeBuffer(Buffer& b) {
    if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    if (b.pixels != nullptr) munmap(b.pixels, b.bytes);
    b = Buffer{};
}

// A buffer of `w` x `h` pixels that the compositor does not hold; nullptr when both are
// held (the picture is then drawn when one comes back) or memory cannot be had.
Buffer* FreeBufferOfSize(int w, int h) {
    for (Buffer& b : buffers) {
        if (!b.busy && b.buffer != nullptr && b.width == w && b.height == h) return &b;
    }
    for (Buffer& b : buffers) {
        if (b.busy) continue;
        FreeBuffer(b);
        const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
        const int fd = memfd_create("fontdemo-screen", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        void* memory = MAP_FAILED;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
        b.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(b.buffer, &BufferListener, nullptr);
        b.pixels = static_cast<std::uint32_t*>(memory);
        b.bytes = bytes;
        b.width = w;
        b.height = h;
        return &b;
    }
    return nullptr;
}

// Fills `b` with the picture at the largest whole-number scale that fits, centred on black.
void Paint(Buffer& b) {
    std::fill(b.pixels, b.pixels + static_cast<std::size_t>(b.width) * b.height, 0u);
    screen::CopyScaled(picture, screen::PaletteXrgb, screen::Fit(b.width, b.height),
                       {reinterpret_cast<std::byte*>(b.pixels), b.width, b.height,
                        static_cast<std::size_t>(b.width) * 4});
}

// Draws the picture into a free buffer and hands it to the compositor.
void Draw() {
    if (!configured || !hasPicture) return;
    int w = 0, h = 0;
    DeviceSize(w, h);
    if (!newPicture && w == drawnWidth && h == drawnHeight && drawnScale == OutputScale() &&
        drawnScale120 == scale120) {
        // The frame on view is still right: a configuration only needs a commit.
        if (configurePending) wl_surface_commit(surface);
        configurePending = redrawPending = false;
        wl_display_flush(display);
        return;
    }
    Buffer* b = FreeBufferOfSize(w, h);
    if (b == nullptr) return; // drawn when a buffer is released
    redrawPending = newPicture = configurePending = false;
    drawnWidth = w;
    drawnHeight = h;
    drawnScale = OutputScale();
    drawnScale120 = scale120;
    Paint(*b);
    if (viewport != nullptr && scale120 > 0) {
        wl_surface_set_buffer_scale(surface, 1);
        wp_viewport_set_destination(viewport, width, height);
    } else {
        if (viewport != nullptr) wp_viewport_set_destination(viewport, -1, -1);
        wl_surface_set_buffer_scale(surface, OutputScale());
    }
    wl_surface_attach(surface, b->buffer, 0, 0);
    if (compositorVersion >= 4) {
        wl_surface_damage_buffer(surface, 0, 0, w, h);
    } else {
        wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_commit(surface);
    b->busy = true;
    wl_display_flush(display);
}

// Keyboards.

// What the libraries would write on standard error (the terminal) goes into the notes.
void NoteLibraryMessage(const char* library, const char* format, va_list args) {
    if (!diagnostics::On()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = std::string("display wayland: ") + library + ": " + text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    diagnostics::Note(line);
}

void XkbMessage(xkb_context*, xkb_log_level, const char* format, va_list args) {
    NoteLibraryMessage("xkbcommon", format, args);
}

void WaylandMessage(const char* format, va_list args) {
    NoteLibraryMessage("libwayland", format, args);
}

void StartKeymaps() {
    if (keymaps != nullptr) return;
    keymaps = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (keymaps != nullptr) xkb_context_set_log_fn(keymaps, XkbMessage);
}

xkb_keymap* DefaultKeymap() {
    if (defaultKeymap == nullptr && keymaps != nullptr)
        defaultKeymap = xkb_keymap_new_from_names(keymaps, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return defaultKeymap;
}

// A fresh state for the seat's keymap (or the default one), with the last modifiers.
void ResetState(Seat& s) {
    if (s.state != nullptr) xkb_state_unref(s.state);
    s.state = nullptr;
    xkb_keymap* keymap = s.keymap != nullptr ? s.keymap : DefaultKeymap();
    if (keymap == nullptr) return;
    s.state = xkb_state_new(keymap);
    if (s.state != nullptr)
        xkb_state_update_mask(s.state, s.depressed, s.latched, s.locked, 0, 0, s.group);
}

void DropKeymap(Seat& s) {
    if (s.state != nullptr) xkb_state_unref(s.state);
    if (s.keymap != nullptr) xkb_keymap_unref(s.keymap);
    s.state = nullptr;
    s.keymap = nullptr;
}

// A new keymap replaces the old one; one that cannot be read, or none (no_keymap), leaves
// the default keymap in its place.
void KeyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
    Seat& s = *static_cast<Seat*>(data);
    DropKeymap(s);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        StartKeymaps();
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED && keymaps != nullptr) {
            const char* chars = static_cast<const char*>(text);
            s.keymap =
                xkb_keymap_new_from_buffer(keymaps, chars, strnlen(chars, size),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        }
        if (text != MAP_FAILED) munmap(text, size);
    }
    close(fd);
    if (s.keymap != nullptr) ResetState(s); // else made from the default keymap at a key
}

void KeyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    Seat& s = *static_cast<Seat*>(data);
    s.depressed = depressed;
    s.latched = latched;
    s.locked = locked;
    s.group = group;
    if (s.state != nullptr) xkb_state_update_mask(s.state, depressed, latched, locked, 0, 0, group);
}

void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                 std::uint32_t pressed) {
    if (pressed != WL_KEYBOARD_KEY_STATE_PRESSED) return;
    Seat& s = *static_cast<Seat*>(data);
    if (s.state == nullptr) {
        StartKeymaps();
        ResetState(s);
    }
    std::uint32_t keysym = XKB_KEY_NoSymbol;
    bool ctrl = false, shift = false;
    if (s.state != nullptr) {
        const xkb_keycode_t code = key + 8; // evdev codes are 8 below XKB's
        xkb_keymap* keymap = xkb_state_get_keymap(s.state);
        const xkb_layout_index_t layout = xkb_state_key_get_layout(s.state, code);
        std::uint32_t levels[2] = {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol};
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, code, layout, level, &syms) > 0)
                levels[level] = syms[0];
        }
        keysym = xkbkeys::KeysymOf(key, levels[0], levels[1]);
        ctrl =
            xkb_state_mod_name_is_active(s.state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
        shift =
            xkb_state_mod_name_is_active(s.state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    }
    if (display::Deliver(xkbkeys::FromKeysym(keysym, ctrl, shift))) ended = true;
}

const wl_keyboard_listener KeyboardListener = {
    KeyboardKeymap,
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}, // enter: held keys wait
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    KeyboardKey,
    KeyboardModifiers,
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}, // repeat: one press, one key
};

// The pointer is there but not shown over the window.
void PointerEnter(void*, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t,
                  wl_fixed_t) {
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}

const wl_pointer_listener PointerListener = {
    PointerEnter,
    [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    [](void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

void ReleaseKeyboard(Seat& s) {
    if (s.keyboard == nullptr) return;
    if (wl_keyboard_get_version(s.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(s.keyboard);
    } else {
        wl_keyboard_destroy(s.keyboard);
    }
    s.keyboard = nullptr;
    DropKeymap(s);
}

void ReleasePointer(Seat& s) {
    if (s.pointer == nullptr) return;
    if (wl_pointer_get_version(s.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(s.pointer);
    } else {
        wl_pointer_destroy(s.pointer);
    }
    s.pointer = nullptr;
}

void SeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    Seat& s = *static_cast<Seat*>(data);
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (keyboard && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &KeyboardListener, &s);
    } else if (!keyboard) {
        ReleaseKeyboard(s);
    }
    if (pointer && s.pointer == nullptr) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &PointerListener, &s);
    } else if (!pointer) {
        ReleasePointer(s);
    }
}

const wl_seat_listener SeatListener = {SeatCapabilities, [](void*, wl_seat*, const char*) {}};

void FreeSeat(Seat* s) {
    ReleaseKeyboard(*s);
    ReleasePointer(*s);
    if (wl_seat_get_version(s->seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(s->seat);
    } else {
        wl_seat_destroy(s->seat);
    }
    delete s;
}

// Outputs: their scale decides the buffer scale, their mode the size of a window that the
// compositor leaves to the client.

void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
                std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    Output& o = *static_cast<Output*>(data);
    o.width = w;
    o.height = h;
}

void OutputScaleChanged(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
    redrawPending = true;
}

const wl_output_listener OutputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
       const char*, const char*, std::int32_t) {},
    OutputMode,
    [](void*, wl_output*) {},
    OutputScaleChanged,
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

void FreeOutput(Output* o) {
    if (wl_output_get_version(o->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(o->output);
    } else {
        wl_output_destroy(o->output);
    }
    delete o;
}

// The window.

void SurfaceOutput(wl_surface*, wl_output* output, bool entered) {
    for (Output* o : outputs) {
        if (o->output == output) o->entered = entered;
    }
    redrawPending = true;
}

const wl_surface_listener SurfaceListener = {
    [](void*, wl_surface* s, wl_output* o) { SurfaceOutput(s, o, true); },
    [](void*, wl_surface* s, wl_output* o) { SurfaceOutput(s, o, false); },
};

void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
    pendingWidth = w;
    pendingHeight = h;
}

// A window that is closed counts as a key: Alt+F4.
void ToplevelClose(void*, xdg_toplevel*) {
    ended = display::Deliver({keys::Kind::Key, 0, keys::AltF4});
}

const xdg_toplevel_listener ToplevelListener = {
    ToplevelConfigure,
    ToplevelClose,
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

// A size left to the client (0) is the output's, in logical pixels.
void ShellSurfaceConfigure(void*, xdg_surface* s, std::uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    int w = pendingWidth, h = pendingHeight;
    if (w <= 0 || h <= 0) {
        w = screen::Width;
        h = screen::Height;
        for (const Output* o : outputs) {
            if (o->width > 0 && o->height > 0) {
                w = o->width / o->scale;
                h = o->height / o->scale;
                break;
            }
        }
    }
    width = w;
    height = h;
    configured = true;
    redrawPending = configurePending = true; // each configuration is answered with a commit
}

const xdg_surface_listener ShellSurfaceListener = {ShellSurfaceConfigure};

void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WmBaseListener = {Ping};

void PreferredScale(void*, wp_fractional_scale_v1*, std::uint32_t scale) {
    scale120 = static_cast<int>(scale);
    redrawPending = true;
}
const wp_fractional_scale_v1_listener FractionalScaleListener = {PreferredScale};

// The globals.

template <typename T>
T* Bind(std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void Global(void*, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    const std::string_view i(interface);
    if (i == wl_compositor_interface.name) {
        compositorVersion = std::min(version, 4u);
        compositor = Bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (i == wl_shm_interface.name) {
        shm = Bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (i == xdg_wm_base_interface.name) {
        wmBase = Bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(wmBase, &WmBaseListener, nullptr);
    } else if (i == wp_viewporter_interface.name) {
        viewporter = Bind<wp_viewporter>(name, &wp_viewporter_interface, version, 1);
    } else if (i == wp_fractional_scale_manager_v1_interface.name) {
        fractionalManager = Bind<wp_fractional_scale_manager_v1>(
            name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (i == wl_seat_interface.name) {
        Seat* s = new Seat;
        s->name = name;
        s->seat = Bind<wl_seat>(name, &wl_seat_interface, version, 5);
        wl_seat_add_listener(s->seat, &SeatListener, s);
        seats.push_back(s);
    } else if (i == wl_output_interface.name) {
        Output* o = new Output;
        o->name = name;
        o->output = Bind<wl_output>(name, &wl_output_interface, version, 3);
        wl_output_add_listener(o->output, &OutputListener, o);
        outputs.push_back(o);
    }
}

void GlobalRemove(void*, wl_registry*, std::uint32_t name) {
    for (auto s = seats.begin(); s != seats.end(); ++s) {
        if ((*s)->name == name) {
            FreeSeat(*s);
            seats.erase(s);
            return;
        }
    }
    for (auto o = outputs.begin(); o != outputs.end(); ++o) {
        if ((*o)->name == name) {
            FreeOutput(*o);
            outputs.erase(o);
            redrawPending = true;
            return;
        }
    }
}

const wl_registry_listener RegistryListener = {Global, GlobalRemove};

// Why the connection failed, empty while it holds.
std::string failure;

void Fail(const char* what) {
    const int error = wl_display_get_error(display);
    failure = std::string(what) + ": " + std::strerror(error != 0 ? error : errno);
}

// Dispatches what has come, then waits for the compositor or one of `handles`
// (which may be empty) for at most `timeoutMs` (-1: no limit). Returns true when one of
// `handles` is ready; false, with `failure` set, when the connection failed.
bool DispatchAndWait(std::span<const waiting::Handle> handles, int timeoutMs) {
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            Fail("the connection failed");
            return false;
        }
    }
    if (ended) {
        wl_display_cancel_read(display);
        return false;
    }
    waiting::Watched connection{wl_display_get_fd(display)};
    connection.output = wl_display_flush(display) < 0 && errno == EAGAIN;
    const waiting::Woken woken = waiting::ForAnyOf({&connection, 1}, handles, timeoutMs);
    if (woken.failed) {
        wl_display_cancel_read(display);
        Fail("the wait failed");
        return false;
    }
    if (connection.readable) {
        if (wl_display_read_events(display) < 0) {
            Fail("the connection failed");
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) {
        Fail("the connection failed");
        return false;
    }
    return woken.others;
}

// However the program ends through exit (Ctrl-Break, a graphics error, the compositor
// gone), the connection is closed.
void CloseAtExit() { Close(); }

} // namespace

bool Open(std::string_view caption, std::string& why) {
    Close();
    wl_log_set_handler_client(WaylandMessage);
    display = wl_display_connect(nullptr);
    if (display == nullptr) {
        why = std::string("cannot connect: ") + std::strerror(errno);
        return false;
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    if (wl_display_roundtrip(display) < 0) {
        why = "the compositor does not answer";
        Close();
        return false;
    }
    const char* missing = compositor == nullptr ? "wl_compositor"
                          : shm == nullptr      ? "wl_shm"
                          : wmBase == nullptr   ? "xdg_wm_base"
                                                : nullptr;
    if (missing != nullptr) {
        why = std::string("the compositor offers no ") + missing;
        Close();
        return false;
    }
    surface = wl_compositor_create_surface(compositor);
    wl_surface_add_listener(surface, &SurfaceListener, nullptr);
    if (viewporter != nullptr && fractionalManager != nullptr) {
        viewport = wp_viewporter_get_viewport(viewporter, surface);
        fractionalScale =
            wp_fractional_scale_manager_v1_get_fractional_scale(fractionalManager, surface);
        wp_fractional_scale_v1_add_listener(fractionalScale, &FractionalScaleListener, nullptr);
    }
    shellSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
    xdg_surface_add_listener(shellSurface, &ShellSurfaceListener, nullptr);
    toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &ToplevelListener, nullptr);
    const std::string title(caption);
    xdg_toplevel_set_title(toplevel, title.c_str());
    xdg_toplevel_set_app_id(toplevel, "fontdemo");
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    wl_surface_commit(surface);
    // The first configuration, with the outputs' scales and the seats' devices before it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!configured) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            why = "the compositor did not configure the window within 5 s";
            Close();
            return false;
        }
        DispatchAndWait({}, static_cast<int>(left.count()));
        if (!failure.empty()) {
            why = failure;
            Close();
            return false;
        }
    }
    static bool closeAtExit = false;
    if (!closeAtExit) closeAtExit = std::atexit(CloseAtExit) == 0;
    return true;
}

std::string Describe() {
    int w = 0, h = 0;
    DeviceSize(w, h);
    const std::string scaled =
        scale120 > 0 ? "fractional scale " + std::to_string(scale120) + "/120 through a viewport"
                     : "buffer scale " + std::to_string(OutputScale());
    return std::to_string(w) + " x " + std::to_string(h) + " pixels, " + scaled + ", wl_shm";
}

void Show(const screen::Pixels& pixels) {
    picture = pixels;
    hasPicture = newPicture = true;
    Draw();
}

void Close() {
    for (Buffer& b : buffers)
        FreeBuffer(b);
    if (fractionalScale != nullptr) wp_fractional_scale_v1_destroy(fractionalScale);
    if (viewport != nullptr) wp_viewport_destroy(viewport);
    if (toplevel != nullptr) xdg_toplevel_destroy(toplevel);
    if (shellSurface != nullptr) xdg_surface_destroy(shellSurface);
    if (surface != nullptr) wl_surface_destroy(surface);
    for (Seat* s : seats)
        FreeSeat(s);
    for (Output* o : outputs)
        FreeOutput(o);
    seats.clear();
    outputs.clear();
    if (fractionalManager != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalManager);
    if (viewporter != nullptr) wp_viewporter_destroy(viewporter);
    if (wmBase != nullptr) xdg_wm_base_destroy(wmBase);
    if (shm != nullptr) wl_shm_destroy(shm);
    if (compositor != nullptr) wl_compositor_destroy(compositor);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) {
        wl_display_flush(display);
        wl_display_disconnect(display);
    }
    if (defaultKeymap != nullptr) xkb_keymap_unref(defaultKeymap);
    if (keymaps != nullptr) xkb_context_unref(keymaps);
    fractionalScale = nullptr;
    viewport = nullptr;
    toplevel = nullptr;
    shellSurface = nullptr;
    surface = nullptr;
    fractionalManager = nullptr;
    viewporter = nullptr;
    wmBase = nullptr;
    shm = nullptr;
    compositor = nullptr;
    compositorVersion = 0;
    registry = nullptr;
    display = nullptr;
    defaultKeymap = nullptr;
    keymaps = nullptr;
    configured = false;
    pendingWidth = pendingHeight = width = height = scale120 = 0;
    redrawPending = ended = hasPicture = newPicture = configurePending = false;
    failure.clear();
    drawnWidth = drawnHeight = drawnScale = drawnScale120 = 0;
}

void WaitInput(std::span<const waiting::Handle> handles) {
    if (display == nullptr) return;
    ended = false;
    for (;;) {
        if (redrawPending) Draw();
        const bool ready = DispatchAndWait(handles, -1);
        if (!failure.empty()) {
            // The compositor went away or ended the connection: so does the demo, with
            // the terminal given back by the console.
            diagnostics::Note("display wayland: " + failure);
            console::Exit(1);
        }
        if (ended || ready) return;
    }
}

} // namespace wayland

namespace {

// The plug into the display seam: only for a session that has a Wayland compositor, since
// probing for one without it would only fail.
display::Outcome OpenWayland(std::string_view caption) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return display::NotTried("WAYLAND_DISPLAY is not set");
    const std::string where = std::string("WAYLAND_DISPLAY=") + name;
    std::string why;
    if (!wayland::Open(caption, why)) return display::NotTaken(why, where);
    return display::Taken(wayland::Describe(), where);
}

} // namespace

namespace display {
extern const Driver WaylandDisplay = {"wayland", OpenWayland, wayland::Show, wayland::Close,
                                      wayland::WaitInput};
} // namespace display

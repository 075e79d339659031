// The floor for the demo's Wayland display: the least a program needs to show the
// demonstration screen full-screen on a Wayland compositor and wait for a key, as a plain
// libwayland-client program with xdg-shell. It draws the screen of generator state 0 with
// the font library, opens a full-screen xdg_toplevel, and on each configuration puts the
// picture (largest whole-number scale, centred on black) into a wl_shm buffer in device
// pixels (the outputs' largest integer scale as buffer scale; a size left to the client is
// the output's), made anew only when the size changed. It hides the pointer,
// answers pings, and exits 0 on the first key press (no keymap: any key) or when the
// window is closed. No pause, no console. Exits 1 without a compositor or when it lacks
// wl_compositor, wl_shm or xdg_wm_base.
#include "fontdemo/demorequests.h"
#include "hatchfont/hatchfont.h"
#include "platform/screen.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The globals here carry everything the listeners learn, since each listener is added with null
// user data. Global fills the object pointers during the roundtrip in main, the output and shell
// listeners set the sizes, and main's loop reads the two flags. libwayland runs the callbacks
// inside main's own dispatch calls, so no locking is needed.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wmBase = nullptr;
std::vector<wl_seat*> seats;
// Only ever raised: with outputs of factor 1 and 2 it ends at 2, in whichever order they report.
int scale = 1;
int outputWidth = screen::Width, outputHeight = screen::Height; // the last output's mode
// Surface units, not device pixels. The pending pair holds the toplevel's last suggestion until
// the xdg_surface configure that completes it.
int width = 0, height = 0, pendingWidth = 0, pendingHeight = 0;
bool configured = false, done = false;

// A compositor may treat a client that leaves a ping unanswered as hung.
void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WmBaseListener = {Ping};

// The mode is in device pixels, and modes not flagged current are ignored. The last two entries
// belong to later protocol versions than the 2 bound in Global.
const wl_output_listener OutputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
       const char*, const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            outputWidth = w;
            outputHeight = h;
        }
    },
    [](void*, wl_output*) {},
    [](void*, wl_output*, std::int32_t factor) { scale = std::max(scale, int(factor)); },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

// The keymap's descriptor belongs to the client once received, so it is closed even though the
// keymap is not read. Keys already held when focus arrives are listed in the enter event, which is
// ignored, so they do not end the program.
const wl_keyboard_listener KeyboardListener = {
    [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
        // Or-ed with the old value so that a release in the same dispatch cannot undo the press
        // before it.
        done = done || state == WL_KEYBOARD_KEY_STATE_PRESSED;
    },
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
       std::uint32_t) {},
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

// Each event up to seat version 5 needs an entry, even an empty one: libwayland aborts on an event
// whose handler is null.
const wl_pointer_listener PointerListener = {
    [](void*, wl_pointer* p, std::uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
        // A null surface hides the pointer. The request needs the serial of this enter event, and
        // must be repeated at each enter because the cursor is undefined again by then.
        wl_pointer_set_cursor(p, serial, nullptr, 0, 0);
    },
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

// A seat sends its capabilities again whenever they change, so the two lists remember which seats
// already have a listener. Without them, plugging in a mouse would create a second keyboard object
// for the same seat.
void Capabilities(void*, wl_seat* seat, std::uint32_t caps) {
    static std::vector<wl_seat*> withKeyboard, withPointer;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) &&
        std::find(withKeyboard.begin(), withKeyboard.end(), seat) == withKeyboard.end()) {
        wl_keyboard_add_listener(wl_seat_get_keyboard(seat), &KeyboardListener, nullptr);
        withKeyboard.push_back(seat);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) &&
        std::find(withPointer.begin(), withPointer.end(), seat) == withPointer.end()) {
        wl_pointer_add_listener(wl_seat_get_pointer(seat), &PointerListener, nullptr);
        withPointer.push_back(seat);
    }
}
const wl_seat_listener SeatListener = {Capabilities, [](void*, wl_seat*, const char*) {}};

void Global(void*, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t v) {
    const std::string_view i(interface);
    if (i == wl_compositor_interface.name) {
        // Version 4 is what provides wl_surface_damage_buffer, used in Present.
        compositor =
            static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    } else if (i == wl_shm_interface.name) {
        shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    } else if (i == xdg_wm_base_interface.name) {
        wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(wmBase, &WmBaseListener, nullptr);
    } else if (i == wl_seat_interface.name) {
        // Capped at 5, the last version whose events the keyboard and pointer listeners cover.
        auto* seat =
            static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, std::min(v, 5u)));
        wl_seat_add_listener(seat, &SeatListener, nullptr);
        seats.push_back(seat);
    } else if (i == wl_output_interface.name) {
        auto* output = static_cast<wl_output*>(
            wl_registry_bind(r, name, &wl_output_interface, std::min(v, 2u)));
        wl_output_add_listener(output, &OutputListener, nullptr);
    }
}
const wl_registry_listener RegistryListener = {Global, [](void*, wl_registry*, std::uint32_t) {}};

// A width or height of 0 means that the client may choose. Nothing is applied here, because the
// xdg_surface configure that follows marks the end of the set.
const xdg_toplevel_listener ToplevelListener = {
    [](void*, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
        pendingWidth = w;
        pendingHeight = h;
    },
    [](void*, xdg_toplevel*) { done = true; },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_surface_listener ShellSurfaceListener = {
    [](void*, xdg_surface* s, std::uint32_t serial) {
        // The acknowledgement has to go out before the commit in Present, which then counts as the
        // answer to this serial.
        xdg_surface_ack_configure(s, serial);
        // The output's mode is divided by the scale to get surface units: 3840 x 2160 at scale 2
        // gives 1920 x 1080.
        width = pendingWidth > 0 ? pendingWidth : outputWidth / scale;
        height = pendingHeight > 0 ? pendingHeight : outputHeight / scale;
        configured = true;
    },
};

// Answers a configuration: a buffer of the window's size in device pixels with the picture,
// made anew only when the size changed. False when memory cannot be had.
bool Present(wl_surface* surface, const std::vector<std::uint8_t>& indices) {
    static wl_buffer* buffer = nullptr;
    static int bufferWidth = 0, bufferHeight = 0;
    const int w = width * scale, h = height * scale;
    // With an unchanged size only the commit below is sent, which still completes the acknowledged
    // configuration.
    if (buffer == nullptr || w != bufferWidth || h != bufferHeight) {
        const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
        const int fd = memfd_create("minimal-wayland", MFD_CLOEXEC);
        // Growing the empty file fills it with zeros, and a zero XRGB pixel is black, so the
        // margins need no drawing.
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return false;
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) return false;
        auto* pixels = static_cast<std::uint32_t*>(memory); // black from the start
        std::uint32_t colour[16];
        for (int i = 0; i < 16; ++i)
            colour[i] = std::uint32_t{screen::Palette[i].r} << 16 |
                        std::uint32_t{screen::Palette[i].g} << 8 | screen::Palette[i].b;
        // For 3840 x 2160 and a 640 x 480 picture, k is min(6, 4) = 4, left is 640 and top is 120.
        // In a window 500 wide, k is raised from 0 to 1, left is clamped to 0 and shown is cut to
        // 500, so that no write leaves the row.
        const int k = std::max(1, std::min(w / screen::Width, h / screen::Height));
        const int left = std::max(0, (w - screen::Width * k) / 2);
        const int top = std::max(0, (h - screen::Height * k) / 2);
        const int shown = std::min(screen::Width * k, w);
        for (int y = 0; y < screen::Height && top + y * k < h; ++y) {
            // Each picture row is scaled once, x / k repeating each pixel k times, then copied to
            // the k - 1 rows below. The mask with 15 keeps the index inside the 16 colours.
            std::uint32_t* row = pixels + static_cast<std::size_t>(top + y * k) * w + left;
            for (int x = 0; x < shown; ++x)
                row[x] = colour[indices[static_cast<std::size_t>(y) * screen::Width + x / k] & 15];
            for (int c = 1; c < k && top + y * k + c < h; ++c)
                std::memcpy(row + static_cast<std::size_t>(c) * w, row, shown * 4u);
        }
        // Only this mapping goes; the descriptor keeps the memory alive for the pool.
        munmap(memory, bytes);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
        if (buffer != nullptr) wl_buffer_destroy(buffer);
        buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory in use, and libwayland sends its own duplicate of the
        // descriptor, so both can be released here.
        wl_shm_pool_destroy(pool);
        close(fd);
        bufferWidth = w;
        bufferHeight = h;
        // Scale, attachment and damage are pending state that takes effect together at the commit.
        // The scale makes a w x h buffer cover width x height surface units.
        wl_surface_set_buffer_scale(surface, scale);
        wl_surface_attach(surface, buffer, 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, w, h);
    }
    wl_surface_commit(surface);
    return true;
}

} // namespace

int main() {
    std::vector<std::uint8_t> indices(screen::PixelCount, 0);
    // Each DrawText call returns the generator state that the next one starts from, so the order
    // of the requests affects the picture.
    std::uint32_t state = 0;
    for (const DrawRequest& r : DemoRequests)
        state = hatchfont::DrawText({indices.data(), screen::Width, screen::Height, screen::Width},
                                    r.text, r.x, r.y, static_cast<std::uint8_t>(r.color), r.spacing,
                                    state);

    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    // One roundtrip is enough to learn the globals. The outputs' events may come later, but the
    // outputs are bound before the surface is set up, so their mode and scale arrive ahead of the
    // first configure.
    wl_display_roundtrip(display);
    if (compositor == nullptr || shm == nullptr || wmBase == nullptr) {
        std::fprintf(stderr, "minimal_wayland: no wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    wl_surface* surface = wl_compositor_create_surface(compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
    xdg_surface_add_listener(shellSurface, &ShellSurfaceListener, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &ToplevelListener, nullptr);
    xdg_toplevel_set_title(toplevel, "VELDIX06");
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    // This commit must carry no buffer: it asks for the first configure, and xdg-shell forbids
    // attaching a buffer before that.
    wl_surface_commit(surface);
    for (;;) {
        // Several configures handled in one dispatch lead to a single Present with the latest
        // size. Presenting comes before the dispatch, which flushes the requests and then may
        // block.
        if (configured) {
            configured = false;
            if (!Present(surface, indices)) return 1;
        }
        if (done || wl_display_dispatch(display) < 0) break;
    }
    wl_display_disconnect(display);
    // Leaving the loop through a lost connection keeps done false and so exits 1.
    return done ? 0 : 1;
}

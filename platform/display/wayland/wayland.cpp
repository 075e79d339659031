// Inside the Wayland display: the connection, the globals, the outputs, the window's shell
// surface and its events, opening and closing, and the steps of the seam's wait.
#include "wayland.h"

#include "libs/libs.h"
#include "platform/diagnostics.h"
#include "seat.h"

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

Window win;

namespace {

// Outputs: their scale decides the buffer scale, their mode the size of a window that the
// compositor leaves to the client.

void OutputGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, const char* make, const char* model, std::int32_t transform) {
    Output& o = *static_cast<Output*>(data);
    o.turned = (transform & 1) != 0; // 90 and 270 degrees, flipped or not
    if (o.label.empty() || o.label.front() == '(')
        o.label = std::string("(") + (make != nullptr ? make : "") + " " +
                  (model != nullptr ? model : "") + ")";
    display::Redraw();
}

void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
                std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    Output& o = *static_cast<Output*>(data);
    o.width = w;
    o.height = h;
    display::Redraw();
}

void OutputScaleChanged(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
    display::Redraw();
}

void OutputName(void* data, wl_output*, const char* name) {
    if (name != nullptr) static_cast<Output*>(data)->label = name;
}

const wl_output_listener OutputListener = {
    OutputGeometry,     OutputMode, [](void*, wl_output*) {},
    OutputScaleChanged, OutputName, [](void*, wl_output*, const char*) {},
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
    for (Output* o : win.outputs) {
        if (o->output == output) o->enteredAt = entered ? ++win.enters : 0;
    }
    display::Redraw();
}

const wl_surface_listener SurfaceListener = {
    [](void*, wl_surface* s, wl_output* o) { SurfaceOutput(s, o, true); },
    [](void*, wl_surface* s, wl_output* o) { SurfaceOutput(s, o, false); },
};

void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
    win.pendingWidth = w;
    win.pendingHeight = h;
}

void ToplevelClose(void*, xdg_toplevel*) { display::CloseRequested(); }

const xdg_toplevel_listener ToplevelListener = {
    ToplevelConfigure,
    ToplevelClose,
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

// A size left to the client (0) is the output's, in logical pixels.
void ShellSurfaceConfigure(void*, xdg_surface* s, std::uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    int w = win.pendingWidth, h = win.pendingHeight;
    if (w <= 0 || h <= 0) {
        w = screen::Width;
        h = screen::Height;
        const Output* o = CurrentOutput();
        if (o != nullptr && o->width > 0 && o->height > 0) {
            ModeAsShown(*o, w, h);
            w /= o->scale;
            h /= o->scale;
        }
    }
    win.width = w;
    win.height = h;
    win.configured = true;
    win.configurePending = true; // each configuration is answered with a commit
    display::Redraw();
}

const xdg_surface_listener ShellSurfaceListener = {ShellSurfaceConfigure};

void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WmBaseListener = {Ping};

void PreferredScale(void*, wp_fractional_scale_v1*, std::uint32_t scale) {
    win.scale120 = static_cast<int>(scale);
    display::Redraw();
}
const wp_fractional_scale_v1_listener FractionalScaleListener = {PreferredScale};

// The globals.

template <typename T>
T* Bind(std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(
        wl_registry_bind(win.registry, name, interface, std::min(offered, wanted)));
}

void Global(void*, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    const std::string_view i(interface);
    if (i == wl_compositor_interface.name) {
        win.compositorVersion = std::min(version, 4u);
        win.compositor = Bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (i == wl_shm_interface.name) {
        win.shm = Bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (i == xdg_wm_base_interface.name) {
        win.wmBase = Bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(win.wmBase, &WmBaseListener, nullptr);
    } else if (i == wp_viewporter_interface.name) {
        win.viewporter = Bind<wp_viewporter>(name, &wp_viewporter_interface, version, 1);
    } else if (i == wp_fractional_scale_manager_v1_interface.name) {
        win.fractionalManager = Bind<wp_fractional_scale_manager_v1>(
            name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (i == wl_seat_interface.name) {
        AddSeat(win.registry, name, version);
    } else if (i == wl_output_interface.name) {
        Output* o = new Output;
        o->name = name;
        o->output = Bind<wl_output>(name, &wl_output_interface, version, 4);
        wl_output_add_listener(o->output, &OutputListener, o);
        win.outputs.push_back(o);
    }
}

void GlobalRemove(void*, wl_registry*, std::uint32_t name) {
    if (RemoveSeat(name)) return;
    for (auto o = win.outputs.begin(); o != win.outputs.end(); ++o) {
        if ((*o)->name == name) {
            FreeOutput(*o);
            win.outputs.erase(o);
            display::Redraw();
            return;
        }
    }
}

const wl_registry_listener RegistryListener = {Global, GlobalRemove};

// Why the connection failed: `what`, and the error.
std::string Failure(const char* what) {
    const int error = wl_display_get_error(win.display);
    return std::string(what) + ": " + std::strerror(error != 0 ? error : errno);
}

// Gets ready to read the connection, dispatching what has come first; false, with
// `failure`, when the connection failed.
bool PrepareRead() {
    while (wl_display_prepare_read(win.display) != 0) {
        if (wl_display_dispatch_pending(win.display) < 0) {
            win.failure = Failure("the connection failed");
            return false;
        }
    }
    return true;
}

// After a wait that found the connection `readable` or not, reads what has come and
// dispatches it; false, with `failure`, when the connection failed.
bool ReadAndDispatch(bool readable) {
    if (readable) {
        if (wl_display_read_events(win.display) < 0) {
            win.failure = Failure("the connection failed");
            return false;
        }
    } else {
        wl_display_cancel_read(win.display);
    }
    if (wl_display_dispatch_pending(win.display) < 0) {
        win.failure = Failure("the connection failed");
        return false;
    }
    return true;
}

} // namespace

bool Dispatch(int timeoutMs) {
    if (!PrepareRead()) return false;
    waiting::Watched connection{wl_display_get_fd(win.display)};
    connection.output = wl_display_flush(win.display) < 0 && errno == EAGAIN;
    if (waiting::ForAnyOf({&connection, 1}, {}, timeoutMs).failed) {
        wl_display_cancel_read(win.display);
        win.failure = Failure("the wait failed");
        return false;
    }
    return ReadAndDispatch(connection.readable);
}

// How long the window waits for the compositor to say where it is before the picture is
// drawn with what is known: compositors answer the placeholder within a frame or two.
constexpr std::chrono::milliseconds PlaceWait{500};

bool Open(std::string_view caption, std::string& why) {
    Close();
    wl_log_set_handler_client(
        [](const char* format, va_list args) { NoteLibraryMessage("libwayland", format, args); });
    win.display = wl_display_connect(nullptr);
    if (win.display == nullptr) {
        why = std::string("cannot connect: ") + std::strerror(errno);
        return false;
    }
    win.registry = wl_display_get_registry(win.display);
    wl_registry_add_listener(win.registry, &RegistryListener, nullptr);
    if (wl_display_roundtrip(win.display) < 0) {
        why = "the compositor does not answer";
        Close();
        return false;
    }
    const char* missing = win.compositor == nullptr ? "wl_compositor"
                          : win.shm == nullptr      ? "wl_shm"
                          : win.wmBase == nullptr   ? "xdg_wm_base"
                                                    : nullptr;
    if (missing != nullptr) {
        why = std::string("the compositor offers no ") + missing;
        Close();
        return false;
    }
    win.surface = wl_compositor_create_surface(win.compositor);
    wl_surface_add_listener(win.surface, &SurfaceListener, nullptr);
    if (win.viewporter != nullptr)
        win.viewport = wp_viewporter_get_viewport(win.viewporter, win.surface);
    if (win.viewport != nullptr && win.fractionalManager != nullptr) {
        win.fractionalScale =
            wp_fractional_scale_manager_v1_get_fractional_scale(win.fractionalManager, win.surface);
        wp_fractional_scale_v1_add_listener(win.fractionalScale, &FractionalScaleListener, nullptr);
    }
    win.shellSurface = xdg_wm_base_get_xdg_surface(win.wmBase, win.surface);
    xdg_surface_add_listener(win.shellSurface, &ShellSurfaceListener, nullptr);
    win.toplevel = xdg_surface_get_toplevel(win.shellSurface);
    xdg_toplevel_add_listener(win.toplevel, &ToplevelListener, nullptr);
    const std::string title(caption);
    xdg_toplevel_set_title(win.toplevel, title.c_str());
    xdg_toplevel_set_app_id(win.toplevel, "fontdemo");
    xdg_toplevel_set_fullscreen(win.toplevel, nullptr);
    wl_surface_commit(win.surface);
    // The first configuration, with the outputs' scales and the seats' devices before it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!win.configured) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            why = "the compositor did not configure the window within 5 s";
            Close();
            return false;
        }
        if (!Dispatch(static_cast<int>(left.count()))) {
            why = win.failure;
            Close();
            return false;
        }
    }
    // The seats' keyboards and their keymaps (a round trip for the capabilities, one for the
    // keymap), read and compiled now rather than after the pause.
    for (int i = 0; i < 2; ++i) {
        if (wl_display_roundtrip(win.display) < 0) {
            why = "the compositor does not answer";
            Close();
            return false;
        }
    }
    // Where the window goes is known: its first buffer, made now, its pages touched, so
    // that the first picture is only a copy.
    if (Placed()) {
        const Frame f = Layout();
        if (Buffer* b = FreeBufferOfSize(f.width, f.height)) {
            std::fill_n(b->pixels, b->bytes / 4, OpaqueBlack);
            b->black = true;
        }
    }
    return true;
}

void Reveal() {
    win.placeBy = std::chrono::steady_clock::now() + PlaceWait;
    // Placed already: the first picture maps the window, in the compositor's next frame.
    // Else mapped with the placeholder, so that the compositor places the window.
    if (!Placed()) ShowPlaceholder();
}

std::string Describe() {
    std::string how = win.viewport == nullptr          ? "buffer scale"
                      : win.fractionalScale != nullptr ? "fractional scale through a viewport"
                                                       : "the output's mode through a viewport";
    return "a full-screen window of " + std::to_string(win.width) + " x " +
           std::to_string(win.height) + " logical pixels, " + how +
           ", wl_shm; drawn once the compositor has placed it";
}

void Close() {
    for (Buffer& b : win.buffers)
        FreeBuffer(b);
    FreeBuffer(win.placeholder);
    if (win.fractionalScale != nullptr) wp_fractional_scale_v1_destroy(win.fractionalScale);
    if (win.viewport != nullptr) wp_viewport_destroy(win.viewport);
    if (win.toplevel != nullptr) xdg_toplevel_destroy(win.toplevel);
    if (win.shellSurface != nullptr) xdg_surface_destroy(win.shellSurface);
    if (win.surface != nullptr) wl_surface_destroy(win.surface);
    CloseSeats();
    for (Output* o : win.outputs)
        FreeOutput(o);
    if (win.fractionalManager != nullptr)
        wp_fractional_scale_manager_v1_destroy(win.fractionalManager);
    if (win.viewporter != nullptr) wp_viewporter_destroy(win.viewporter);
    if (win.wmBase != nullptr) xdg_wm_base_destroy(win.wmBase);
    if (win.shm != nullptr) wl_shm_destroy(win.shm);
    if (win.compositor != nullptr) wl_compositor_destroy(win.compositor);
    if (win.registry != nullptr) wl_registry_destroy(win.registry);
    if (win.display != nullptr) {
        wl_display_flush(win.display);
        wl_display_disconnect(win.display);
    }
    win = Window{};
}

void Pending() {
    if (!win.placeWaitOver && std::chrono::steady_clock::now() >= win.placeBy) {
        win.placeWaitOver = true;
        display::Redraw();
    }
}

void Handles(display::Wait& wait) {
    if (!PrepareRead()) display::Lost(win.failure);
    waiting::Watched& connection = wait.own[wait.count++];
    connection.handle = wl_display_get_fd(win.display);
    connection.output = wl_display_flush(win.display) < 0 && errno == EAGAIN;
    if (!Placed()) { // drawn with what is known once the time is up
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            win.placeBy - std::chrono::steady_clock::now());
        wait.timeoutMs = static_cast<int>(std::max<long long>(0, left.count()));
    }
}

void DispatchFound(const display::Wait& wait) {
    if (!ReadAndDispatch(wait.own[0].readable)) display::Lost(win.failure);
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
    if (!libs::LoadWayland(why) || !libs::LoadXkbcommon(why)) return display::NotTaken(why, where);
    if (!wayland::Open(caption, why)) return display::NotTaken(why, where);
    return display::Taken(wayland::Describe(), where);
}

display::Outcome RevealWayland(std::string_view /*caption*/) {
    wayland::Reveal();
    return display::Taken("");
}

} // namespace

namespace display {
extern const Driver WaylandDisplay = {.name = "wayland",
                                      .open = OpenWayland,
                                      .close = wayland::Close,
                                      .reveal = RevealWayland,
                                      .target = wayland::Target,
                                      .present = wayland::Present,
                                      .pending = wayland::Pending,
                                      .handles = wayland::Handles,
                                      .dispatch = wayland::DispatchFound};
} // namespace display

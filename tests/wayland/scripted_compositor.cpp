// A Wayland compositor for the end-to-end tests that sends a client's keyboards what real
// compositors rarely do on cue: modifiers before any keymap, no keymap at all, a keymap that
// cannot be read, keymaps that change, keys from several seats. It offers wl_compositor,
// wl_shm, xdg_wm_base, one output and SEATS seats with a keyboard each (and no keymap until
// the script sends one), configures every toplevel to the output's logical size,
// full-screen, puts a window on the output once it has a buffer (wl_surface.enter, as real
// compositors do), and, once the first client has committed a picture on the output and
// every seat has its keyboard, gives each keyboard the focus and carries out the steps in
// order. SCALE is the
// output's integer scale, or fN for a fractional scale of N/120: then the output's scale
// is N/120 rounded up, and wp_viewporter and wp_fractional_scale_v1 (preferred scale N)
// are offered too; or integer scales separated by commas, one output each, all of the
// same mode (the window's logical size is the first one's), which a window enters in that
// order. The steps:
//   SEAT/keymap:LAYOUT   the keymap of that XKB layout (evdev rules, pc105)
//   SEAT/keymap:garbage  a keymap in the right format that no XKB compiler reads
//   SEAT/nokeymap        the no_keymap format
//   SEAT/mods:MASK       modifiers: MASK depressed
//   SEAT/key:CODE        a press and a release of evdev key CODE
//   close                asks the toplevel to close
//   configure:WxH        configures the toplevel anew to W x H logical pixels
//   scale:N              the first output's scale becomes N
//   leave:I              the window leaves output I (counted from 0)
//   await                the next steps wait for the client's next buffer (at most 5 s)
// Usage: scripted_compositor WIDTHxHEIGHT SCALE SEATS PICTURE.ppm STEP...
// It writes its socket's name and a line end on standard output once it listens, writes
// the first picture committed on the output (the buffer that maps the window unless it is
// all black, else the first after it; device pixels, PPM) to PICTURE.ppm and how it was to be shown
// to PICTURE.ppm.txt ("buffer scale S, destination W x H", -1 x -1 for none; before it, a line "not
// opaque" when a pixel of the picture has a top byte other than 0xFF, which some compositors'
// captures read as alpha), and exits 0 when the client has gone after the steps; 1 on a usage or
// set-up error. Every buffer committed is described in PICTURE.ppm.commits, one line each:
// "W x H, buffer scale S, destination W x H", then ", not opaque" where a pixel's top byte is
// not 0xFF; an await that no buffer ended is the line "no buffer within 5 s".
#include "fractional-scale-v1-server-protocol.h"
#include "viewporter-server-protocol.h"
#include "xdg-shell-server-protocol.h"

#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

wl_display* display = nullptr;
int width = 0, height = 0, scale = 1;
std::vector<int> scales; // each output's
int scale120 = 0;        // the fractional scale, 0 for none
std::string picturePath;
std::vector<std::string> steps;
std::vector<wl_resource*> keyboards; // one per seat, once the client asked for it
std::vector<wl_resource*> outputs;   // the outputs as each client bound them (user data: which)
wl_resource* focus = nullptr;        // the toplevel's surface
wl_resource* toplevel = nullptr;
bool pictured = false, played = false;
std::size_t nextStep = 0; // the first step not carried out yet
bool awaiting = false;    // the steps wait for a buffer
wl_event_source* awaitTimer = nullptr;

struct Surface {
    wl_resource* resource = nullptr;
    wl_resource* pending = nullptr; // the buffer attached since the last commit
    wl_resource* shell = nullptr;   // its xdg_surface
    int bufferScale = 1, pendingBufferScale = 1;
    int destinationWidth = -1, destinationHeight = -1; // the viewport's, pending until commit
    int pendingDestinationWidth = -1, pendingDestinationHeight = -1;
    bool entered = false; // on the output: it has been told so
};

std::uint32_t Serial() { return wl_display_next_serial(display); }

void Destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

// Writes the buffer's pixels (XRGB8888) as a PPM file; false when a pixel's top byte is
// not 0xFF.
bool WritePicture(wl_shm_buffer* buffer) {
    const int w = wl_shm_buffer_get_width(buffer), h = wl_shm_buffer_get_height(buffer);
    const int stride = wl_shm_buffer_get_stride(buffer);
    std::FILE* out = std::fopen(picturePath.c_str(), "wb");
    if (out == nullptr) return false;
    bool opaque = true;
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    wl_shm_buffer_begin_access(buffer);
    const auto* data = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(buffer));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            opaque = opaque && (pixels[x] >> 24) == 255;
            row[x * 3] = (pixels[x] >> 16) & 255;
            row[x * 3 + 1] = (pixels[x] >> 8) & 255;
            row[x * 3 + 2] = pixels[x] & 255;
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    wl_shm_buffer_end_access(buffer);
    std::fclose(out);
    return opaque;
}

// True when `test` holds for every pixel of the buffer.
template <typename Test>
bool EveryPixel(wl_shm_buffer* buffer, Test test) {
    const int w = wl_shm_buffer_get_width(buffer), h = wl_shm_buffer_get_height(buffer);
    const int stride = wl_shm_buffer_get_stride(buffer);
    bool all = true;
    wl_shm_buffer_begin_access(buffer);
    const auto* data = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(buffer));
    for (int y = 0; y < h && all; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w && all; ++x)
            all = test(pixels[x]);
    }
    wl_shm_buffer_end_access(buffer);
    return all;
}

// True when every pixel of the buffer is black (the unused top byte aside).
bool AllBlack(wl_shm_buffer* buffer) {
    return EveryPixel(buffer, [](std::uint32_t p) { return (p & 0xFFFFFFu) == 0; });
}

// True when every pixel's top byte is 0xFF.
bool Opaque(wl_shm_buffer* buffer) {
    return EveryPixel(buffer, [](std::uint32_t p) { return (p >> 24) == 255; });
}

void LogCommit(const std::string& line) {
    if (std::FILE* out = std::fopen((picturePath + ".commits").c_str(), "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

int KeymapFd(const std::string& text) {
    const int fd = memfd_create("scripted-keymap", MFD_CLOEXEC);
    if (fd >= 0 &&
        write(fd, text.c_str(), text.size() + 1) != static_cast<ssize_t>(text.size() + 1)) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendKeymap(wl_resource* keyboard, std::string_view layout) {
    std::string text = "xkb_keymap { this is no keymap };";
    if (layout != "garbage") {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const std::string name(layout);
        const xkb_rule_names names = {"evdev", "pc105", name.c_str(), "", ""};
        xkb_keymap* keymap =
            xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        char* compiled =
            keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        text = compiled ? compiled : "";
        std::free(compiled);
        if (keymap) xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    const int fd = KeymapFd(text);
    wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                            static_cast<std::uint32_t>(text.size() + 1));
    close(fd);
}

void Configure(wl_resource* shell, int logicalWidth, int logicalHeight) {
    wl_array states;
    wl_array_init(&states);
    *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) =
        XDG_TOPLEVEL_STATE_FULLSCREEN;
    xdg_toplevel_send_configure(toplevel, logicalWidth, logicalHeight, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(shell, Serial());
}

void Play();

int AwaitOver(void*) {
    if (!awaiting) return 0;
    LogCommit("no buffer within 5 s");
    awaiting = false;
    Play();
    return 0;
}

// Carries out the steps once there is a picture and every seat has its keyboard, up to an
// await; the rest once a buffer has come.
void Play() {
    if (awaiting || !pictured) return;
    for (wl_resource* k : keyboards)
        if (k == nullptr) return;
    if (!played) {
        played = true;
        wl_array none;
        wl_array_init(&none);
        for (wl_resource* k : keyboards)
            wl_keyboard_send_enter(k, Serial(), focus, &none);
        wl_array_release(&none);
    }
    while (nextStep < steps.size()) {
        const std::string& step = steps[nextStep++];
        if (step == "close") {
            if (toplevel != nullptr) xdg_toplevel_send_close(toplevel);
            continue;
        }
        if (step == "await") {
            awaiting = true;
            wl_event_source_timer_update(awaitTimer, 5000);
            return;
        }
        if (step.starts_with("configure:")) {
            int w = 0, h = 0;
            wl_resource* surface = focus;
            auto* s = surface ? static_cast<Surface*>(wl_resource_get_user_data(surface)) : nullptr;
            if (std::sscanf(step.c_str(), "configure:%dx%d", &w, &h) == 2 && s != nullptr &&
                s->shell != nullptr && toplevel != nullptr)
                Configure(s->shell, w, h);
            continue;
        }
        if (step.starts_with("scale:")) {
            scales.at(0) = std::stoi(step.substr(6));
            for (wl_resource* o : outputs) {
                if (wl_resource_get_user_data(o) != nullptr) continue; // not the first output
                wl_output_send_scale(o, scales[0]);
                wl_output_send_done(o);
            }
            continue;
        }
        if (step.starts_with("leave:")) {
            const auto which = static_cast<std::uintptr_t>(std::stoul(step.substr(6)));
            for (wl_resource* o : outputs)
                if (focus != nullptr &&
                    reinterpret_cast<std::uintptr_t>(wl_resource_get_user_data(o)) == which)
                    wl_surface_send_leave(focus, o);
            continue;
        }
        const std::size_t slash = step.find('/');
        const std::size_t seat = std::stoul(step.substr(0, slash));
        const std::string what = step.substr(slash + 1);
        wl_resource* k = keyboards.at(seat);
        const std::string value = what.substr(what.find(':') + 1);
        if (what.starts_with("keymap:")) {
            SendKeymap(k, value);
        } else if (what == "nokeymap") {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            wl_keyboard_send_keymap(k, WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, fd, 0);
            close(fd);
        } else if (what.starts_with("mods:")) {
            wl_keyboard_send_modifiers(k, Serial(), std::stoul(value), 0, 0, 0);
        } else if (what.starts_with("key:")) {
            const auto code = static_cast<std::uint32_t>(std::stoul(value));
            wl_keyboard_send_key(k, Serial(), 0, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_keyboard_send_key(k, Serial(), 0, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
    }
}

// Surfaces.

void Attach(wl_client*, wl_resource* r, wl_resource* buffer, std::int32_t, std::int32_t) {
    static_cast<Surface*>(wl_resource_get_user_data(r))->pending = buffer;
}

void Commit(wl_client*, wl_resource* r) {
    Surface& s = *static_cast<Surface*>(wl_resource_get_user_data(r));
    s.bufferScale = s.pendingBufferScale;
    s.destinationWidth = s.pendingDestinationWidth;
    s.destinationHeight = s.pendingDestinationHeight;
    if (s.pending == nullptr) {
        if (s.shell != nullptr && toplevel != nullptr && !pictured) {
            const int logicalWidth = scale120 > 0 ? width * 120 / scale120 : width / scale;
            const int logicalHeight = scale120 > 0 ? height * 120 / scale120 : height / scale;
            Configure(s.shell, logicalWidth, logicalHeight);
        }
        return;
    }
    // The buffer that maps the window is on the only output: the window goes there.
    const bool mapping = !s.entered;
    wl_shm_buffer* shm = wl_shm_buffer_get(s.pending);
    if (shm != nullptr) {
        LogCommit(std::to_string(wl_shm_buffer_get_width(shm)) + " x " +
                  std::to_string(wl_shm_buffer_get_height(shm)) + ", buffer scale " +
                  std::to_string(s.bufferScale) + ", destination " +
                  std::to_string(s.destinationWidth) + " x " + std::to_string(s.destinationHeight) +
                  (Opaque(shm) ? "" : ", not opaque"));
        if (awaiting) {
            awaiting = false;
            wl_event_source_timer_update(awaitTimer, 0);
        }
    }
    if (shm != nullptr && !pictured && (s.entered || !AllBlack(shm))) {
        const bool opaque = WritePicture(shm);
        if (std::FILE* out = std::fopen((picturePath + ".txt").c_str(), "w")) {
            if (!opaque) std::fprintf(out, "not opaque\n");
            std::fprintf(out, "buffer scale %d, destination %d x %d\n", s.bufferScale,
                         s.destinationWidth, s.destinationHeight);
            std::fclose(out);
        }
        pictured = true;
        focus = s.resource;
    }
    wl_buffer_send_release(s.pending);
    s.pending = nullptr;
    if (mapping) {
        // Mapped: on the output from now on.
        s.entered = true;
        for (wl_resource* o : outputs)
            if (wl_resource_get_client(o) == wl_resource_get_client(r)) wl_surface_send_enter(r, o);
    }
    Play();
}

const struct wl_surface_interface SurfaceImpl = {
    Destroy,
    Attach,
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client* c, wl_resource* r, std::uint32_t id) {
        wl_resource* cb = wl_resource_create(c, &wl_callback_interface, 1, id);
        wl_callback_send_done(cb, 0);
        wl_resource_destroy(cb);
        (void)r;
    },
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*, wl_resource*) {},
    Commit,
    [](wl_client*, wl_resource*, std::int32_t) {},
    [](wl_client*, wl_resource* r, std::int32_t factor) {
        static_cast<Surface*>(wl_resource_get_user_data(r))->pendingBufferScale = factor;
    },
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
};

void FreeSurface(wl_resource* r) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    if (focus == r) focus = nullptr;
    delete s;
}

const struct wl_region_interface RegionImpl = {
    Destroy,
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
};

const struct wl_compositor_interface CompositorImpl = {
    [](wl_client* c, wl_resource* r, std::uint32_t id) {
        auto* s = new Surface;
        s->resource = wl_resource_create(c, &wl_surface_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(s->resource, &SurfaceImpl, s, FreeSurface);
    },
    [](wl_client* c, wl_resource* r, std::uint32_t id) {
        wl_resource* region =
            wl_resource_create(c, &wl_region_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(region, &RegionImpl, nullptr, nullptr);
    },
};

// The shell.

const struct xdg_toplevel_interface ToplevelImpl = {
    Destroy,
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*, const char*) {},
    [](wl_client*, wl_resource*, const char*) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::uint32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
};

const struct xdg_surface_interface ShellSurfaceImpl = {
    Destroy,
    [](wl_client* c, wl_resource* r, std::uint32_t id) {
        toplevel = wl_resource_create(c, &xdg_toplevel_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(toplevel, &ToplevelImpl, nullptr,
                                       [](wl_resource*) { toplevel = nullptr; });
    },
    [](wl_client*, wl_resource*, std::uint32_t, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::uint32_t) {},
};

const struct xdg_wm_base_interface WmBaseImpl = {
    Destroy,
    [](wl_client*, wl_resource*, std::uint32_t) {},
    [](wl_client* c, wl_resource* r, std::uint32_t id, wl_resource* surface) {
        wl_resource* shell =
            wl_resource_create(c, &xdg_surface_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(shell, &ShellSurfaceImpl, nullptr, nullptr);
        static_cast<Surface*>(wl_resource_get_user_data(surface))->shell = shell;
    },
    [](wl_client*, wl_resource*, std::uint32_t) {},
};

// Viewports and fractional scales.

const struct wp_viewport_interface ViewportImpl = {
    Destroy,
    [](wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {},
    [](wl_client*, wl_resource* r, std::int32_t w, std::int32_t h) {
        auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
        s->pendingDestinationWidth = w;
        s->pendingDestinationHeight = h;
    },
};

const struct wp_viewporter_interface ViewporterImpl = {
    Destroy,
    [](wl_client* c, wl_resource*, std::uint32_t id, wl_resource* surface) {
        wl_resource* v = wl_resource_create(c, &wp_viewport_interface, 1, id);
        wl_resource_set_implementation(v, &ViewportImpl, wl_resource_get_user_data(surface),
                                       nullptr);
    },
};

const struct wp_fractional_scale_v1_interface FractionalScaleImpl = {Destroy};

const struct wp_fractional_scale_manager_v1_interface FractionalManagerImpl = {
    Destroy,
    [](wl_client* c, wl_resource*, std::uint32_t id, wl_resource*) {
        wl_resource* f = wl_resource_create(c, &wp_fractional_scale_v1_interface, 1, id);
        wl_resource_set_implementation(f, &FractionalScaleImpl, nullptr, nullptr);
        wp_fractional_scale_v1_send_preferred_scale(f, static_cast<std::uint32_t>(scale120));
    },
};

void BindViewporter(wl_client* c, void*, std::uint32_t, std::uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wp_viewporter_interface, 1, id);
    wl_resource_set_implementation(r, &ViewporterImpl, nullptr, nullptr);
}

void BindFractionalManager(wl_client* c, void*, std::uint32_t, std::uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wp_fractional_scale_manager_v1_interface, 1, id);
    wl_resource_set_implementation(r, &FractionalManagerImpl, nullptr, nullptr);
}

// Seats and the output.

const struct wl_keyboard_interface KeyboardImpl = {Destroy};

const struct wl_seat_interface SeatImpl = {
    [](wl_client*, wl_resource*, std::uint32_t) {},
    [](wl_client* c, wl_resource* r, std::uint32_t id) {
        wl_resource* k =
            wl_resource_create(c, &wl_keyboard_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(k, &KeyboardImpl, nullptr, nullptr);
        keyboards.at(reinterpret_cast<std::uintptr_t>(wl_resource_get_user_data(r))) = k;
        Play();
    },
    [](wl_client*, wl_resource*, std::uint32_t) {},
    Destroy,
};

void BindSeat(wl_client* c, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &SeatImpl, data, nullptr);
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_KEYBOARD);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(r, "seat");
}

void BindOutput(wl_client* c, void* which, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, nullptr, which,
                                   [](wl_resource* gone) { std::erase(outputs, gone); });
    outputs.push_back(r);
    const auto index = reinterpret_cast<std::uintptr_t>(which);
    wl_output_send_geometry(r, static_cast<std::int32_t>(index) * width, 0, 0, 0, 0, "scripted",
                            ("scripted-" + std::to_string(index)).c_str(), 0);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, width, height, 60000);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(r, scales.at(index));
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(r);
}

void BindCompositor(wl_client* c, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &CompositorImpl, nullptr, nullptr);
}

void BindWmBase(wl_client* c, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(c, &xdg_wm_base_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &WmBaseImpl, nullptr, nullptr);
}

// Ends the event loop once the client has gone after the steps began.
void ClientGone(wl_listener*, void*) {
    if (played) wl_display_terminate(display);
}
wl_listener clientGone = {{}, ClientGone};

void ClientCreated(wl_listener*, void* data) {
    wl_client_add_destroy_listener(static_cast<wl_client*>(data), &clientGone);
}
wl_listener clientCreated = {{}, ClientCreated};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr,
                     "usage: scripted_compositor WIDTHxHEIGHT SCALE SEATS PICTURE.ppm STEP...\n");
        return 1;
    }
    if (argv[2][0] == 'f') {
        scale120 = std::atoi(argv[2] + 1);
        scales = {(scale120 + 119) / 120};
    } else {
        for (const char* at = argv[2]; *at != '\0'; at += *at == ',') {
            char* end = nullptr;
            scales.push_back(static_cast<int>(std::strtol(at, &end, 10)));
            if (end == at) return 1;
            at = end;
        }
    }
    scale = scales.at(0);
    keyboards.assign(static_cast<std::size_t>(std::atoi(argv[3])), nullptr);
    picturePath = argv[4];
    steps.assign(argv + 5, argv + argc);
    display = wl_display_create();
    const char* socket = display ? wl_display_add_socket_auto(display) : nullptr;
    if (socket == nullptr || wl_display_init_shm(display) != 0) return 1;
    wl_global_create(display, &wl_compositor_interface, 4, nullptr, BindCompositor);
    wl_global_create(display, &xdg_wm_base_interface, 1, nullptr, BindWmBase);
    for (std::size_t i = 0; i < scales.size(); ++i)
        wl_global_create(display, &wl_output_interface, 2, reinterpret_cast<void*>(i), BindOutput);
    awaitTimer = wl_event_loop_add_timer(wl_display_get_event_loop(display), AwaitOver, nullptr);
    if (scale120 > 0) {
        wl_global_create(display, &wp_viewporter_interface, 1, nullptr, BindViewporter);
        wl_global_create(display, &wp_fractional_scale_manager_v1_interface, 1, nullptr,
                         BindFractionalManager);
    }
    for (std::size_t i = 0; i < keyboards.size(); ++i)
        wl_global_create(display, &wl_seat_interface, 5, reinterpret_cast<void*>(i), BindSeat);
    wl_display_add_client_created_listener(display, &clientCreated);
    std::printf("%s\n", socket);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return played && nextStep == steps.size() ? 0 : 1;
}

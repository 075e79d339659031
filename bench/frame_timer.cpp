// Tells when a wlroots compositor (sway) first shows a white pixel in a region of its
// output, and when it shows none again, from the compositor's own time of that frame: the
// region is copied through wlr-screencopy, first at once, then at each frame that changes
// it (copy_with_damage), which makes the compositor draw no frame of its own; the frame's
// time (CLOCK_MONOTONIC, as the compositor stamps it) is what is reported. For
// bench/run_wayland_bench, in place of polling with a screenshot program.
//
// Usage: frame_timer X Y WIDTH HEIGHT   (the region, in the first output's logical pixels)
// Reads commands, a line each, from standard input and answers each on standard output:
//   lit    "armed" once the region has been copied at once (the compositor's frame for that
//          copy is then over), then "lit SECONDS" at the first frame with a white pixel
//   dark   "dark SECONDS" at the first frame without one (at once when it already has none)
// Exits 0 at the end of input, 1 when the compositor lacks what it needs or a copy fails.
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

wl_shm* shm = nullptr;
wl_output* output = nullptr;
zwlr_screencopy_manager_v1* manager = nullptr;

void Global(void*, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && output == nullptr) {
        output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, 2));
    }
}
const wl_registry_listener RegistryListener = {Global, [](void*, wl_registry*, std::uint32_t) {}};

// One copy of the region: its buffer, and how it ended.
struct Copy {
    bool withDamage = false;
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    std::size_t bytes = 0;
    std::uint32_t width = 0, height = 0, stride = 0;
    bool done = false, failed = false;
    double seconds = 0; // the frame's time
};

void Buffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t w,
            std::uint32_t h, std::uint32_t stride) {
    Copy& c = *static_cast<Copy*>(data);
    c.width = w;
    c.height = h;
    c.stride = stride;
    c.bytes = static_cast<std::size_t>(stride) * h;
    const int fd = memfd_create("frame_timer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(c.bytes)) != 0) {
        c.failed = c.done = true;
        return;
    }
    c.pixels = mmap(nullptr, c.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(c.bytes));
    c.buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(w),
                                         static_cast<std::int32_t>(h),
                                         static_cast<std::int32_t>(stride), format);
    wl_shm_pool_destroy(pool);
    close(fd);
    if (c.withDamage) {
        zwlr_screencopy_frame_v1_copy_with_damage(frame, c.buffer);
    } else {
        zwlr_screencopy_frame_v1_copy(frame, c.buffer);
    }
}

void Ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t secondsHigh,
           std::uint32_t secondsLow, std::uint32_t nanoseconds) {
    Copy& c = *static_cast<Copy*>(data);
    const double seconds = static_cast<double>((std::uint64_t{secondsHigh} << 32) | secondsLow);
    c.seconds = seconds + nanoseconds / 1e9;
    c.done = true;
}

void Failed(void* data, zwlr_screencopy_frame_v1*) {
    Copy& c = *static_cast<Copy*>(data);
    c.failed = c.done = true;
}

const zwlr_screencopy_frame_v1_listener FrameListener = {
    Buffer,
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t) {},
    Ready,
    Failed,
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
       std::uint32_t) {},
};

wl_display* display = nullptr;
int x = 0, y = 0, width = 0, height = 0;

// Copies the region, at once or at the next frame that changes it; true when the copy
// holds a white pixel (XRGB or XBGR alike), with `seconds` the frame's time.
bool CopyRegion(bool withDamage, double& seconds) {
    Copy c;
    c.withDamage = withDamage;
    zwlr_screencopy_frame_v1* frame =
        zwlr_screencopy_manager_v1_capture_output_region(manager, 0, output, x, y, width, height);
    zwlr_screencopy_frame_v1_add_listener(frame, &FrameListener, &c);
    while (!c.done)
        if (wl_display_dispatch(display) < 0) {
            std::fprintf(stderr, "frame_timer: the compositor went away\n");
            std::exit(1);
        }
    zwlr_screencopy_frame_v1_destroy(frame);
    if (c.failed) {
        std::fprintf(stderr, "frame_timer: the copy failed\n");
        std::exit(1);
    }
    bool white = false;
    for (std::uint32_t row = 0; row < c.height && !white; ++row) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(c.pixels) +
                                                               std::size_t{row} * c.stride);
        for (std::uint32_t col = 0; col < c.width && !white; ++col)
            white = (p[col] & 0xFFFFFFu) == 0xFFFFFFu;
    }
    wl_buffer_destroy(c.buffer);
    munmap(c.pixels, c.bytes);
    seconds = c.seconds;
    return white;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: frame_timer X Y WIDTH HEIGHT\n");
        return 1;
    }
    x = std::atoi(argv[1]);
    y = std::atoi(argv[2]);
    width = std::atoi(argv[3]);
    height = std::atoi(argv[4]);
    display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "frame_timer: no compositor\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &RegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (shm == nullptr || output == nullptr || manager == nullptr) {
        std::fprintf(stderr, "frame_timer: the compositor offers no wlr-screencopy\n");
        return 1;
    }
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::string command(line, std::strcspn(line, "\n"));
        double seconds = 0;
        if (command == "lit") {
            bool white = CopyRegion(false, seconds);
            std::printf("armed\n");
            std::fflush(stdout);
            while (!white)
                white = CopyRegion(true, seconds);
            std::printf("lit %.6f\n", seconds);
        } else if (command == "dark") {
            bool white = CopyRegion(false, seconds);
            while (white)
                white = CopyRegion(true, seconds);
            std::printf("dark %.6f\n", seconds);
        } else {
            std::fprintf(stderr, "frame_timer: unknown command %s\n", command.c_str());
            return 1;
        }
        std::fflush(stdout);
    }
    return 0;
}

// The outside timer of the Linux console benchmark, run as root in the test guest: starts
// PROGRAM on the virtual console TTY as its controlling terminal and reports, one line each
// on the standard output:
//   "picture MS"              launch to the first lit pixel on the screen: the CRTC's
//                             frame buffer, once the program has set its own, read back
//                             (every 8th row) through GETFB, polled every 0.2 ms
//   "waiting THREADS PEAK_KB" the program's threads and peak memory (VmHWM) 500 ms later
//   "key MS exit N"           from the first key press (evdev's own time stamp) to the
//                             end of the process, and its exit status
// The key is pressed from outside (QEMU's monitor). With --banner first, instead: the
// console cleared, then
//   "banner MS"               launch to the banner on the console's text (/dev/vcsN, read
//                             every 0.1 ms); the program is then ended with SIGTERM
// Exits 1 when something cannot be read.
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <linux/input.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// True when the frame buffer `id` has a lit pixel in every 8th row.
bool Lit(int card, std::uint32_t id) {
    drmModeFB* fb = drmModeGetFB(card, id);
    if (fb == nullptr || fb->handle == 0) {
        drmModeFreeFB(fb);
        return false;
    }
    drm_mode_map_dumb map{};
    map.handle = fb->handle;
    bool lit = false;
    const std::size_t size = static_cast<std::size_t>(fb->pitch) * fb->height;
    if (drmIoctl(card, DRM_IOCTL_MODE_MAP_DUMB, &map) == 0) {
        void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, card, static_cast<off_t>(map.offset));
        if (p != MAP_FAILED) {
            const auto* bytes = static_cast<const std::uint8_t*>(p);
            for (std::uint32_t y = 0; y < fb->height && !lit; y += 8) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + y * fb->pitch);
                for (std::uint32_t x = 0; x < fb->width && !lit; ++x)
                    lit = (row[x] & 0xffffff) != 0;
            }
            munmap(p, size);
        }
    }
    drm_gem_close close{};
    close.handle = fb->handle;
    drmIoctl(card, DRM_IOCTL_GEM_CLOSE, &close);
    drmModeFreeFB(fb);
    return lit;
}

std::string Status(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return line.substr(std::strlen(field));
    return "?";
}

} // namespace

// Starts `argv[0]` in a session of its own with `tty` as its controlling terminal.
pid_t Start(const char* tty, char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int fd = open(tty, O_RDWR);
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        execv(argv[0], argv);
        _exit(127);
    }
    return pid;
}

// Launch to the banner on the text of the virtual console `tty` ("/dev/ttyN"), in ms.
int TimeBanner(const char* tty, char** argv) {
    const std::string vcs = std::string("/dev/vcs") + (std::strrchr(tty, 'y') + 1);
    const int screen = open(vcs.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(tty, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (screen < 0 || out < 0) return 1;
    constexpr char Clear[] = "\x1b[H\x1b[2J";
    if (write(out, Clear, sizeof Clear - 1) < 0) return 1;
    const double launched = Now();
    const pid_t pid = Start(tty, argv);
    double banner = -1;
    std::vector<char> text(65536);
    while (banner < 0 && Now() - launched < 60000) {
        const ssize_t n = pread(screen, text.data(), text.size(), 0);
        if (n > 0 && std::string_view(text.data(), static_cast<std::size_t>(n)).find("VELDIX01") !=
                         std::string_view::npos) {
            banner = Now() - launched;
        } else {
            usleep(100);
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::printf("banner %.2f\n", banner);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "--banner") return TimeBanner(argv[2], argv + 3);
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_timer [--banner] TTY PROGRAM [ARGS...]\n");
        return 2;
    }
    const int card = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
    if (card < 0) return 1;
    drmDropMaster(card); // the program takes the device
    drmModeRes* res = drmModeGetResources(card);
    if (res == nullptr || res->count_crtcs == 0) return 1;
    const std::uint32_t crtc = res->crtcs[0];
    drmModeCrtc* c = drmModeGetCrtc(card, crtc);
    const std::uint32_t before = c != nullptr ? c->buffer_id : 0;
    drmModeFreeCrtc(c);

    std::vector<pollfd> keyboards;
    glob_t events{};
    if (glob("/dev/input/event*", 0, nullptr, &events) == 0) {
        for (std::size_t i = 0; i < events.gl_pathc; ++i) {
            const int fd = open(events.gl_pathv[i], O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            int clock = CLOCK_MONOTONIC;
            if (fd >= 0 && ioctl(fd, EVIOCSCLOCKID, &clock) == 0)
                keyboards.push_back({fd, POLLIN, 0});
        }
    }
    globfree(&events);

    const double launched = Now();
    const pid_t pid = Start(argv[1], argv + 2);
    double picture = -1;
    while (picture < 0 && Now() - launched < 60000) {
        c = drmModeGetCrtc(card, crtc);
        const std::uint32_t now = c != nullptr ? c->buffer_id : 0;
        drmModeFreeCrtc(c);
        if (now != 0 && now != before && Lit(card, now)) picture = Now() - launched;
        if (picture < 0) usleep(200);
    }
    std::printf("picture %.1f\n", picture);
    std::fflush(stdout);
    usleep(500000);
    std::printf("waiting %s %s\n", Status(pid, "Threads:").c_str(), Status(pid, "VmHWM:").c_str());
    std::fflush(stdout);

    double pressed = -1;
    while (pressed < 0 && !keyboards.empty()) {
        if (poll(keyboards.data(), keyboards.size(), 60000) <= 0) break;
        for (pollfd& k : keyboards) {
            input_event e{};
            while (read(k.fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e))
                if (e.type == EV_KEY && e.value == 1 && pressed < 0)
                    pressed = e.input_event_sec * 1e3 + e.input_event_usec / 1e3;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double ended = Now();
    std::printf("key %.1f exit %d\n", pressed < 0 ? -1.0 : ended - pressed,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

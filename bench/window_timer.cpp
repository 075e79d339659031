// Times programs that show the demonstration screen full-screen on an X server, from the
// outside and the same way for each, as a person sees them: from launch to the first lit
// pixel of the picture (the title block, polled with XGetImage about every 0.5 ms), and
// from a key press (XTest) to the end of the process. Runs of the programs alternate.
// Prints each program's median and mean, the ratios of the first program (the demo, less
// its 100 ms pause) to each of the others (the floors), and whether the demo meets its
// targets against the first floor: launch to picture at most 100 ms + 0.5 x the floor's,
// key to exit at most 2 x the floor's + 5 ms. With --banner, also launch to banner: the
// demo and BANNER_FLOOR (a program that only writes the banner) each on a pseudo-terminal
// of its own as its controlling terminal, from launch to the banner's line end read there,
// in turn with the other runs; the target is at most the floor's + 2 ms. A demo timed to
// its banner is then ended with SIGTERM.
//
// Usage: window_timer RUNS DEMO FLOOR [FLOOR...] [--banner BANNER_FLOOR]   (DISPLAY names
// the server; each program is run without arguments, in a session of its own, with
// standard streams on /dev/null for the picture)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double PauseMs = 100; // the demo's pause after its banner
constexpr auto Timeout = std::chrono::seconds(10);
constexpr auto LookTime = std::chrono::milliseconds(300); // picture seen, then the key

struct Timing {
    double launchMs = 0; // launch to the first lit pixel
    double exitMs = 0;   // key press to the end of the process
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Starts `path` in a session of its own with its standard streams on `device`, opened in
// the new session (a terminal becomes its controlling terminal).
pid_t StartOn(const char* path, const std::string& device) {
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int fd = open(device.c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Starts `path` in a session of its own, its standard streams on /dev/null.
pid_t Start(const char* path) { return StartOn(path, "/dev/null"); }

// Starts `path` in a session of its own whose controlling terminal is a new
// pseudo-terminal, its standard streams there; `master` is the other end. -1 on failure.
pid_t StartOnTerminal(const char* path, int& master) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const char* name = ptsname(master);
    if (name == nullptr) return -1;
    return StartOn(path, name);
}

// Launch to the banner's line end on the terminal of one run of `path`, in ms; negative
// when it did not come. The program is ended (SIGTERM) if it goes on.
double TimeBanner(const char* path) {
    int master = -1;
    const auto launched = Clock::now();
    const pid_t pid = StartOnTerminal(path, master);
    if (pid < 0) return -1;
    std::string seen;
    double ms = -1;
    while (ms < 0 && Clock::now() - launched < Timeout) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
        const std::size_t at = seen.find("VELDIX01");
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
            ms = Ms(Clock::now() - launched);
    }
    kill(pid, SIGTERM);
    // Drained until the program has gone, so that it never blocks on a full terminal.
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        pollfd p{master, POLLIN, 0};
        char buffer[4096];
        if (poll(&p, 1, 10) > 0 && read(master, buffer, sizeof buffer) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(master);
    return ms;
}

// True when a pixel of the title block, where the picture's first row of text lies at the
// largest whole-number scale centred on the screen, is not black.
bool TitleLit(Display* d) {
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    const int scale = std::max(1, std::min(w / 640, h / 480));
    const int left = (w - 640 * scale) / 2, top = (h - 480 * scale) / 2;
    XImage* image = XGetImage(d, DefaultRootWindow(d), left, top, 160u * scale, 31u * scale,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool lit = false;
    for (int y = 0; y < image->height && !lit; ++y)
        for (int x = 0; x < image->width && !lit; ++x)
            lit = (XGetPixel(image, x, y) & 0xffffff) != 0;
    XDestroyImage(image);
    return lit;
}

// One run of `path`; false (with the program ended) when it showed nothing, or did not end
// after the key with exit code 0.
bool TimeOnce(Display* d, const char* path, Timing& t) {
    const auto launched = Clock::now();
    const pid_t pid = Start(path);
    if (pid < 0) return false;
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    auto stop = [&](const char* what) {
        std::fprintf(stderr, "window_timer: %s: %s\n", path, what);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (exited >= 0) close(exited);
        return false;
    };
    if (exited < 0) return stop("pidfd_open failed");
    for (;;) {
        if (TitleLit(d)) break;
        pollfd p{exited, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) return stop("ended before showing its picture");
        if (Clock::now() - launched > Timeout) return stop("showed no picture");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    t.launchMs = Ms(Clock::now() - launched);
    std::this_thread::sleep_for(LookTime);
    const KeyCode key = XKeysymToKeycode(d, XK_a);
    const auto pressed = Clock::now();
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XFlush(d);
    pollfd p{exited, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(Ms(Timeout))) <= 0) return stop("did not end after a key");
    t.exitMs = Ms(Clock::now() - pressed);
    int status = 0;
    waitpid(pid, &status, 0);
    close(exited);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "window_timer: %s: ended with status %d after the key\n", path,
                     status);
        return false;
    }
    // The screen is black again before the next run starts.
    while (TitleLit(d))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / static_cast<double>(v.size());
}

} // namespace

int main(int argc, char** argv) {
    const char* bannerFloor = nullptr;
    if (argc >= 3 && std::string_view(argv[argc - 2]) == "--banner") {
        bannerFloor = argv[argc - 1];
        argc -= 2;
    }
    if (argc < 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr,
                     "usage: window_timer RUNS DEMO FLOOR [FLOOR...] [--banner BANNER_FLOOR]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Display* d = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (d == nullptr || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "window_timer: no X server with XTest on DISPLAY\n");
        return 1;
    }
    const std::vector<const char*> paths(argv + 2, argv + argc);
    const std::size_t n = paths.size();
    std::vector<std::vector<double>> launch(n), exit(n);
    Timing t;
    for (int i = 0; i < 2; ++i) // warm the caches: not counted
        for (const char* path : paths)
            if (!TimeOnce(d, path, t)) return 1;
    std::vector<double> demoBanner, floorBanner;
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            if (!TimeOnce(d, paths[k], t)) return 1;
            launch[k].push_back(t.launchMs);
            exit[k].push_back(t.exitMs);
        }
        if (bannerFloor != nullptr) {
            demoBanner.push_back(TimeBanner(paths[0]));
            floorBanner.push_back(TimeBanner(bannerFloor));
            if (demoBanner.back() < 0 || floorBanner.back() < 0) {
                std::fprintf(stderr, "window_timer: no banner on the terminal\n");
                return 1;
            }
        }
    }
    // The demo is named "demo", each floor by its file name.
    std::vector<std::string> names{"demo"};
    for (std::size_t k = 1; k < n; ++k) {
        const std::string_view path = paths[k];
        names.emplace_back(path.substr(path.find_last_of('/') + 1));
    }
    for (std::size_t k = 0; k < n; ++k)
        std::printf("%-12s launch to picture: median %6.1f ms, mean %6.1f ms; key to exit: "
                    "median %5.1f ms, mean %5.1f ms   (%s, %d runs)\n",
                    names[k].c_str(), Median(launch[k]), Mean(launch[k]), Median(exit[k]),
                    Mean(exit[k]), paths[k], runs);
    const double demoLaunch = Median(launch[0]), demoExit = Median(exit[0]);
    for (std::size_t k = 1; k < n; ++k)
        std::printf("ratio (demo launch - %.0f ms pause) / %s launch: %.2f; demo key-to-exit / "
                    "%s key-to-exit: %.2f  (medians)\n",
                    PauseMs, names[k].c_str(), (demoLaunch - PauseMs) / Median(launch[k]),
                    names[k].c_str(), demoExit / Median(exit[k]));
    // The targets are against the first floor, the plain program of the same protocol; the
    // others are shown for comparison.
    const double launchLimit = PauseMs + 0.5 * Median(launch[1]);
    const double exitLimit = 2 * Median(exit[1]) + 5;
    std::printf("target launch to picture: %.1f ms <= %.0f ms + 0.5 x %s's = %.1f ms: %s\n",
                demoLaunch, PauseMs, names[1].c_str(), launchLimit,
                demoLaunch <= launchLimit ? "met" : "MISSED");
    std::printf("target key to exit: %.1f ms <= 2 x %s's + 5 ms = %.1f ms: %s\n", demoExit,
                names[1].c_str(), exitLimit, demoExit <= exitLimit ? "met" : "MISSED");
    if (bannerFloor != nullptr) {
        const double demo = Median(demoBanner), floor = Median(floorBanner);
        std::printf("launch to banner: demo median %.2f ms, mean %.2f ms; minimal_banner median "
                    "%.2f ms, mean %.2f ms  (%d runs each)\n",
                    demo, Mean(demoBanner), floor, Mean(floorBanner), runs);
        std::printf("target launch to banner: %.2f ms <= %.2f ms + 2 ms = %.2f ms: %s\n", demo,
                    floor, floor + 2, demo <= floor + 2 ? "met" : "MISSED");
    }
    XCloseDisplay(d);
    return 0;
}

#include "e2e.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

Pty OpenPty(unsigned short columns, unsigned short rows) {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return pty;
    pty.slaveName = ptsname(pty.master);
    pty.slave = open(pty.slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A typical terminal, except that output bytes arrive as written (no NL to CR NL), so
    // the test sees exactly the line ends that the program sends.
    termios t{};
    tcgetattr(pty.slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(pty.slave, TCSANOW, &t);
    winsize size{rows, columns, 0, 0};
    ioctl(pty.slave, TIOCSWINSZ, &size);
    return pty;
}

void ClosePty(Pty& pty) {
    if (pty.slave >= 0) close(pty.slave);
    if (pty.master >= 0) close(pty.master);
    pty.slave = pty.master = -1;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios SettingsOf(const Pty& pty) {
    termios t{};
    tcgetattr(pty.slave, &t);
    return t;
}

std::string DemoRun::Output() {
    std::lock_guard<std::mutex> guard(lock);
    return output;
}

bool DemoRun::WaitForOutput(const std::string& text, Ms timeout) {
    auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (Output().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(Ms(5));
    }
    return Output().find(text) != std::string::npos;
}

std::optional<int> DemoRun::Wait(Ms timeout) {
    auto end = Clock::now() + timeout;
    while (status < 0) {
        int s = 0;
        pid_t r = waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            status = s;
            break;
        }
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(Ms(2));
    }
    // Let the reader collect what the program wrote last.
    std::this_thread::sleep_for(Ms(60));
    return status;
}

bool DemoRun::Running() { return !Wait(Ms(0)).has_value(); }

DemoRun::~DemoRun() {
    if (pid > 0 && status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    if (reader.joinable()) reader.join();
    if (!stdoutPath.empty()) unlink(stdoutPath.c_str());
}

void Launch(DemoRun& run, const Pty& pty, const LaunchOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool drop = entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                    entry.rfind("ASAN_OPTIONS=", 0) == 0;
        for (const std::string& name : options.unsetEnv)
            drop |= entry.rfind(name + "=", 0) == 0;
        if (drop) continue;
        env.push_back(entry);
    }
    if (!options.display.empty()) env.push_back("DISPLAY=" + options.display);
    // In the sanitizer build: SDL's video drivers keep (and unload) allocations of their
    // own until exit. Leaks in the program's code are the unit tests' and valgrind's job.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (const std::string& e : options.extraEnv)
        env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    if (options.stdoutToFile) {
        char path[] = "/tmp/fontdemo-stdout-XXXXXX";
        int fd = mkstemp(path);
        close(fd);
        run.stdoutPath = path;
    }
    run.masterFd = pty.master;
    run.launched = std::chrono::system_clock::now();
    run.pid = fork();
    if (run.pid == 0) {
        setsid();
        int tty =
            open(pty.slaveName.c_str(), options.noControllingTty ? O_RDWR | O_NOCTTY : O_RDWR);
        if (!options.noControllingTty) ioctl(tty, TIOCSCTTY, 0);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        close(tty);
        if (options.stdoutToFile) dup2(open(run.stdoutPath.c_str(), O_WRONLY | O_TRUNC), 1);
        if (options.stdoutFd >= 0) dup2(options.stdoutFd, 1);
        if (options.stdoutClosed) close(1);
        if (options.stdinClosed) close(0);
        std::vector<char*> argv;
        for (const std::string& w : options.wrapper)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(
            const_cast<char*>(options.program.empty() ? FONTDEMO_PATH : options.program.c_str()));
        for (const std::string& a : options.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Descriptors above 2 that the test holds are not the program's to inherit.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    run.reader = std::thread([&run] {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(run.lock);
                if (run.done) return;
            }
            pollfd p{run.masterFd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = read(run.masterFd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> guard(run.lock);
                run.output.append(buf, static_cast<std::size_t>(n));
            }
        }
    });
}

bool AnswerQuery(DemoRun& run, const Pty& pty, const std::string& answer) {
    if (!run.WaitForOutput(Query, Ms(10000))) return false;
    return answer.empty() ||
           write(pty.master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
}

std::string WaitForImage(DemoRun& run, Ms timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::string out = run.Output();
        std::size_t from = out.find(EnterGraphics);
        if (from != std::string::npos) {
            from += EnterGraphics.size();
            bool sixel = out.compare(from, 3, "\x1bPq") == 0;
            std::size_t last = sixel ? out.find("\x1b\\", from) : out.find("m=0;", from);
            std::size_t end = last == std::string::npos ? last : out.find("\x1b\\", last);
            if (end != std::string::npos) return out.substr(from, end + 2 - from);
        }
        if (Clock::now() >= deadline) return {};
        std::this_thread::sleep_for(Ms(5));
    }
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

namespace {

// Windows come and go while the test looks at them: an X error there is no failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Display* OpenDisplay(const std::string& name) {
    XSetErrorHandler(IgnoreXError);
    return XOpenDisplay(name.c_str());
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& display, int keepFd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

bool WindowManagerRunning(Display* d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &count, &after, &data) == Success &&
                 count == 1;
    if (data) XFree(data);
    return found;
}

// The viewable window titled "VELDIX06" at most `depth` levels below `w`, or 0.
Window FindTitled(Display* d, Window w, int depth) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, "VELDIX06") == 0;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    if (depth == 0) return 0;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = FindTitled(d, children[i], depth - 1);
        if (children) XFree(children);
    }
    return found;
}

} // namespace

bool StartX(XServer& x, int width, int height, bool withWindowManager) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    x.server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                      "-nolisten", "tcp", "-noreset"},
                     "", fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return false;
    x.display = ":" + number;
    x.width = width;
    x.height = height;
    if (!withWindowManager) return true;
    x.windowManager = Spawn({"openbox", "--sm-disable"}, x.display);
    Display* d = OpenDisplay(x.display);
    if (!d) return false;
    bool ready = false;
    for (int i = 0; i < 500 && !(ready = WindowManagerRunning(d)); ++i)
        usleep(10'000);
    XCloseDisplay(d);
    return ready;
}

void StopX(XServer& x) {
    for (pid_t pid : {x.windowManager, x.server}) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    x.server = x.windowManager = -1;
}

std::vector<std::uint8_t> GrabScreen(const XServer& x) {
    std::vector<std::uint8_t> rgb;
    Display* d = OpenDisplay(x.display);
    if (!d) return rgb;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(x.width),
                              static_cast<unsigned>(x.height), AllPlanes, ZPixmap);
    if (image) {
        rgb.reserve(static_cast<std::size_t>(x.width) * x.height * 3);
        for (int yy = 0; yy < x.height; ++yy) {
            for (int xx = 0; xx < x.width; ++xx) {
                unsigned long px = XGetPixel(image, xx, yy);
                rgb.push_back(static_cast<std::uint8_t>((px & image->red_mask) >> 16));
                rgb.push_back(static_cast<std::uint8_t>((px & image->green_mask) >> 8));
                rgb.push_back(static_cast<std::uint8_t>(px & image->blue_mask));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return rgb;
}

bool DemoWindowShown(const XServer& x) {
    Display* d = OpenDisplay(x.display);
    if (!d) return false;
    bool shown = FindTitled(d, DefaultRootWindow(d), 2) != 0;
    XCloseDisplay(d);
    return shown;
}

void CloseDemoWindow(const XServer& x) {
    Display* d = OpenDisplay(x.display);
    if (!d) return;
    if (Window w = FindTitled(d, DefaultRootWindow(d), 2)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
    }
    XCloseDisplay(d);
}

void SendKey(const XServer& x, const std::string& key) {
    pid_t pid = Spawn({"xdotool", "key", key}, x.display);
    waitpid(pid, nullptr, 0);
}

} // namespace e2e

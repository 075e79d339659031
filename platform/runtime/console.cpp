#include "platform/console.h"

#include "platform/termkeys.h"
#include "platform/termreply.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <cstdio>
#include <linux/kd.h>
#include <sys/sysmacros.h>
#endif

namespace console {
namespace {

constexpr int EscapeWaitMs = 50; // how long the rest of an escape sequence may take

int tty = -1;
termios saved{};
volatile std::sig_atomic_t haveSaved = 0;
volatile std::sig_atomic_t breakPending = 0;
volatile std::sig_atomic_t cursorHidden = 0;
volatile std::sig_atomic_t savedKeyboardMode = -1; // a virtual console's modes (-1: none)
volatile std::sig_atomic_t savedDisplayMode = -1;
char consolePath[32] = {}; // a virtual console's own device, for its modes after a hang-up
bool stdoutClosed = false;
bool ttyGone = false;          // the terminal hung up: nothing more will come from it
bool readByDisplay = false;    // a display reads the terminal's input itself
int wake[2] = {-1, -1};        // written by the SIGINT handler, so a key wait wakes up
std::deque<std::uint8_t> keys; // the keyboard buffer: a byte per key, 0 + scan for extended
std::string typed;             // terminal bytes not yet split into answers and keys
termreply::Answers answers;    // what the terminal has answered so far

// Async-signal-safe: only write and tcsetattr.
void RestoreTerminal() {
    if (cursorHidden) {
        constexpr char ShowCursor[] = "\x1b[?25h";
        [[maybe_unused]] ssize_t n = write(tty, ShowCursor, sizeof ShowCursor - 1);
        cursorHidden = 0;
    }
    if (haveSaved) tcsetattr(tty, TCSANOW, &saved);
#ifdef __linux__
    // A virtual console's keyboard and display modes, which the kernel display changes.
    // A hung-up terminal takes no more requests; the console itself still does.
    int fd = tty;
    if (savedKeyboardMode >= 0 && ioctl(fd, KDSKBMODE, static_cast<int>(savedKeyboardMode)) != 0 &&
        consolePath[0] != '\0' && (fd = open(consolePath, O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0)
        ioctl(fd, KDSKBMODE, static_cast<int>(savedKeyboardMode));
    if (savedDisplayMode >= 0 && fd >= 0) ioctl(fd, KDSETMODE, static_cast<int>(savedDisplayMode));
    if (fd != tty && fd >= 0) close(fd);
#endif
}

void OnInterrupt(int) {
    int saveErrno = errno;
    breakPending = 1;
    if (wake[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(wake[1], "b", 1);
    }
    errno = saveErrno;
}

// SIGTERM, SIGHUP, SIGQUIT: give the terminal back, then die of the signal as usual.
void OnTerminate(int sig) {
    RestoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void Install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Moves what the terminal has sent, without blocking, into `typed`. Returns false once the
// terminal has hung up.
bool DrainTerminal() {
    while (tty >= 0 && !readByDisplay && !ttyGone && Readable(tty, 0)) {
        char buf[4096];
        ssize_t n = read(tty, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            ttyGone = true;
        } else if (n > 0) {
            typed.append(buf, static_cast<std::size_t>(n));
        }
    }
    return !ttyGone;
}

} // namespace

void Start() {
    tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0 && tcgetattr(tty, &saved) == 0) {
        haveSaved = 1;
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(tty, TCSANOW, &raw); // TCSANOW: keys typed ahead stay pending
#ifdef __linux__
        // Only a virtual console answers these; a display on it may change them.
        int mode = 0;
        if (ioctl(tty, KDGKBMODE, &mode) == 0) savedKeyboardMode = mode;
        if (ioctl(tty, KDGETMODE, &mode) == 0) savedDisplayMode = mode;
        unsigned int device = 0;
        if (savedKeyboardMode >= 0 && ioctl(tty, TIOCGDEV, &device) == 0)
            std::snprintf(consolePath, sizeof consolePath, "/dev/tty%u", minor(device));
#endif
    } else if (tty >= 0) {
        close(tty);
        tty = -1;
    }
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    Install(SIGINT, OnInterrupt);
    Install(SIGTERM, OnTerminate);
    Install(SIGHUP, OnTerminate);
    Install(SIGQUIT, OnTerminate);
    signal(SIGPIPE, SIG_IGN); // a closed output is a write error, not a death
    std::atexit(RestoreTerminal);
}

bool Write(std::string_view bytes) {
    if (tty < 0 && stdoutClosed) return false;
    const int fd = tty >= 0 ? tty : STDOUT_FILENO;
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

void NoteStandardOutputClosed() { stdoutClosed = true; }

int TerminalFd() { return tty; }

void SetTerminalReadByDisplay(bool byDisplay) { readByDisplay = byDisplay; }

void Restore() { RestoreTerminal(); }

void Exit(std::uint8_t code) {
    RestoreTerminal();
    std::exit(code);
}

void RequestBreak() { breakPending = 1; }

void SetCursorHidden(bool hidden) { cursorHidden = hidden && tty >= 0; }

void ActOnBreak() {
    if (!breakPending) return;
    breakPending = 0;
    keys.clear();
    typed.clear();
    if (tty >= 0) tcflush(tty, TCIFLUSH);
    Write("^C\r\n");
    Exit(255);
}

termreply::Answers AwaitTerminalAnswers(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string keysSoFar;
    while (tty >= 0 && !ttyGone && !answers.deviceAttributes) {
        keysSoFar += termreply::Separate(typed, answers, false);
        if (answers.deviceAttributes) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !Readable(tty, static_cast<int>(left.count()))) break;
        if (!DrainTerminal()) break;
    }
    typed.insert(0, keysSoFar); // keys typed before and during the query stay keys
    return answers;
}

void PushKey(std::uint8_t code, std::uint8_t scan) {
    keys.push_back(code);
    if (code == 0) keys.push_back(scan);
}

void ReadTerminal() {
    if (tty < 0) return;
    bool final = !DrainTerminal();
    while (!typed.empty()) {
        std::string bytes = termreply::Separate(typed, answers, final);
        while (!bytes.empty()) {
            termkeys::Key key = termkeys::ParseKey(bytes, final || !typed.empty());
            if (key.length == 0) { // unfinished: put it back in front of the rest
                typed.insert(0, bytes);
                break;
            }
            bytes.erase(0, static_cast<std::size_t>(key.length));
            PushKey(key.code, key.scan);
        }
        if (typed.empty() || final) break;
        final = !Readable(tty, EscapeWaitMs) || !DrainTerminal();
    }
}

bool PopKey(std::uint8_t& key) {
    if (keys.empty()) return false;
    key = keys.front();
    keys.pop_front();
    return true;
}

bool TerminalGone() { return ttyGone; }

int WaitFds(int fds[2]) {
    int count = 0;
    if (wake[0] >= 0) fds[count++] = wake[0];
    if (tty >= 0 && !ttyGone) fds[count++] = tty;
    return count;
}

void DrainWake() {
    char buf[64];
    while (wake[0] >= 0 && read(wake[0], buf, sizeof buf) > 0) {
    }
}

} // namespace console

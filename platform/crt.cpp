#include "crt.h"

#include "console.h"
#include "display.h"
#include "system.h"
#include "termkeys.h"
#include "termreply.h"

#include <chrono>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int EscapeWaitMs = 50; // how long the rest of an escape sequence may take

int tty = -1;
termios saved{};
volatile std::sig_atomic_t haveSaved = 0;
volatile std::sig_atomic_t breakPending = 0;
volatile std::sig_atomic_t cursorHidden = 0;
bool stdoutClosed = false;
bool ttyGone = false;          // the terminal hung up: nothing more will come from it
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
    display::RestoreConsoleModes(); // a virtual console's keyboard, should SDL not get to it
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

void DrainWake() {
    char buf[64];
    while (read(wake[0], buf, sizeof buf) > 0) {
    }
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
    while (tty >= 0 && !ttyGone && Readable(tty, 0)) {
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

// Splits `typed` into answers and keys, and the keys into the keyboard buffer. An
// unfinished answer or escape sequence waits a moment for the rest of its bytes.
void ReadTerminal() {
    if (tty < 0) return;
    bool final = !DrainTerminal();
    while (!typed.empty()) {
        std::string keys = termreply::Separate(typed, answers, final);
        while (!keys.empty()) {
            termkeys::Key key = termkeys::ParseKey(keys, final || !typed.empty());
            if (key.length == 0) { // unfinished: put it back in front of the rest
                typed.insert(0, keys);
                break;
            }
            keys.erase(0, static_cast<std::size_t>(key.length));
            console::PushKey(key.code, key.scan);
        }
        if (typed.empty() || final) break;
        final = !Readable(tty, EscapeWaitMs) || !DrainTerminal();
    }
}

} // namespace

void CrtInit() {
    tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0 && tcgetattr(tty, &saved) == 0) {
        haveSaved = 1;
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(tty, TCSANOW, &raw); // TCSANOW: keys typed ahead stay pending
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

void Delay(std::uint16_t ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

char ReadKey() {
    display::Present(); // what has been drawn is on view before any key counts
    for (;;) {
        ReadTerminal(); // also bytes that a terminal query read ahead
        console::ActOnBreak();
        if (!keys.empty()) {
            std::uint8_t key = keys.front();
            keys.pop_front();
            return static_cast<char>(key);
        }
        if (ttyGone && !display::HasInput()) {
            // No key can come any more: end the wait as at the end of input (Ctrl-Z),
            // rather than wait for ever.
            console::PushKey(26, 0);
            continue;
        }
        int fds[2];
        int count = 0;
        if (wake[0] >= 0) fds[count++] = wake[0];
        if (tty >= 0 && !ttyGone) fds[count++] = tty;
        display::WaitInput(fds, count);
        if (wake[0] >= 0) DrainWake();
    }
}

namespace console {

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

void Restore() { RestoreTerminal(); }

void RequestBreak() { breakPending = 1; }

void SetCursorHidden(bool hidden) { cursorHidden = hidden && tty >= 0; }

void ActOnBreak() {
    if (!breakPending) return;
    breakPending = 0;
    keys.clear();
    typed.clear();
    if (tty >= 0) tcflush(tty, TCIFLUSH);
    Write("^C\r\n");
    Halt(255);
}

termreply::Answers AwaitTerminalAnswers(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string keys;
    while (tty >= 0 && !ttyGone && !answers.deviceAttributes) {
        keys += termreply::Separate(typed, answers, false);
        if (answers.deviceAttributes) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !Readable(tty, static_cast<int>(left.count()))) break;
        if (!DrainTerminal()) break;
    }
    typed.insert(0, keys); // keys typed before and during the query stay keys
    return answers;
}

void PushKey(std::uint8_t code, std::uint8_t scan) {
    keys.push_back(code);
    if (code == 0) keys.push_back(scan);
}

} // namespace console

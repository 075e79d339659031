// The console's byte source on POSIX: the controlling terminal (/dev/tty) in raw mode, else
// the standard output; SIGINT is Ctrl-Break; SIGTERM, SIGHUP and SIGQUIT give the terminal
// (and a Linux virtual console's keyboard and display modes) back before they end the
// process as usual.
#include "consolesource.h"

#include "platform/console.h"
#include "platform/endsignals.h"
#include "platform/ttyio.h"

#include <csignal>
#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <cstdio>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/sysmacros.h>
#endif

namespace consolesource {
namespace {

constexpr int InterruptSignal[] = {SIGINT};
constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

int tty = -1;
bool stdoutClosed = false;
volatile std::sig_atomic_t cursorHidden = 0;
volatile std::sig_atomic_t savedKeyboardMode = -1; // a virtual console's modes (-1: none)
volatile std::sig_atomic_t savedDisplayMode = -1;
char consolePath[32] = {}; // a virtual console's own device, for its modes after a hang-up

void OnInterrupt(int) { console::RequestBreak(); }

void OnEndSignal(int sig) {
    Restore();
    endsignals::EndAsUsual(sig);
}

} // namespace

void Start() {
    tty = ttyio::OpenControllingTerminal();
    if (tty >= 0 && ttyio::EnterRaw(tty)) {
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
    endsignals::Catch(InterruptSignal, OnInterrupt);
    endsignals::Catch(EndSignals, OnEndSignal);
    signal(SIGPIPE, SIG_IGN); // a closed output is a write error, not a death
}

bool Write(std::string_view bytes) {
    if (tty < 0 && stdoutClosed) return false;
    return ttyio::WriteAll(tty >= 0 ? tty : STDOUT_FILENO, bytes) == 0;
}

void NoteStandardOutputClosed() { stdoutClosed = true; }

waiting::Handle Terminal() { return tty; }

bool Read(std::string& bytes) { return tty < 0 || ttyio::ReadAvailable(tty, bytes); }

bool AwaitAnswers(int timeoutMs, std::string& pending, termreply::Answers& answers,
                  std::string& keys) {
    return tty < 0 || ttyio::AwaitAnswers(tty, timeoutMs, pending, answers, keys);
}

void DiscardInput() {
    if (tty >= 0) tcflush(tty, TCIFLUSH);
}

void SetCursorHidden(bool hidden) { cursorHidden = hidden && tty >= 0; }

// Async-signal-safe: only write, tcsetattr, ioctl, open and close.
void Restore() {
    if (cursorHidden) {
        constexpr char ShowCursor[] = "\x1b[?25h";
        [[maybe_unused]] ssize_t n = write(tty, ShowCursor, sizeof ShowCursor - 1);
        cursorHidden = 0;
    }
    ttyio::LeaveRaw();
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

void Exit(std::uint8_t code) {
    Restore();
    std::exit(code);
}

} // namespace consolesource

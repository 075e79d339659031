// Terminal I/O on POSIX: termios, read and write on descriptors.
#include "platform/ttyio.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ttyio {
namespace {

// Takes the terminal through termios states and moves its bytes with poll-guarded reads and
// writes. EnterRaw stores the original settings in the statics below, which LeaveRaw writes back
// and SignalOfKey consults, since raw input no longer raises signals itself. EnterBytesAsSent
// layers a second saved state on top, so it must be undone before LeaveRaw; undone afterwards, it
// would put raw input back.
int rawTerminal = -1; // the terminal whose settings are kept
termios kept{};
volatile std::sig_atomic_t haveKept = 0;

} // namespace

waiting::Handle OpenControllingTerminal() {
    // A failed open returns -1, which is NoHandle here.
    return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool EnterRaw(waiting::Handle terminal) {
    termios saved{};
    if (terminal < 0 || tcgetattr(terminal, &saved) != 0) return false;
    rawTerminal = terminal;
    kept = saved;
    // Set before the terminal changes, so a handler interrupting the switch already has settings
    // to give back.
    haveKept = 1;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &raw); // TCSANOW: keys typed ahead stay pending
    return true;
}

void LeaveRaw() {
    if (haveKept) tcsetattr(rawTerminal, TCSANOW, &kept);
}

#ifdef __linux__
namespace {
int bytesTerminal = -1; // the terminal whose settings before EnterBytesAsSent are kept
termios beforeBytes{};
} // namespace

bool EnterBytesAsSent(waiting::Handle terminal) {
    if (terminal < 0 || tcgetattr(terminal, &beforeBytes) != 0) return false;
    bytesTerminal = terminal;
    termios t = beforeBytes;
    // Left on, ICRNL would turn byte 13 into 10, IXON would swallow 19, and ISTRIP would cut 0x9E
    // to 0x1E.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                        PARMRK | INPCK | IUCLC | IMAXBEL);
    t.c_iflag |= IGNBRK;
    tcsetattr(terminal, TCSANOW, &t);
    return true;
}

void LeaveBytesAsSent() {
    if (bytesTerminal >= 0) tcsetattr(bytesTerminal, TCSANOW, &beforeBytes);
    bytesTerminal = -1;
}
#endif

int SignalOfKey(char key) {
    // A disabled control character is stored as 0 on Linux, so a NUL key must not match it.
    if (!haveKept || !(kept.c_lflag & ISIG) || key == '\0') return 0;
    if (key == static_cast<char>(kept.c_cc[VINTR])) return SIGINT;
    if (key == static_cast<char>(kept.c_cc[VQUIT])) return SIGQUIT;
    if (key == static_cast<char>(kept.c_cc[VSUSP])) return SIGTSTP;
    return 0;
}

waiting::Handle StandardError() { return STDERR_FILENO; }

int WriteAll(waiting::Handle out, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(out, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // Waits for room only; a hang-up also ends the wait, and the next write reports it.
            waiting::Watched room{out, false, true};
            waiting::ForAnyOf({&room, 1}, {});
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write returning 0 sets no errno, hence EIO.
            return n == 0 ? EIO : errno;
        }
    }
    return 0;
}

bool ReadAvailable(waiting::Handle in, std::string& bytes) {
    for (;;) {
        waiting::Watched input{in};
        // Polling before each read keeps a blocking descriptor from stalling: 5000 pending bytes
        // are read as 4096, then 904, then the poll finds nothing.
        const waiting::Woken woken = waiting::ForAnyOf({&input, 1}, {}, 0);
        if (woken.failed) return false;
        if (!input.readable) return true; // nothing more now (or a signal handler ran)
        char buffer[4096];
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return false;
        }
    }
}

} // namespace ttyio

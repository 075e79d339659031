// The console's byte source on POSIX: the controlling terminal (/dev/tty) in raw mode, else
// the standard output; SIGINT is Ctrl-Break; SIGTERM, SIGHUP and SIGQUIT give the terminal
// back (console::Restore, with the steps of a display that changed its modes) before they
// end the process as usual.
#include "consolesource.h"

#include "platform/console.h"
#include "platform/endsignals.h"
#include "platform/ttyio.h"
#include "platform/vtconsole.h"

#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace consolesource {
namespace {

constexpr int InterruptSignal[] = {SIGINT};
constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

int tty = -1;
bool stdoutClosed = false;
volatile std::sig_atomic_t cursorHidden = 0;

// A virtual console that sends key numbers, and what reading them needs.
struct NumberInput {
    bool on = false;
    vtconsole::Keymap keymap{};
    vtconsole::State state;
};
NumberInput keyNumbers;

void OnInterrupt(int) { console::RequestBreak(); }

void OnEndSignal(int sig) {
    console::Restore();
    endsignals::EndAsUsual(sig);
}

} // namespace

void Start() {
    tty = ttyio::OpenControllingTerminal();
    if (tty >= 0 && !ttyio::EnterRaw(tty)) {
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

bool Read(std::string& bytes) {
    if (tty < 0) return true;
    if (!keyNumbers.on) return ttyio::ReadAvailable(tty, bytes);
    std::string numbers;
    const bool more = ttyio::ReadAvailable(tty, numbers);
    std::vector<keys::Press> presses;
    vtconsole::Feed(keyNumbers.state, keyNumbers.keymap, numbers, presses);
    for (const keys::Press& p : presses)
        console::Take(p);
    return more;
}

bool AwaitAnswers(int timeoutMs, std::string& pending, termreply::Answers& answers,
                  std::string& keys) {
    return tty < 0 || ttyio::AwaitAnswers(tty, timeoutMs, pending, answers, keys);
}

void DiscardInput() {
    if (tty >= 0) tcflush(tty, TCIFLUSH);
}

void SetCursorHidden(bool hidden) { cursorHidden = hidden && tty >= 0; }

// Async-signal-safe: only write and tcsetattr.
void Restore() {
    if (cursorHidden) {
        constexpr char ShowCursor[] = "\x1b[?25h";
        [[maybe_unused]] ssize_t n = write(tty, ShowCursor, sizeof ShowCursor - 1);
        cursorHidden = 0;
    }
    ttyio::LeaveRaw();
}

void Exit(std::uint8_t code) {
    Restore();
    std::exit(code);
}

} // namespace consolesource

namespace console {

using consolesource::keyNumbers;

void ReadKeyNumbers() {
    const int tty = consolesource::Terminal();
    if (tty < 0 || keyNumbers.on) return;
    ReadTerminal();
    vtconsole::ReadKeymap(tty, keyNumbers.keymap, keyNumbers.state);
    // Every byte the terminal reads is one key number or another. The console puts the
    // settings back on every way out.
    ttyio::EnterBytesAsSent(tty);
    keyNumbers.on = vtconsole::SendKeyNumbers(tty);
    if (!keyNumbers.on) ttyio::LeaveBytesAsSent();
}

void ReadBytes() {
    if (!keyNumbers.on) return;
    tcflush(consolesource::Terminal(), TCIFLUSH);
    ttyio::LeaveBytesAsSent();
    keyNumbers = consolesource::NumberInput{};
}

} // namespace console

// The console's own logic, the same on every system: the keyboard buffer, the telling of
// typed bytes from a terminal's answers, and the Ctrl-Break flag. Bytes come from and go
// to the byte source.
#include "platform/console.h"

#include "consolesource.h"
#include "platform/termkeys.h"
#include "platform/termreply.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace console {
namespace {

constexpr int EscapeWaitMs = 50; // how long the rest of an escape sequence may take

volatile std::sig_atomic_t breakPending = 0;
waiting::Wake breakWake;    // set with Ctrl-Break, so that a key wait wakes up
bool gone = false;          // the terminal hung up: nothing more will come from it
std::string keys;           // the keyboard buffer: a byte per key, 0 + scan for extended
std::string typed;          // terminal bytes not yet split into answers and keys
termreply::Answers answers; // what the terminal has answered so far

// Moves what the terminal has sent, without blocking, into `typed`. Returns false once the
// terminal has hung up.
bool Drain() {
    if (!gone && !consolesource::Read(typed)) gone = true;
    return !gone;
}

// True when the terminal has more to read within `ms`.
bool MoreWithin(int ms) {
    const waiting::Handle terminal[] = {consolesource::Terminal()};
    return waiting::ForAny(terminal, ms) >= 0;
}

} // namespace

namespace {

void (*restoreSteps[4])() = {};
volatile std::sig_atomic_t restoreStepCount = 0;

} // namespace

void Start() {
    // Without the wake-up a Ctrl-Break still interrupts the wait on this thread; it only
    // wakes a wait on another thread late.
    waiting::Open(breakWake);
    consolesource::Start();
    std::atexit(Restore);
}

bool Write(std::string_view bytes) { return consolesource::Write(bytes); }

void NoteStandardOutputClosed() { consolesource::NoteStandardOutputClosed(); }

waiting::Handle Terminal() { return consolesource::Terminal(); }

void AddRestoreStep(void (*step)()) {
    for (int i = 0; i < restoreStepCount; ++i)
        if (restoreSteps[i] == step) return;
    if (restoreStepCount < 4) {
        restoreSteps[restoreStepCount] = step;
        restoreStepCount = restoreStepCount + 1; // the step is in place before it is counted
    }
}

void Restore() {
    for (int i = 0; i < restoreStepCount; ++i)
        restoreSteps[i]();
    consolesource::Restore();
}

void Exit(std::uint8_t code) {
    for (int i = 0; i < restoreStepCount; ++i)
        restoreSteps[i]();
    consolesource::Exit(code);
}

void RequestBreak() {
    breakPending = 1;
    waiting::Set(breakWake);
}

void SetCursorHidden(bool hidden) { consolesource::SetCursorHidden(hidden); }

void ActOnBreak() {
    if (!breakPending) return;
    breakPending = 0;
    keys.clear();
    typed.clear();
    consolesource::DiscardInput();
    Write("^C\r\n");
    Exit(255);
}

termreply::Answers AwaitTerminalAnswers(int timeoutMs) {
    if (gone || answers.deviceAttributes) return answers;
    std::string keysSoFar;
    if (!consolesource::AwaitAnswers(timeoutMs, typed, answers, keysSoFar)) gone = true;
    typed.insert(0, keysSoFar); // keys typed before and during the query stay keys
    return answers;
}

void PushKey(std::uint8_t code, std::uint8_t scan) {
    keys.push_back(static_cast<char>(code));
    if (code == 0) keys.push_back(static_cast<char>(scan));
}

bool Take(const keys::Press& press) {
    switch (press.kind) {
    case keys::Kind::Ignored: return false;
    case keys::Kind::Break: RequestBreak(); return true;
    case keys::Kind::Key: PushKey(press.code, press.scan); return true;
    }
    return false;
}

void ReadTerminal() {
    bool final = !Drain();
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
        final = !MoreWithin(EscapeWaitMs) || !Drain();
    }
}

bool PopKey(std::uint8_t& key) {
    if (keys.empty()) return false;
    key = static_cast<std::uint8_t>(keys.front());
    keys.erase(0, 1); // a few keys at most are pending
    return true;
}

bool TerminalGone() { return gone; }

int WaitHandles(waiting::Handle handles[2]) {
    int count = 0;
    if (breakWake.waitOn != waiting::NoHandle) handles[count++] = breakWake.waitOn;
    const waiting::Handle terminal = consolesource::Terminal();
    if (terminal != waiting::NoHandle && !gone) handles[count++] = terminal;
    return count;
}

void ClearWake() { waiting::Clear(breakWake); }

} // namespace console

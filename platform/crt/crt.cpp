#include "platform/crt.h"

#include "platform/console.h"
#include "platform/display.h"
#include "platform/waiting.h"

#include <chrono>

void CrtInit() { console::Start(); }

// A pause is the time to make the display ready, with nothing on view (display.h); it
// lasts `ms` from its start, however long starting that takes.
void Delay(std::uint16_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    display::PrepareAhead();
    waiting::SleepUntil(end);
}

char ReadKey() {
    display::Present(); // what has been drawn is on view before any key counts
    for (;;) {
        console::ReadTerminal(); // also bytes that a terminal query read ahead
        console::ActOnBreak();
        std::uint8_t key = 0;
        if (console::PopKey(key)) return static_cast<char>(key);
        if (console::TerminalGone() && !display::HasInput()) {
            // No key can come any more: end the wait as at the end of input (Ctrl-Z),
            // rather than wait for ever.
            console::PushKey(26, 0);
            continue;
        }
        waiting::Handle handles[2];
        const int count = console::WaitHandles(handles);
        display::WaitInput(
            std::span<const waiting::Handle>(handles, static_cast<std::size_t>(count)));
        console::ClearWake();
    }
}

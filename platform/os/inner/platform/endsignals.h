// Inside the platform: one policy for the signals that end a program (interrupt,
// termination, hang-up, quit). For the span of something that must be undone should such a
// signal end the process (a terminal in raw mode, a half-written file), the signal runs an
// undo step first and then ends the process as it would have. A signal that the process
// was started with ignored (as under nohup) stays ignored: it is never caught.
#pragma once

#include <csignal>
#include <span>

namespace endsignals {

// Sends each of `signals` that the process does not ignore to `handler` (with all of
// `signals` blocked while it runs), keeping the former actions until Release. `handler`
// must be async-signal-safe.
void Catch(std::span<const int> signals, void (*handler)(int));

// Gives `signals` back the actions that Catch kept.
void Release(std::span<const int> signals);

// Ends the process through `sig` with its default action. Async-signal-safe.
[[noreturn]] void EndAsUsual(int sig);

} // namespace endsignals

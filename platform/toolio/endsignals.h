// Inside the tools' layer: for the span of an action that must be undone should a signal
// end the process (a half-written file, a terminal in raw mode), the signals that would
// end it run an undo step first and then end it as they would have. Signals the process
// ignores stay ignored.
#pragma once

#include <csignal>
#include <cstddef>
#include <span>

namespace endsignals {

// Sends each of `signals` that the process does not ignore to `handler`, keeping the
// former actions in `previous` (one per signal). `handler` must be async-signal-safe and
// end with EndAsUsual.
void Catch(std::span<const int> signals, void (*handler)(int), struct sigaction* previous);

// Gives `signals` back the actions that Catch kept in `previous`.
void Release(std::span<const int> signals, const struct sigaction* previous);

// Ends the process through `sig` with its default action. Async-signal-safe.
void EndAsUsual(int sig);

} // namespace endsignals

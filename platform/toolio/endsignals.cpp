/*
 * Swaps the actions of a list of signals and restores them by index, so both calls need the same
 * order.
 */
#include "endsignals.h"

namespace endsignals {

void Catch(std::span<const int> signals, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int sig : signals)
        sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < signals.size(); ++i) {
        sigaction(signals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) sigaction(signals[i], &action, nullptr);
    }
}

void Release(std::span<const int> signals, const struct sigaction* previous) {
    for (std::size_t i = 0; i < signals.size(); ++i)
        sigaction(signals[i], &previous[i], nullptr);
}

void EndAsUsual(int sig) {
    signal(sig, SIG_DFL);
    // Inside its own handler the signal is blocked, so the one raised here ends the process once
    // the handler returns.
    raise(sig);
}

} // namespace endsignals

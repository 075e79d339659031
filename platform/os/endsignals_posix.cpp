// The end signals on POSIX: sigaction, the former actions kept per signal number.
#include "platform/endsignals.h"

#include <cstdlib>

namespace endsignals {
namespace {

struct sigaction kept[NSIG]; // the action each signal had before Catch

bool Known(int sig) { return sig > 0 && sig < NSIG; }

} // namespace

void Catch(std::span<const int> signals, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int sig : signals)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int sig : signals) {
        if (!Known(sig) || sigaction(sig, nullptr, &kept[sig]) != 0) continue;
        if (kept[sig].sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

void Release(std::span<const int> signals) {
    for (int sig : signals)
        if (Known(sig)) sigaction(sig, &kept[sig], nullptr);
}

void EndAsUsual(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr); // inside the handler the signal is blocked
    raise(sig);
    std::_Exit(128 + sig); // only if the default action did not end the process
}

} // namespace endsignals

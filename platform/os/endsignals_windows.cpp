// The end signals on Windows: the C runtime's signal (SIGINT, SIGTERM, SIGBREAK; a console's
// Ctrl-C and Ctrl-Break arrive there), the former handlers kept per signal number.
#include "platform/endsignals.h"

#include <cstdlib>

namespace endsignals {
namespace {

using Handler = void (*)(int);
Handler kept[NSIG]; // the handler each signal had before Catch

bool Known(int sig) { return sig > 0 && sig < NSIG; }

} // namespace

void Catch(std::span<const int> signals, void (*handler)(int)) {
    for (int sig : signals) {
        if (!Known(sig)) continue;
        const Handler former = std::signal(sig, handler);
        if (former == SIG_ERR) continue;
        kept[sig] = former;
        if (former == SIG_IGN) std::signal(sig, SIG_IGN); // ignored stays ignored
    }
}

void Release(std::span<const int> signals) {
    for (int sig : signals)
        if (Known(sig) && kept[sig] != nullptr) std::signal(sig, kept[sig]);
}

void EndAsUsual(int sig) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig); // only if the default action did not end the process
}

} // namespace endsignals

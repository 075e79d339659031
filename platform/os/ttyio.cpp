// Terminal I/O that is the same on every system: the answer wait, over the system's wait
// and reads.
#include "platform/ttyio.h"

#include <chrono>

namespace ttyio {

bool AwaitAnswers(waiting::Handle terminal, int timeoutMs, std::string& pending,
                  termreply::Answers& answers, std::string& keys) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        keys += termreply::Separate(pending, answers, false);
        if (answers.deviceAttributes) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return true;
        const waiting::Handle only[] = {terminal};
        if (waiting::ForAny(only, static_cast<int>(left.count())) < 0) continue;
        if (!ReadAvailable(terminal, pending)) {
            keys += termreply::Separate(pending, answers, true);
            return false;
        }
    }
}

} // namespace ttyio

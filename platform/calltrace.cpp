/*
 * Collects calls in order between Start and Stop; Record drops whatever arrives while `recording`
 * is false.
 */
#include "calltrace.h"

#include <utility>

namespace calltrace {
namespace {
bool recording = false;
std::vector<Call> calls;
} // namespace

void Start() {
    calls.clear();
    recording = true;
}

std::vector<Call> Stop() {
    recording = false;
    // Leaves `calls` empty.
    return std::exchange(calls, {});
}

void Record(const Call& call) {
    if (recording) calls.push_back(call);
}

} // namespace calltrace

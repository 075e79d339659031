/*
 * Holds the recorded list; Append does not test `recording` itself, because the inline Record does
 * so first.
 */
#include "platform/calltrace.h"

#include <utility>

namespace calltrace {
namespace {
std::vector<Call> calls;
} // namespace

void Start() {
    calls.clear();
    recording = true;
}

std::vector<Call> Stop() {
    recording = false;
    return std::exchange(calls, {});
}

void Append(const Call& call) { calls.push_back(call); }

} // namespace calltrace

// The background job where it must stay on the caller's thread (Windows, a web page): it
// runs inside Join.
#include "platform/background.h"

namespace background {
namespace {

void (*pending)() = nullptr; // the job started and not joined, if any

} // namespace

bool Start(void (*job)()) {
    if (pending != nullptr) return false;
    pending = job;
    return false;
}

void Join() {
    if (pending == nullptr) return;
    void (*job)() = pending;
    job();
    pending = nullptr;
}

bool Started() { return pending != nullptr; }

} // namespace background

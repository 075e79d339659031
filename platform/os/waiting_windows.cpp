// The wait on Windows: WaitForMultipleObjects on waitable handles (a console's input is
// ready while it holds input events); a wake-up is a manual-reset event.
#include "platform/waiting.h"

#include <windows.h>

#include <vector>

namespace waiting {

int ForAny(std::span<const Handle> handles, int timeoutMs) {
    std::vector<HANDLE> set;
    std::vector<int> index; // the position in `handles` of each waited-for handle
    for (std::size_t i = 0; i < handles.size() && set.size() < MAXIMUM_WAIT_OBJECTS; ++i) {
        if (handles[i] == NoHandle) continue;
        set.push_back(handles[i]);
        index.push_back(static_cast<int>(i));
    }
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (set.empty()) {
        ::Sleep(limit);
        return -1;
    }
    const DWORD ready =
        WaitForMultipleObjects(static_cast<DWORD>(set.size()), set.data(), FALSE, limit);
    if (ready >= WAIT_OBJECT_0 && ready < WAIT_OBJECT_0 + set.size())
        return index[ready - WAIT_OBJECT_0];
    return -1; // the time ran out, or the wait failed: the caller looks again
}

bool Open(Wake& wake) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return false;
    wake.waitOn = event;
    wake.setBy = event;
    return true;
}

void Set(const Wake& wake) {
    if (wake.setBy != NoHandle) SetEvent(wake.setBy);
}

void Clear(const Wake& wake) {
    if (wake.waitOn != NoHandle) ResetEvent(wake.waitOn);
}

void Close(Wake& wake) {
    if (wake.waitOn != NoHandle) CloseHandle(wake.waitOn); // setBy is the same event
    wake = Wake{};
}

void SleepUntil(std::chrono::steady_clock::time_point end) {
    for (;;) { // Sleep may end a little early: its clock ticks more coarsely
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        ::Sleep(static_cast<DWORD>(left.count()));
    }
}

} // namespace waiting

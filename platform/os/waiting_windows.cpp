// The wait on Windows: WaitForMultipleObjects on waitable handles (a console's input is
// ready while it holds input events), MsgWaitForMultipleObjectsEx where the thread's window
// messages are waited for too; a wake-up is a manual-reset event.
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

Woken ForAnyOf(std::span<Watched> own, std::span<const Handle> others, int timeoutMs) {
    std::vector<HANDLE> set;
    std::vector<Watched*> of; // the entry of `own` of each waited-for handle, or nullptr
    bool messages = false;
    for (Watched& w : own) {
        w.readable = w.writable = w.hungUp = false;
        if (w.messages) {
            messages = true;
        } else if (w.handle != NoHandle && w.input && set.size() < MAXIMUM_WAIT_OBJECTS - 1) {
            set.push_back(w.handle);
            of.push_back(&w);
        }
    }
    for (Handle h : others) {
        if (h == NoHandle || set.size() >= MAXIMUM_WAIT_OBJECTS - 1) continue;
        set.push_back(h);
        of.push_back(nullptr);
    }
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    const auto count = static_cast<DWORD>(set.size());
    DWORD ready = WAIT_TIMEOUT;
    if (messages) {
        ready =
            MsgWaitForMultipleObjectsEx(count, set.data(), limit, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    } else if (count > 0) {
        ready = WaitForMultipleObjects(count, set.data(), FALSE, limit);
    } else {
        ::Sleep(limit);
    }
    Woken woken;
    if (ready == WAIT_FAILED) {
        woken.failed = true;
    } else if (ready >= WAIT_OBJECT_0 && ready < WAIT_OBJECT_0 + count) {
        Watched* w = of[ready - WAIT_OBJECT_0];
        if (w != nullptr) {
            w->readable = true;
        } else {
            woken.others = true;
        }
    } else if (messages && ready == WAIT_OBJECT_0 + count) {
        for (Watched& w : own)
            if (w.messages) w.readable = true;
    }
    return woken;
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

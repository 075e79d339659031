// The wait on POSIX: poll on descriptors, the one place that calls it; a wake-up is a
// non-blocking pipe.
#include "platform/waiting.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace waiting {

Woken ForAnyOf(std::span<Watched> own, std::span<const Handle> others, int timeoutMs) {
    std::vector<pollfd> set;
    set.reserve(own.size() + others.size());
    for (Watched& w : own) {
        set.push_back(
            {w.handle, static_cast<short>((w.input ? POLLIN : 0) | (w.output ? POLLOUT : 0)), 0});
        w.readable = w.writable = w.hungUp = false;
    }
    for (Handle h : others)
        set.push_back({h, POLLIN, 0}); // poll skips negative descriptors
    const int n = poll(set.data(), set.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0) return {false, errno != EINTR}; // EINTR: a signal handler ran
    Woken woken;
    for (std::size_t i = 0; n > 0 && i < set.size(); ++i) {
        const short r = set[i].revents;
        if (i >= own.size()) {
            woken.others = woken.others || r != 0;
            continue;
        }
        own[i].hungUp = (r & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        own[i].readable = (r & POLLIN) != 0 || own[i].hungUp;
        own[i].writable = (r & POLLOUT) != 0;
    }
    return woken;
}

int ForAny(std::span<const Handle> handles, int timeoutMs) {
    std::vector<Watched> set(handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i)
        set[i].handle = handles[i];
    ForAnyOf(set, {}, timeoutMs);
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i].readable) return static_cast<int>(i);
    return -1; // the time ran out, or a signal handler ran
}

bool Open(Wake& wake) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wake.waitOn = ends[0];
    wake.setBy = ends[1];
    return true;
}

void Set(const Wake& wake) {
    if (wake.setBy < 0) return;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(wake.setBy, "w", 1); // a full pipe is ready already
    errno = saved;
}

void Clear(const Wake& wake) {
    char buffer[64];
    while (wake.waitOn >= 0 && read(wake.waitOn, buffer, sizeof buffer) > 0) {
    }
}

void Close(Wake& wake) {
    if (wake.waitOn >= 0) close(wake.waitOn);
    if (wake.setBy >= 0) close(wake.setBy);
    wake = Wake{};
}

// The steady clock is CLOCK_MONOTONIC here; an absolute end is not stretched by the time a
// signal handler takes.
void SleepUntil(std::chrono::steady_clock::time_point end) {
    const auto since = end.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec at{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace waiting

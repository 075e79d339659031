// The wait on POSIX: poll on descriptors; a wake-up is a non-blocking pipe.
#include "platform/waiting.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace waiting {

int ForAny(std::span<const Handle> handles, int timeoutMs) {
    std::vector<pollfd> set;
    set.reserve(handles.size());
    for (Handle h : handles)
        set.push_back({h, POLLIN, 0}); // poll skips negative descriptors
    const int ready = poll(set.data(), set.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready <= 0) return -1; // the time ran out, or EINTR: a signal handler ran
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i].revents != 0) return static_cast<int>(i);
    return -1;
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

void Sleep(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace waiting

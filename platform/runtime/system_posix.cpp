// The runtime's system side on POSIX: the local time of day and the standard descriptors.
#include "platform/system.h"

#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

std::uint32_t TimeOfDayState() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDaySeed(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                         std::min(static_cast<unsigned>(local.tm_sec), 59u), // leap second
                         static_cast<unsigned>(now.tv_nsec / 10'000'000));
}

void SystemInit() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", O_RDWR); // takes the lowest free number: fd
        if (null != fd && null >= 0) close(null);
        if (fd == STDOUT_FILENO) console::NoteStandardOutputClosed();
    }
}

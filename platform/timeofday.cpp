/*
 * Reads the clock once, so that the second and its hundredths belong to the same instant, and
 * packs the local time into a seed.
 */
#include "timeofday.h"

#include "system.h"

#include <algorithm>
#include <ctime>

std::uint32_t TimeOfDayState() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDaySeed(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                         std::min(static_cast<unsigned>(local.tm_sec), 59u), // leap second
                         static_cast<unsigned>(now.tv_nsec / 10'000'000));
}

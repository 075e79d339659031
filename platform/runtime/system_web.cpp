// The runtime's system side on a web page: the browser's local time of day, unless the
// page's address fixes the generator state (?state=N), which seeding then gives; the page
// has no standard descriptors to check.
#include "platform/system.h"

#include <algorithm>
#include <ctime>
#include <emscripten.h>

namespace {
// clang-format off
// The generator state that the page's address fixes, or -1 when it fixes none.
EM_JS(double, PageFixedState, (), { return Module.page.fixedState(); });
// clang-format on
} // namespace

std::uint32_t TimeOfDayState() {
    const double fixed = PageFixedState();
    if (fixed >= 0) return static_cast<std::uint32_t>(fixed);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDaySeed(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                         std::min(static_cast<unsigned>(local.tm_sec), 59u),
                         static_cast<unsigned>(now.tv_nsec / 10'000'000));
}

void SystemInit() {}

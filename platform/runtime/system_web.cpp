// The runtime's system side on a web page: the browser's local time of day, unless the
// page's address fixes the generator state (?state=N), which seeding then gives; the page
// has no standard descriptors to check.
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <emscripten.h>

namespace {
// clang-format off
// The generator state that the page's address fixes, or -1 when it fixes none.
EM_JS(double, PageFixedState, (), { return Module.page.fixedState(); });
// The browser's local time of day: hour, minute, second and hundredths, into `time`.
EM_JS(void, PageTimeOfDay, (unsigned* time), {
    const now = new Date();
    HEAPU32.set([now.getHours(), now.getMinutes(), now.getSeconds(),
                 Math.floor(now.getMilliseconds() / 10)], time >> 2);
});
// clang-format on
} // namespace

std::uint32_t TimeOfDayState() {
    const double fixed = PageFixedState();
    if (fixed >= 0) return static_cast<std::uint32_t>(fixed);
    std::array<unsigned, 4> time{};
    PageTimeOfDay(time.data());
    return TimeOfDaySeed(time[0], time[1], std::min(time[2], 59u), time[3]);
}

void SystemInit() {}

// The local time of day as the runtime's generator state, as Randomize seeds it: bits 0-7
// the minute, 8-15 the hour, 16-23 the hundredths of a second, 24-31 the second. Reads the
// system clock in the local time zone; nothing else.
#pragma once

#include <cstdint>

// The generator state that seeding gives now.
std::uint32_t TimeOfDayState();

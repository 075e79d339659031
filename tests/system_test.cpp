// The runtime's pseudo-random generator, checked against known answers, and its seeding
// from the local time of day.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>

namespace {

TEST(Random, StepsTheStateFromZeroByTheKnownSequence) {
    SetRandSeed(0);
    for (std::uint32_t expected : {0x00000001u, 0x08088406u, 0xDC6DAC1Fu, 0x33DC589Cu}) {
        Random(2);
        EXPECT_EQ(GetRandSeed(), expected);
    }
}

// Six draws from state 0xDEADBEEF for each range; the draw is the high 16 bits of the
// 48-bit product of the new state and n, so large ranges show any lost bit.
TEST(Random, DrawsTheKnownValuesForEachRange) {
    struct Case {
        std::uint16_t n;
        std::array<std::uint16_t, 6> draws;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},
        {1, {0, 0, 0, 0, 0, 0}},
        {2, {0, 0, 1, 1, 1, 1}},
        {3, {1, 0, 1, 1, 2, 2}},
        {10, {3, 1, 5, 5, 9, 8}},
        {255, {94, 44, 150, 145, 236, 211}},
        {256, {95, 45, 151, 146, 237, 212}},
        {1000, {372, 176, 590, 570, 926, 830}},
        {32768, {12199, 5776, 19359, 18702, 30358, 27224}},
        {65535, {24399, 11552, 38717, 37404, 60716, 54447}},
    };
    for (const Case& c : cases) {
        SetRandSeed(0xDEADBEEF);
        std::array<std::uint16_t, 6> got{};
        for (std::uint16_t& draw : got)
            draw = Random(c.n);
        EXPECT_EQ(got, c.draws) << "n = " << c.n;
    }
}

// A million draws over many ranges: every draw lies in 0 .. n-1, and each advanced the
// state by exactly one step.
TEST(Random, EveryDrawLiesInItsRangeAndTakesOneStep) {
    SetRandSeed(0xDEADBEEF);
    for (std::uint16_t n : {1, 2, 3, 10, 255, 256, 1000, 32768, 65534, 65535}) {
        for (int i = 0; i < 100'000; ++i) {
            const std::uint16_t got = Random(n);
            if (got >= n) FAIL() << "n = " << n << ", draw " << i << ": " << got;
        }
    }
    EXPECT_EQ(GetRandSeed(), 0x8D763DAFu) << "the state after 1,000,000 steps";
}

TEST(Random, TwoGivesBothValuesEquallyOften) {
    SetRandSeed(0);
    // From state 0 the first four draws are 0, 0, 1, 0.
    EXPECT_EQ(Random(2), 0);
    EXPECT_EQ(Random(2), 0);
    EXPECT_EQ(Random(2), 1);
    EXPECT_EQ(Random(2), 0);
    int ones = 0;
    for (int i = 0; i < 1 << 20; ++i)
        ones += Random(2);
    EXPECT_NEAR(ones, 1 << 19, 4000);
}

TEST(Randomize, SeedLayoutHoldsTheTimeOfDay) {
    std::uint32_t s = TimeOfDaySeed(13, 7, 42, 56);
    EXPECT_EQ(s & 0xFFFF, 13u * 256 + 7);
    EXPECT_EQ(s >> 16, 42u * 256 + 56);
    EXPECT_EQ(TimeOfDaySeed(0, 0, 0, 0), 0u);
    EXPECT_EQ(TimeOfDaySeed(23, 59, 59, 99), 0x3B63173Bu);
}

// POSIX: the zone comes from TZ (Windows: tests/windows/platform_windows_test.cpp).
#ifndef _WIN32
TEST(Randomize, ReadsTheLocalTimeOfDayToTheHundredth) {
    // A zone 5:30 ahead of UTC, so that local time differs from UTC in hour and minute.
    setenv("TZ", "XST-5:30", 1);
    tzset();
    // Seed between two readings of the clock; a change of second in between is retried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        timespec before{}, after{};
        clock_gettime(CLOCK_REALTIME, &before);
        Randomize();
        clock_gettime(CLOCK_REALTIME, &after);
        if (before.tv_sec != after.tv_sec) continue;
        time_t shifted = before.tv_sec + (5 * 60 + 30) * 60;
        tm local{};
        gmtime_r(&shifted, &local);
        std::uint32_t seed = GetRandSeed();
        EXPECT_EQ(seed & 0xFFFF, static_cast<std::uint32_t>(local.tm_hour * 256 + local.tm_min));
        EXPECT_EQ(seed >> 24, static_cast<std::uint32_t>(local.tm_sec));
        std::uint32_t hundredths = (seed >> 16) & 0xFF;
        EXPECT_GE(hundredths, static_cast<std::uint32_t>(before.tv_nsec / 10'000'000));
        EXPECT_LE(hundredths, static_cast<std::uint32_t>(after.tv_nsec / 10'000'000));
        return;
    }
    FAIL() << "the clock kept changing second";
}
#endif

} // namespace

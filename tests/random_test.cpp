#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(Random, FollowsTheGeneratorStepAndDrawForManyRanges) {
    // The draw is the high 16 bits of the 48-bit product of the new state and n.
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 10u, 255u, 256u, 1000u, 32768u, 65535u}) {
        SetRandSeed(0xDEADBEEF ^ n);
        std::uint64_t state = 0xDEADBEEF ^ n;
        for (int i = 0; i < 1'000'000; ++i) {
            state = (state * 134775813u + 1u) & 0xFFFFFFFFu;
            std::uint64_t product = state * n; // < 2^48
            std::uint16_t expected = static_cast<std::uint16_t>(product >> 32);
            std::uint16_t got = Random(static_cast<std::uint16_t>(n));
            if (got != expected) {
                FAIL() << "n = " << n << ", draw " << i << ": " << got << " != " << expected;
            }
            if (n > 0) {
                ASSERT_LT(got, n);
            }
        }
        EXPECT_EQ(GetRandSeed(), state);
    }
}

TEST(Random, TwoIsTheTopBitAndBothValuesComeEquallyOften) {
    SetRandSeed(0);
    // From state 0 the first four draws are 0, 0, 1, 0.
    EXPECT_EQ(Random(2), 0);
    EXPECT_EQ(Random(2), 0);
    EXPECT_EQ(Random(2), 1);
    EXPECT_EQ(Random(2), 0);
    int ones = 0;
    for (int i = 0; i < 1 << 20; ++i) {
        std::uint32_t before = GetRandSeed();
        int draw = Random(2);
        EXPECT_EQ(static_cast<std::uint32_t>(draw), (before * 134775813u + 1u) >> 31);
        ones += draw;
    }
    EXPECT_NEAR(ones, 1 << 19, 4000);
}

TEST(Randomize, SeedLayoutHoldsTheTimeOfDay) {
    std::uint32_t s = TimeOfDaySeed(13, 7, 42, 56);
    EXPECT_EQ(s & 0xFFFF, 13u * 256 + 7);
    EXPECT_EQ(s >> 16, 42u * 256 + 56);
    EXPECT_EQ(TimeOfDaySeed(0, 0, 0, 0), 0u);
    EXPECT_EQ(TimeOfDaySeed(23, 59, 59, 99), (59u << 24) | (99u << 16) | (23u << 8) | 59u);
}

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

} // namespace

// The demonstration screens that a run of the real demo may show: one for each hundredth
// of a second between its launch and a later moment, since the run seeds its generator
// from the local time of day when it starts.
#pragma once

#include "fixture.h"
#include "fontdemo/demoscreen.h"

#include <chrono>
#include <ctime>
#include <vector>

inline std::vector<screen::Pixels> CandidateScreens(std::chrono::system_clock::time_point from,
                                                    std::chrono::system_clock::time_point until) {
    auto hundredths = [](auto t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() /
               10;
    };
    std::vector<screen::Pixels> screens;
    for (long long t = hundredths(from); t <= hundredths(until); ++t) {
        time_t seconds = static_cast<time_t>(t / 100);
        tm local{};
        localtime_r(&seconds, &local);
        EnterMemoryGraphics();
        SetRandSeed(
            TimeOfDaySeed(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                          static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(t % 100)));
        DrawDemoScreen();
        screens.push_back(ScreenPixels());
    }
    return screens;
}

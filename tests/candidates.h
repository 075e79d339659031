// The demonstration screens that a run of the real demo may show: one for each hundredth
// of a second between its launch and a later moment, since the run seeds its generator
// from the local time of day when it starts. And the checks of a grabbed display picture
// against them.
#pragma once

#include "fixture.h"
#include "fontdemo/demoscreen.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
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

// Where a display shows the 640 x 480 screen: in a picture of `width` x `height` device
// pixels, `zoom` device pixels per screen pixel each way, centred, black around it.
struct Placement {
    int width = 0, height = 0, zoom = 1;
};

// True when `rgb` (the whole picture, R G B bytes row by row) is exactly `screen` in the
// palette's colours, placed as `p` says, and black everywhere else.
inline bool ShowsExactly(const std::vector<std::uint8_t>& rgb, const Placement& p,
                         const screen::Pixels& screen) {
    if (rgb.size() != static_cast<std::size_t>(p.width) * p.height * 3) return false;
    const int left = (p.width - 640 * p.zoom) / 2, top = (p.height - 480 * p.zoom) / 2;
    const screen::Rgb black{0, 0, 0};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* got = &rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
            const int sx = (x - left) / p.zoom, sy = (y - top) / p.zoom;
            const bool inside = x >= left && y >= top && sx < 640 && sy < 480;
            const screen::Rgb want =
                inside ? screen::Palette[screen[static_cast<std::size_t>(sy) * 640 + sx]] : black;
            if (got[0] != want.r || got[1] != want.g || got[2] != want.b) return false;
        }
    }
    return true;
}

// True when some pixel where the title lies (the top 32 rows of the screen) is lit.
inline bool TitleLit(const std::vector<std::uint8_t>& rgb, const Placement& p) {
    if (rgb.size() != static_cast<std::size_t>(p.width) * p.height * 3) return false;
    const int top = (p.height - 480 * p.zoom) / 2;
    const auto from = rgb.begin() + static_cast<std::ptrdiff_t>(top) * p.width * 3;
    const auto to = from + static_cast<std::ptrdiff_t>(32) * p.zoom * p.width * 3;
    for (auto it = from; it != to; ++it)
        if (*it != 0) return true;
    return false;
}

// Expects the picture `rgb` to show exactly one candidate screen of a run launched at
// `launched` and seen at `seen` (its own). Otherwise writes the picture into the working
// folder, as a PPM file named after the test, and says how close the nearest candidate came.
inline void ExpectShowsItsOwnScreen(const std::vector<std::uint8_t>& rgb, const Placement& p,
                                    std::chrono::system_clock::time_point launched,
                                    std::chrono::system_clock::time_point seen) {
    const std::vector<screen::Pixels> candidates = CandidateScreens(launched, seen);
    int matches = 0;
    for (const screen::Pixels& candidate : candidates)
        matches += ShowsExactly(rgb, p, candidate);
    if (matches == 1) return;
    std::string detail;
    if (rgb.size() != static_cast<std::size_t>(p.width) * p.height * 3) {
        detail = "a picture of " + std::to_string(rgb.size()) + " bytes";
    } else {
        // The nearest candidate: the fewest screen pixels that differ.
        long best = -1;
        for (const screen::Pixels& candidate : candidates) {
            long differ = 0;
            const int left = (p.width - 640 * p.zoom) / 2, top = (p.height - 480 * p.zoom) / 2;
            for (int i = 0; i < 640 * 480; ++i) {
                const int x = left + (i % 640) * p.zoom, y = top + (i / 640) * p.zoom;
                const std::uint8_t* got = &rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
                const screen::Rgb want = screen::Palette[candidate[static_cast<std::size_t>(i)]];
                differ += got[0] != want.r || got[1] != want.g || got[2] != want.b;
            }
            if (best < 0 || differ < best) best = differ;
        }
        detail = "the nearest candidate differs in " + std::to_string(best) + " screen pixels";
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name() + ".ppm";
        std::replace(name.begin(), name.end(), '/', '-');
        std::ofstream out(name, std::ios::binary);
        out << "P6\n" << p.width << " " << p.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()),
                  static_cast<std::streamsize>(rgb.size()));
        detail += "; the picture is in " + std::filesystem::absolute(name).string();
    }
    ADD_FAILURE() << "the picture shows " << matches << " of " << candidates.size()
                  << " candidate screens, not exactly one: " << detail;
}

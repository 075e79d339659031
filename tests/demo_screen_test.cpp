#include "demoscreen.h"
#include "fixture.h"
#include "hatchfont.h"
#include "pngimage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

struct Request {
    std::string_view text;
    std::int16_t x, y;
    std::uint16_t color;
    std::int16_t spacing;
    int firstRow, lastRow; // pixel rows with strokes
};

// The eight draw requests, in order, with the rows their strokes occupy.
const Request Requests[] = {
    {"VELDIX06", 0, 0, 15, 2, 0, 30},
    {"by Quolm Vantrisk - Yarrow Gleam", 0, 45, 15, 2, 45, 83},
    {"updated oct. 1996", 0, 90, 15, 0, 90, 128},
    {"abcdefghijklmnopqrstuvwxyz", 0, 180, 15, 0, 180, 218},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 225, 15, 0, 225, 259},
    {"0123456789!?.,:;+-=*()$&%", 0, 270, 15, 0, 266, 308},
    {"Press a key...", 2, 361, 4, 2, 361, 399},
    {"Press a key...", 0, 360, 12, 2, 360, 398},
};

std::vector<calltrace::Call> TraceOf(std::uint32_t state, void (*draw)()) {
    SetRandSeed(state);
    calltrace::Start();
    draw();
    return calltrace::Stop();
}

using DemoScreen = MemoryGraphics;

TEST_F(DemoScreen, IsTheEightDrawRequestsInOrder) {
    for (std::uint32_t state : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        auto demo = TraceOf(state, DrawDemoScreen);
        auto requests = TraceOf(state, [] {
            for (const Request& r : Requests)
                HatchText(r.text, r.x, r.y, r.color, r.spacing);
        });
        EXPECT_EQ(demo, requests) << "state " << state;
    }
}

// Layout that holds for any generator state, checked one request at a time.
TEST_F(DemoScreen, LayoutHoldsForAnyGeneratorState) {
    std::mt19937 rng(2026);
    std::vector<std::uint32_t> states = {0u, 0xFFFFFFFFu, TimeOfDaySeed(13, 7, 42, 56)};
    for (int i = 0; i < 60; ++i)
        states.push_back(static_cast<std::uint32_t>(rng()));
    for (std::uint32_t state : states) {
        SetRandSeed(state);
        std::vector<std::vector<std::array<int, 4>>> strokes;
        for (const Request& r : Requests) {
            calltrace::Start();
            HatchText(r.text, r.x, r.y, r.color, r.spacing);
            strokes.push_back(LinesOf(calltrace::Stop()));
        }
        for (std::size_t k = 0; k < strokes.size(); ++k) {
            const Request& r = Requests[k];
            int low = 1 << 20, high = -1, right = -1;
            for (auto& l : strokes[k]) {
                low = std::min(low, l[1]);
                high = std::max(high, l[1]);
                right = std::max(right, l[2]);
                EXPECT_EQ((l[1] - r.y) % 2, 0) << "rows share the parity of Y";
                EXPECT_GE(l[0], 0);
            }
            EXPECT_EQ(low, r.firstRow) << r.text << " state " << state;
            EXPECT_EQ(high, r.lastRow) << r.text << " state " << state;
            EXPECT_LE(right, 639) << "nothing is clipped";
            if (k == 1) {
                EXPECT_LE(right, 636) << "the credit line ends at x = 636 at most";
            }
        }
        // Prompt (even rows) and shadow (odd rows) share no pixel: drawing the prompt over
        // the shadow leaves every shadow pixel red.
        screen::Pixels canvas{};
        for (auto& l : strokes[6])
            screen::DrawLine(canvas, l[0], l[1], l[2], l[3], 4);
        for (auto& l : strokes[7])
            screen::DrawLine(canvas, l[0], l[1], l[2], l[3], 12);
        for (auto& l : strokes[6])
            for (int x = l[0]; x <= l[2]; ++x)
                ASSERT_EQ(canvas[static_cast<std::size_t>(l[1]) * 640 + x], 4);
    }
}

TEST_F(DemoScreen, LeavesRowsBelow400Blank) {
    for (std::uint32_t state : {0u, 12345u, 0xFFFFFFFFu}) {
        EnterMemoryGraphics();
        SetRandSeed(state);
        DrawDemoScreen();
        const auto& p = ScreenPixels();
        EXPECT_TRUE(std::all_of(p.begin() + 400 * 640, p.end(), [](auto v) { return v == 0; }));
        EXPECT_TRUE(std::any_of(p.begin() + 399 * 640, p.begin() + 400 * 640, [](auto v) {
            return v == 4;
        })) << "the shadow's lowest strokes lie on row 399";
    }
}

// Compares `actual` with the PNG at `expectedPath`; on a mismatch writes the actual image
// and a diff (mismatching pixels in magenta over a dimmed expected image) next to the
// build's test output and fails with their paths.
void ExpectMatchesGolden(const screen::Pixels& actual, const std::string& expectedPath,
                         const std::string& name) {
    pngimage::RgbImage expected;
    std::string error;
    ASSERT_TRUE(pngimage::ReadRgb(expectedPath, expected, error)) << expectedPath << ": " << error;
    pngimage::RgbImage got = pngimage::ScreenToRgb(actual);
    ASSERT_EQ(expected.width, got.width);
    ASSERT_EQ(expected.height, got.height);
    int mismatches = 0, firstX = -1, firstY = -1;
    pngimage::RgbImage diff = expected;
    for (std::size_t i = 0; i < got.rgb.size(); i += 3) {
        bool same =
            std::equal(got.rgb.begin() + i, got.rgb.begin() + i + 3, expected.rgb.begin() + i);
        for (int c = 0; c < 3; ++c)
            diff.rgb[i + c] = static_cast<std::uint8_t>(diff.rgb[i + c] / 4);
        if (!same) {
            if (mismatches++ == 0) {
                firstX = static_cast<int>(i / 3 % 640);
                firstY = static_cast<int>(i / 3 / 640);
            }
            diff.rgb[i] = 255;
            diff.rgb[i + 1] = 0;
            diff.rgb[i + 2] = 255;
        }
    }
    if (mismatches == 0) return;
    std::filesystem::create_directories(GOLDEN_OUTPUT_DIR);
    std::string actualPath = std::string(GOLDEN_OUTPUT_DIR) + "/" + name + ".actual.png";
    std::string diffPath = std::string(GOLDEN_OUTPUT_DIR) + "/" + name + ".diff.png";
    pngimage::WriteRgb(actualPath, got, error);
    pngimage::WriteRgb(diffPath, diff, error);
    ADD_FAILURE() << name << ": " << mismatches << " pixels differ from " << expectedPath
                  << ", the first at (" << firstX << ", " << firstY << ")\n  actual: " << actualPath
                  << "\n  diff:   " << diffPath
                  << "\n  if the change is intended, update the expected image with\n    "
                  << GOLDEN_UPDATE_COMMAND;
}

TEST_F(DemoScreen, MatchesTheGoldenImageFromStateZero) {
    SetRandSeed(0);
    DrawDemoScreen();
    ExpectMatchesGolden(ScreenPixels(), std::string(GOLDEN_DIR) + "/demo-state0.png",
                        "demo-state0");
}

} // namespace

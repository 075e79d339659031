// The demonstration screen's layout, for any generator state: where each line's strokes
// lie, that nothing is clipped, and that the prompt never covers its shadow. The picture
// itself, from state 0, is a golden image (golden_test.cpp).
#include "fontdemo/demoscreen.h"
#include "fixture.h"
#include "fontdemo/hatchdraw.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

// A text line of the screen: the colour it is drawn in and the pixel rows its strokes
// occupy, first to last; every stroke lies on a row of the first row's parity.
struct Band {
    const char* what;
    int color, firstRow, lastRow;
};

const Band Bands[] = {
    {"title", 15, 0, 30},           {"credit line", 15, 45, 83},
    {"update note", 15, 90, 128},   {"lowercase set", 15, 180, 218},
    {"capital set", 15, 225, 259},  {"digits and signs", 15, 266, 308},
    {"prompt shadow", 4, 361, 399}, {"prompt", 12, 360, 398},
};

using DemoScreen = MemoryGraphics;

TEST_F(DemoScreen, LayoutHoldsForAnyGeneratorState) {
    std::mt19937 rng(2026);
    std::vector<std::uint32_t> states = {0u, 0xFFFFFFFFu, TimeOfDaySeed(13, 7, 42, 56)};
    for (int i = 0; i < 60; ++i)
        states.push_back(static_cast<std::uint32_t>(rng()));
    for (std::uint32_t state : states) {
        EnterMemoryGraphics();
        SetRandSeed(state);
        calltrace::Start();
        DrawDemoScreen();
        const auto calls = calltrace::Stop();
        // Each stroke, with the colour selected before it, falls into its line's band.
        int low[std::size(Bands)], high[std::size(Bands)];
        std::fill(std::begin(low), std::end(low), 1 << 20);
        std::fill(std::begin(high), std::end(high), -1);
        int color = -1;
        for (const calltrace::Call& c : calls) {
            if (c.op == calltrace::Op::SetColor) color = c.a;
            if (c.op != calltrace::Op::Line) continue;
            const int row = c.b;
            const auto band = std::find_if(std::begin(Bands), std::end(Bands), [&](const Band& b) {
                return b.color == color && row >= b.firstRow && row <= b.lastRow;
            });
            ASSERT_NE(band, std::end(Bands))
                << "colour " << color << ", row " << row << ", state " << state;
            const auto k = static_cast<std::size_t>(band - std::begin(Bands));
            low[k] = std::min(low[k], row);
            high[k] = std::max(high[k], row);
            EXPECT_EQ((row - band->firstRow) % 2, 0) << band->what << " row " << row;
            EXPECT_GE(c.a, 0) << band->what << ": nothing is clipped";
            EXPECT_LE(c.c, band == std::begin(Bands) + 1 ? 636 : 639)
                << band->what << ": nothing is clipped; the credit line ends at x = 636";
        }
        for (std::size_t k = 0; k < std::size(Bands); ++k) {
            EXPECT_EQ(low[k], Bands[k].firstRow) << Bands[k].what << " state " << state;
            EXPECT_EQ(high[k], Bands[k].lastRow) << Bands[k].what << " state " << state;
        }
        // The prompt, drawn last, leaves every pixel of the shadow's strokes red.
        color = -1;
        for (const calltrace::Call& c : calls) {
            if (c.op == calltrace::Op::SetColor) color = c.a;
            if (c.op != calltrace::Op::Line || color != 4) continue;
            for (int x = c.a; x <= c.c; ++x)
                ASSERT_EQ(Pixel(x, c.b), 4) << "shadow pixel (" << x << ", " << c.b << ")";
        }
        const auto& p = ScreenPixels();
        EXPECT_TRUE(std::all_of(p.begin() + 400 * 640, p.end(), [](auto v) { return v == 0; }))
            << "rows 400-479 stay blank, state " << state;
    }
}

} // namespace

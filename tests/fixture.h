// Test helpers: graphics active on the memory-only display, with a blank screen.
#pragma once

#include "calltrace.h"
#include "platform/graph.h"
#include "platform/graphhooks.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <vector>

// The console's line end as a death test sees it: GoogleTest reads a dying child's output
// as text on Windows, where the console's CR LF arrives as LF.
#ifdef _WIN32
#define CONSOLE_LINE_END "\n"
#else
#define CONSOLE_LINE_END "\r\n"
#endif

// Enters graphics mode on the memory-only display; the screen is blank afterwards.
inline void EnterMemoryGraphics() {
    UseMemoryDisplay(true);
    CloseGraph();
    RegisterBGIdriver(EgaVgaDriver);
    std::int16_t driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    ASSERT_TRUE(GraphActive());
}

class MemoryGraphics : public ::testing::Test {
  protected:
    void SetUp() override {
        EnterMemoryGraphics();
        SetRandSeed(0);
    }
    void TearDown() override { calltrace::Stop(); }
};

// The Line calls of a trace, as {x1, y1, x2, y2}.
inline std::vector<std::array<int, 4>> LinesOf(const std::vector<calltrace::Call>& calls) {
    std::vector<std::array<int, 4>> lines;
    for (const auto& c : calls)
        if (c.op == calltrace::Op::Line) lines.push_back({c.a, c.b, c.c, c.d});
    return lines;
}

inline int CountOf(const std::vector<calltrace::Call>& calls, calltrace::Op op) {
    int n = 0;
    for (const auto& c : calls)
        n += c.op == op;
    return n;
}

inline int Pixel(int x, int y) { return ScreenPixels()[static_cast<std::size_t>(y) * 640 + x]; }

// The line drawing of the in-memory screen, on its own: no graphics mode, no display.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Points = std::set<std::pair<int, int>>;

Points Drawn(const screen::Pixels& p) {
    Points points;
    for (int y = 0; y < screen::Height; ++y)
        for (int x = 0; x < screen::Width; ++x)
            if (p[static_cast<std::size_t>(y) * screen::Width + x] != 0) points.insert({x, y});
    return points;
}

Points Line(int x1, int y1, int x2, int y2) {
    static screen::Pixels p;
    p.fill(0);
    screen::DrawLine(p, x1, y1, x2, y2, 15);
    return Drawn(p);
}

struct Case {
    const char* what;
    int x1, y1, x2, y2;
    Points expected;
};

TEST(DrawLine, TinyCasesAtEveryEdge) {
    const Case cases[] = {
        {"single pixel at top left", 0, 0, 0, 0, {{0, 0}}},
        {"single pixel at bottom right", 639, 479, 639, 479, {{639, 479}}},
        {"both ends included", 3, 4, 5, 4, {{3, 4}, {4, 4}, {5, 4}}},
        {"right to left is the same", 5, 4, 3, 4, {{3, 4}, {4, 4}, {5, 4}}},
        {"crosses the left edge", -2, 7, 1, 7, {{0, 7}, {1, 7}}},
        {"crosses the right edge", 638, 7, 641, 7, {{638, 7}, {639, 7}}},
        {"crosses the top edge", 9, -3, 9, 1, {{9, 0}, {9, 1}}},
        {"crosses the bottom edge", 9, 478, 9, 482, {{9, 478}, {9, 479}}},
        {"just left of the screen", -1, 0, -1, 479, {}},
        {"just right of the screen", 640, 0, 640, 479, {}},
        {"just above the screen", 0, -1, 639, -1, {}},
        {"just below the screen", 0, 480, 639, 480, {}},
        {"diagonal through the corner", -1, -1, 1, 1, {{0, 0}, {1, 1}}},
        {"diagonal off the corner", 641, 478, 639, 480, {}},
        {"steep, rounding halves up", 0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},
        {"shallow, rounding halves up", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {"row far to both sides", -32768, 100, 32767, 100,
         [] {
             Points p;
             for (int x = 0; x < 640; ++x)
                 p.insert({x, 100});
             return p;
         }()},
        {"far corners, through the screen", -32768, -32768, 32767, 32767,
         [] {
             Points p;
             for (int i = 0; i < 480; ++i)
                 p.insert({i, i});
             return p;
         }()},
        {"far away", 30000, -30000, 32767, -32768, {}},
        {"from the corner far out", 639, 0, 32767, -32768, {{639, 0}}},
        {"far anti-diagonal, one row past the corner", 32767, -32768, -32768, 32767, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Line(c.x1, c.y1, c.x2, c.y2), c.expected) << c.what;
}

TEST(DrawLine, OverwritesInTheLowFourBitsOfTheColour) {
    screen::Pixels p;
    p.fill(3);
    screen::DrawLine(p, 0, 0, 2, 0, 0x1C);
    EXPECT_EQ(p[0], 12);
    EXPECT_EQ(p[2], 12);
    EXPECT_EQ(p[3], 3);
}

// Clipping keeps exactly the on-screen pixels of the whole line: a line shifted by any
// offset draws the shifted pixels of the original that stay on the screen, and the same
// pixels whichever end comes first.
TEST(DrawLine, ClippingKeepsExactlyTheOnScreenPixelsOfTheWholeLine) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> inside(0, 200), offset(-700, 700), far(-32768, 32767);
    for (int i = 0; i < 400; ++i) {
        int x1 = inside(rng), y1 = inside(rng), x2 = inside(rng), y2 = inside(rng);
        int dx = offset(rng), dy = offset(rng);
        if (i % 4 == 0) { // ends far out, still through the middle of the screen
            x1 = far(rng);
            y1 = far(rng);
            x2 = 2 * 320 - x1;
            y2 = 2 * 240 - y1;
            dx = dy = 0;
        }
        Points original = Line(x1, y1, x2, y2);
        Points shifted = Line(x1 + dx, y1 + dy, x2 + dx, y2 + dy);
        Points expected;
        for (auto [x, y] : original)
            if (x + dx >= 0 && x + dx < 640 && y + dy >= 0 && y + dy < 480)
                expected.insert({x + dx, y + dy});
        if (dx == 0 && dy == 0) {
            EXPECT_FALSE(original.empty());
            EXPECT_TRUE(original.count({320, 240})) << x1 << "," << y1;
        } else {
            EXPECT_EQ(shifted, expected) << x1 << "," << y1 << " " << x2 << "," << y2;
        }
        EXPECT_EQ(Line(x2 + dx, y2 + dy, x1 + dx, y1 + dy), shifted) << "reversed";
    }
}

// A line on the screen is one pixel for each step along its major axis, each step moves
// the other coordinate by at most one pixel, and every pixel lies within half a pixel of
// the ideal line; both ends are drawn.
TEST(DrawLine, IsConnectedOnePixelThickAndStraight) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 479);
    for (int i = 0; i < 200; ++i) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        const Points p = Line(x1, y1, x2, y2);
        const bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
        const int a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
        const int a2 = xMajor ? x2 : y2, b2 = xMajor ? y2 : x2;
        const int span = a2 - a1, rise = b2 - b1;
        std::map<int, std::vector<int>> byStep; // major coordinate -> minor coordinates
        for (auto [x, y] : p)
            byStep[xMajor ? x : y].push_back(xMajor ? y : x);
        ASSERT_EQ(byStep.size(), static_cast<std::size_t>(std::abs(span) + 1))
            << x1 << "," << y1 << " " << x2 << "," << y2 << ": a pixel for every step";
        int previous = b1;
        for (int a = a1;; a += span >= 0 ? 1 : -1) {
            const std::vector<int>& bs = byStep[a];
            ASSERT_EQ(bs.size(), 1u) << "one pixel thick at " << a << ", line " << x1 << "," << y1
                                     << " " << x2 << "," << y2;
            const int b = bs[0];
            EXPECT_LE(std::abs(b - previous), 1) << "connected at " << a;
            // |b - ideal| <= 1/2, with ideal = b1 + (a - a1) * rise / span.
            if (span != 0) {
                EXPECT_LE(std::abs(2 * ((b - b1) * span - (a - a1) * rise)), std::abs(span))
                    << "straight at " << a << ", line " << x1 << "," << y1 << " " << x2 << ","
                    << y2;
            }
            previous = b;
            if (a == a2) break;
        }
        EXPECT_TRUE(p.count({x1, y1}) && p.count({x2, y2}));
    }
}

} // namespace

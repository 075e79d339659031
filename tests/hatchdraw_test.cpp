// HatchText: the calls it makes and in which order, where its strokes land, what it
// leaves unchanged, and how it clips.
#include "fixture.h"
#include "fontdemo/hatchdraw.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

using calltrace::Op;
using Lines = std::vector<std::array<int, 4>>;

using HatchTextTest = MemoryGraphics;

TEST_F(HatchTextTest, HyphenFromStateZeroMakesTheTenListedStrokes) {
    calltrace::Start();
    HatchText("-", 0, 0, 15, 0);
    auto calls = calltrace::Stop();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), (calltrace::Call{Op::SetColor, 15}));
    EXPECT_EQ(CountOf(calls, Op::SetColor), 1);
    const Lines expected = {{0, 18, 3, 18},   {1, 16, 3, 16},  {3, 18, 7, 18},  {3, 16, 6, 16},
                            {6, 18, 9, 18},   {6, 16, 9, 16},  {9, 18, 13, 18}, {9, 16, 12, 16},
                            {13, 18, 15, 18}, {13, 16, 15, 16}};
    EXPECT_EQ(LinesOf(calls), expected);
    EXPECT_EQ(CountOf(calls, Op::Random), 20);
    EXPECT_EQ(GetRandSeed(), 0x53F2ED8Cu) << "the state 20 steps after 0";
    // Unbroken lines: row 18 from x = 0 and row 16 from x = 1, both to x = 15.
    for (int x = 0; x <= 16; ++x) {
        EXPECT_EQ(Pixel(x, 18), x <= 15 ? 15 : 0) << x;
        EXPECT_EQ(Pixel(x, 16), x >= 1 && x <= 15 ? 15 : 0) << x;
    }
}

TEST_F(HatchTextTest, ThirteenthCellLandsOnColumnTwoRowTwo) {
    // "i" lights its 13th cell first; with X = 100 and Y = 50 its strokes lie on rows 80
    // and 78, and from state 0 the draws 0, 0, 1, 0 give 106-109 and 107-109.
    calltrace::Start();
    HatchText("i", 100, 50, 15, 0);
    Lines lines = LinesOf(calltrace::Stop());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::array<int, 4>{106, 80, 109, 80}));
    EXPECT_EQ(lines[1], (std::array<int, 4>{107, 78, 109, 78}));
}

TEST_F(HatchTextTest, EveryEntryCallsSetColorOnceAndTwoLinesAndFourDrawsPerLitCell) {
    for (int c = 0; c < 256; ++c) {
        std::string_view glyph = hatchfont::GetGlyph(static_cast<unsigned char>(c));
        int lit = static_cast<int>(std::count(glyph.begin(), glyph.end(), '1'));
        std::string text(1, static_cast<char>(c));
        calltrace::Start();
        HatchText(text, 300, 200, 7, 0);
        auto calls = calltrace::Stop();
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(1 + 6 * lit)) << "byte " << c;
        EXPECT_EQ(calls[0].op, Op::SetColor);
        // Per lit cell: Random, Random, Line, Random, Random, Line; strokes run left to right.
        for (std::size_t i = 1; i < calls.size(); i += 3) {
            EXPECT_EQ(calls[i].op, Op::Random);
            EXPECT_EQ(calls[i].a, 2);
            EXPECT_EQ(calls[i + 1].op, Op::Random);
            ASSERT_EQ(calls[i + 2].op, Op::Line);
            EXPECT_EQ(calls[i + 2].b, calls[i + 2].d);
            EXPECT_LT(calls[i + 2].a, calls[i + 2].c);
        }
    }
}

TEST_F(HatchTextTest, EmptyTextCallsNothingAndChangesNothing) {
    SetRandSeed(12345);
    SetColor(9);
    calltrace::Start();
    HatchText("", 10, 10, 3, 0);
    EXPECT_TRUE(calltrace::Stop().empty());
    EXPECT_EQ(GetRandSeed(), 12345u);
    EXPECT_EQ(GetColor(), 9);
}

// The Line calls that `draw` makes from generator state 777.
template <typename Draw>
Lines LinesFromState777(Draw draw) {
    SetRandSeed(777);
    calltrace::Start();
    draw();
    return LinesOf(calltrace::Stop());
}

TEST_F(HatchTextTest, SpaceAndUnlistedCharactersOnlySelectTheColourAndAdvance) {
    for (std::string_view blank : {" ", "#"}) {
        SetRandSeed(777);
        calltrace::Start();
        HatchText(std::string(blank) + "-", 0, 0, 15, 5);
        auto calls = calltrace::Stop();
        ASSERT_EQ(CountOf(calls, Op::SetColor), 2);
        EXPECT_EQ(calls[1].op, Op::SetColor) << "nothing between the two colour selections";
        // The hyphen stands at pen x 0 + 18 + 5, as if drawn there alone.
        EXPECT_EQ(LinesOf(calls), LinesFromState777([] { HatchText("-", 23, 0, 15, 5); }));
    }
}

TEST_F(HatchTextTest, SpacingMinusEighteenDrawsEveryCharacterAtTheSamePen) {
    Lines stacked = LinesFromState777([] { HatchText("-b", 40, 0, 15, -18); });
    Lines apart = LinesFromState777([] {
        HatchText("-", 40, 0, 15, 0);
        HatchText("b", 40, 0, 15, 0);
    });
    EXPECT_EQ(stacked, apart);
    Lines spaced = LinesFromState777([] { HatchText("-b", 40, 0, 15, 0); });
    Lines second = LinesFromState777([] {
        HatchText("-", 40, 0, 15, 0);
        HatchText("b", 58, 0, 15, 0);
    });
    EXPECT_EQ(spaced, second) << "Spacing 0: pens 18 apart";
}

TEST_F(HatchTextTest, OpenParenthesisAtTopEdgeIsClippedOnlyAboveTheScreen) {
    calltrace::Start();
    HatchText("(", 0, 0, 15, 0);
    auto calls = calltrace::Stop();
    Lines lines = LinesOf(calls);
    bool above = false;
    for (auto& l : lines)
        above |= l[1] == -2 || l[1] == -4;
    EXPECT_TRUE(above) << "row 10 is still drawn, on rows -2 and -4";
    // Every stroke on the screen landed; rows 0..38 hold the rest.
    for (auto& l : lines) {
        if (l[1] < 0) continue;
        for (int x = l[0]; x <= l[2]; ++x)
            EXPECT_EQ(Pixel(x, l[1]), 15);
    }
}

TEST_F(HatchTextTest, ColourTakesOnlyItsLowFourBits) {
    const std::pair<std::uint16_t, int> cases[] = {{31, 15}, {16, 0}, {0x8004, 4}, {0xFFFF, 15}};
    for (auto [color, drawn] : cases) {
        SetRandSeed(0);
        HatchText("-", 0, 0, 7, 0); // under it, so that colour 0 shows as erasing
        SetRandSeed(0);
        HatchText("-", 0, 0, color, 0);
        EXPECT_EQ(Pixel(5, 18), drawn) << "colour " << color;
        EXPECT_EQ(Pixel(5, 16), drawn) << "colour " << color;
        EXPECT_EQ(GetColor(), drawn) << "colour " << color;
    }
}

TEST_F(HatchTextTest, TextPastTheRightEdgeIsClippedButStillDraws) {
    calltrace::Start();
    HatchText("---", 620, 0, 15, 0); // the second and third lie beyond x = 639
    auto calls = calltrace::Stop();
    EXPECT_EQ(CountOf(calls, Op::Random), 60);
    EXPECT_EQ(Pixel(635, 18), 15);
    EXPECT_EQ(Pixel(639, 18), 15); // the second hyphen's start, pen x 638
}

TEST_F(HatchTextTest, PositionsPastTheSigned16BitRangeStayOffTheScreen) {
    // A hyphen at pen x 32766: its strokes' right ends lie past 32767. Wrapped round, a
    // stroke would run from 32766 back to -32767 and cross the whole screen.
    HatchText("-", 32766, 0, 15, 0);
    // A long advance: the third character's pen, 65534, would wrap round to x = -2.
    HatchText("---", 0, 100, 15, 32767 - 18);
    const auto& p = ScreenPixels();
    int lit = static_cast<int>(std::count_if(p.begin(), p.end(), [](auto v) { return v != 0; }));
    EXPECT_EQ(lit, 16 + 15) << "only the first hyphen of the second text is on the screen";
    EXPECT_EQ(Pixel(320, 18), 0);
}

TEST(HatchTextInactive, FirstColourSelectionEndsTheProgramWithTheGraphicsError) {
    // Console output goes to the standard output when there is no terminal; send it to
    // the standard error, where the death test reads it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            CloseGraph();
            HatchText("", 0, 0, 15, 0); // an empty text calls nothing and returns
            std::fputs("after empty\n", stderr);
            std::fflush(stderr); // where stderr is buffered (Windows), before the error
            HatchText("a", 0, 0, 15, 0);
        },
        ::testing::ExitedWithCode(1),
        "after empty\nBGI Error: Graphics not initialized \\(use InitGraph\\)" CONSOLE_LINE_END);
}

} // namespace

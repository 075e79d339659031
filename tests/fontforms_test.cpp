// The font file's forms and box (tools/font/fontforms.h): the forms' generator states lie
// where the generator's own sequence puts them, the four forms are four (over all glyphs
// every pair of forms differs in about as many pixels as every other pair, and no glyph has
// two forms alike), and the box is drawn in the font's strokes within the font's line.
#include "fontforms.h"
#include "hatchfont/hatchfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <vector>

namespace {

TEST(FormStates, AreTheStatesThatSteppingFromZeroReaches) {
    std::uint32_t state = 0;
    for (std::uint64_t steps = 0; steps <= 5000; ++steps) {
        ASSERT_EQ(fontforms::StateAfter(steps), state) << steps << " steps";
        state = hatchfont::NextState(state);
    }
    EXPECT_EQ(fontforms::StateAfter(std::uint64_t{1} << 32), 0u) << "the period is 2^32";
    EXPECT_EQ(fontforms::StateAfter((std::uint64_t{1} << 32) + 7), fontforms::StateAfter(7));
}

constexpr int Width = hatchfont::Advance, Height = 48, Top = 4; // room for row 10 above the grid

// The pixels of glyph `key` in form `form`.
std::vector<std::uint8_t> FormPixels(char key, std::size_t form) {
    std::vector<std::uint8_t> pixels(Width * Height, 0);
    hatchfont::DrawText({pixels.data(), Width, Height, Width}, std::string_view(&key, 1), 0, Top, 1,
                        0, fontforms::FormStates[form]);
    return pixels;
}

TEST(FormStates, GiveFourFormsEachPairAsFarApartAsTheOthers) {
    constexpr std::size_t Forms = fontforms::FormStates.size();
    std::array<std::array<long, Forms>, Forms> differing{};
    for (const hatchfont::GlyphEntry& entry : hatchfont::GlyphTable) {
        std::array<std::vector<std::uint8_t>, Forms> forms;
        for (std::size_t f = 0; f < Forms; ++f)
            forms[f] = FormPixels(entry.key, f);
        const bool lit = std::count(entry.cells.begin(), entry.cells.end(), '1') != 0;
        for (std::size_t a = 0; a < Forms; ++a)
            for (std::size_t b = a + 1; b < Forms; ++b) {
                long here = 0;
                for (std::size_t i = 0; i < forms[a].size(); ++i)
                    here += forms[a][i] != forms[b][i];
                if (lit) {
                    EXPECT_NE(here, 0) << "'" << entry.key << "': forms " << a << " and " << b;
                }
                differing[a][b] += here;
            }
    }
    long least = differing[0][1], most = differing[0][1];
    for (std::size_t a = 0; a < Forms; ++a)
        for (std::size_t b = a + 1; b < Forms; ++b) {
            least = std::min(least, differing[a][b]);
            most = std::max(most, differing[a][b]);
            std::cout << "forms " << a << " and " << b << ": " << differing[a][b]
                      << " pixels differ\n";
        }
    EXPECT_GT(least, 0);
    EXPECT_LE(most * 2, least * 3)
        << "the pairs differ in " << least << " to " << most << " pixels: more than 1.5 times";
}

// The box lies on the ten-row grid's pixels and the row above it, no wider than a glyph's
// strokes, and differs from every glyph of the table in its first form.
TEST(MissingBox, IsInTheFontsStrokesAndNoGlyphOfTheTable) {
    std::vector<std::uint8_t> box(Width * Height, 0);
    int strokes = 0;
    fontforms::ForEachMissingBoxStroke(fontforms::FormStates[0], [&](hatchfont::Stroke s) {
        ++strokes;
        ASSERT_GE(s.left, 0);
        ASSERT_LE(s.right, 16);
        ASSERT_GE(s.row, -4);
        ASSERT_LE(s.row, hatchfont::GridBottom);
        ASSERT_EQ(s.row % 2, 0) << "strokes on the rows of the hatching";
        ASSERT_GE(s.right - s.left, 2);
        ASSERT_LE(s.right - s.left, 4);
        for (auto x = s.left; x <= s.right; ++x)
            box[static_cast<std::size_t>(Top + s.row) * Width + x] = 1;
    });
    EXPECT_EQ(strokes, 2 * (2 * 5 + 2 * 9)) << "two strokes for each cell of the box's edge";
    for (const hatchfont::GlyphEntry& entry : hatchfont::GlyphTable)
        EXPECT_NE(FormPixels(entry.key, 0), box) << "'" << entry.key << "'";
}

} // namespace

// What the font and the demonstration screen draw, compared pixel for pixel with the
// expected images in tests/golden/, one named case each. Run with --update to record
// every expected image anew from what the code draws now (the update_golden target).
#include "fontdemo/demoscreen.h"
#include "fixture.h"
#include "golden.h"
#include "fontdemo/hatchdraw.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

bool updating = false;

// The whole table, 16 glyphs a line, 40 pixels apart, in lookup order.
void DrawGlyphSheet() {
    constexpr int PerLine = 16;
    for (int first = 0; first < GlyphCount; first += PerLine) {
        std::string keys;
        for (int i = first; i < first + PerLine && i < GlyphCount; ++i)
            keys += GlyphTable[static_cast<std::size_t>(i)].key;
        HatchText(keys, 4, static_cast<std::int16_t>(20 + 60 * (first / PerLine)), 15, 22);
    }
}

// Texts that cross the left edge by 1 pixel, by part of a glyph and by whole glyphs.
void DrawClipLeft() {
    HatchText("ABCDEFGH", -45, 60, 15, 0);
    HatchText("abcdefgh", -1, 160, 12, 0);
    HatchText("(&$)", -16, 260, 4, 2);
    HatchText("gjpqy", -8, 360, 15, 0);
}

void DrawClipRight() {
    HatchText("ABCDEFGH", 560, 60, 15, 0);
    HatchText("---", 620, 160, 12, 0);
    HatchText("(&$)", 624, 260, 4, 2);
    HatchText("gjpqy", 639, 360, 15, 0);
}

// "(" and "$" lose their top cell row (rows -2 and -4); the others lose more.
void DrawClipTop() {
    HatchText("()$", 0, 0, 15, 0);
    HatchText("ABCDEFGH", 100, -20, 12, 0);
    HatchText("gjpqy", 300, -37, 4, 0);
    HatchText("Press a key...", 380, -38, 15, 2);
}

void DrawClipBottom() {
    HatchText("gjpqy$", 0, 445, 15, 0);
    HatchText("ABCDEFGH", 200, 460, 12, 0);
    HatchText("Press a key...", 360, 478, 4, 2);
    HatchText("VELDIX06", 400, 479, 15, 0);
}

// Every character at the same pen x, each on top of the one before.
void DrawSpacingMinus18() {
    HatchText("ABCDEFGHIJ", 100, 100, 15, -18);
    HatchText("oc", 300, 100, 12, -18);
    HatchText("Press a key...", 400, 300, 4, -18);
}

// "MW" drawn in white, then drawn again with the same jitter in each colour number: only
// the low four bits take effect, so 16 and 32 erase it like 0, and 31 draws white.
void DrawColourBits() {
    constexpr std::uint16_t Colours[] = {0,  1,  2,      3,      4,      5,      6,      7,  8,  9,
                                         10, 11, 12,     13,     14,     15,     16,     17, 18, 19,
                                         20, 21, 22,     23,     24,     25,     26,     27, 28, 29,
                                         30, 31, 0x00F0, 0x0F0F, 0x8004, 0xFFF0, 0xFFFF, 32};
    for (std::size_t i = 0; i < std::size(Colours); ++i) {
        const auto x = static_cast<std::int16_t>(10 + 80 * (i % 8));
        const auto y = static_cast<std::int16_t>(10 + 96 * (i / 8));
        SetRandSeed(static_cast<std::uint32_t>(i));
        HatchText("MW", x, y, 15, 0);
        SetRandSeed(static_cast<std::uint32_t>(i));
        HatchText("MW", x, y, Colours[i], 0);
    }
}

struct GoldenCase {
    const char* name; // the image is tests/golden/NAME.png
    void (*draw)();   // draws on a blank screen, generator state 0
};

const GoldenCase Cases[] = {
    {"demo-state0", DrawDemoScreen},
    {"glyph-sheet", DrawGlyphSheet},
    {"clip-left", DrawClipLeft},
    {"clip-right", DrawClipRight},
    {"clip-top", DrawClipTop},
    {"clip-bottom", DrawClipBottom},
    {"spacing-minus18", DrawSpacingMinus18},
    {"colour-bits", DrawColourBits},
};

// Test output names the case, not its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesTheExpectedImage) {
    const GoldenCase& c = GetParam();
    EnterMemoryGraphics();
    SetRandSeed(0);
    c.draw();
    const std::string path = std::string(GOLDEN_DIR) + "/" + c.name + ".png";
    if (!updating) {
        ExpectMatchesGolden(ScreenPixels(), path, c.name);
        return;
    }
    std::string error;
    ASSERT_TRUE(pngimage::WriteScreen(path, ScreenPixels(), error)) << path << ": " << error;
    std::printf("recorded %s\n", path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--update") == 0) {
            updating = true;
        } else {
            std::fprintf(stderr, "golden_tests: unknown argument '%s' (only --update)\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}

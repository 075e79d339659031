// Every expected picture in tests/golden/, one named case each: what the font and the
// demonstration screen draw, and the pictures of the README and docs/hatchtext.md that the
// hatchtext tool makes.
// Run with --update to record every expected picture anew from what the code makes now
// (the update_golden target).
#ifdef _WIN32
#include "windows/run.h" // the harness's part that the Windows suites have
#else
#include "harness/process.h"
#endif
#include "fixture.h"
#include "fontdemo/demoscreen.h"
#include "fontdemo/hatchdraw.h"
#include "golden.h"

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

bool updating = false;

// The whole table, 16 glyphs a line, 40 pixels apart, in lookup order.
void DrawGlyphSheet() {
    constexpr int PerLine = 16;
    for (int first = 0; first < hatchfont::GlyphCount; first += PerLine) {
        std::string keys;
        for (int i = first; i < first + PerLine && i < hatchfont::GlyphCount; ++i)
            keys += hatchfont::GlyphTable[static_cast<std::size_t>(i)].key;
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

// A picture of the README or docs/hatchtext.md: the hatchtext tool with these arguments,
// written to a file.
using ToolArgs = std::vector<std::string>;

struct GoldenCase {
    const char* file; // under tests/golden/; a .png or .svg
    void (*draw)();   // draws on a blank screen, generator state 0; or else
    ToolArgs tool;    // what hatchtext is given, before "-o FILE"
};

const GoldenCase Cases[] = {
    {"demo-state0.png", DrawDemoScreen, {}},
    {"glyph-sheet.png", DrawGlyphSheet, {}},
    {"clip-left.png", DrawClipLeft, {}},
    {"clip-right.png", DrawClipRight, {}},
    {"clip-top.png", DrawClipTop, {}},
    {"clip-bottom.png", DrawClipBottom, {}},
    {"spacing-minus18.png", DrawSpacingMinus18, {}},
    {"colour-bits.png", DrawColourBits, {}},
    {"hatchtext-hello.png", nullptr, {"--scale", "2", "Hello, World!"}},
    {"hatchtext-transparent.png",
     nullptr,
     {"--color", "12", "--background", "none", "--scale", "2", "Hatch"}},
    {"hatchtext-zoom.svg",
     nullptr,
     {"--color", "14", "--background", "1", "--spacing", "2", "SVG: sharp\nat any zoom"}},
};

// Test output names the case, not its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.file; }

// Runs hatchtext with `args` writing to `path`; false, with a failure, when it does not end
// with exit code 0.
bool RunTool(const ToolArgs& args, const std::string& path) {
    std::vector<std::string> command = {HATCHTEXT_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {"-o", path});
    harness::SpawnOptions options;
    options.stderrToStdout = true;
    const harness::Ran ran = harness::RunToEnd(command, options, harness::Ms(30000));
    if (ran.status && WIFEXITED(*ran.status) && WEXITSTATUS(*ran.status) == 0) return true;
    ADD_FAILURE() << "hatchtext " << path << ": "
                  << (ran.status ? harness::Describe(*ran.status) : "did not end") << "\n"
                  << ran.out;
    return false;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesTheExpectedPicture) {
    const GoldenCase& c = GetParam();
    const std::string file = c.file;
    const std::string name = file.substr(0, file.rfind('.'));
    const std::string expected = golden::Dir + "/" + file;
    std::string error;
    if (c.draw != nullptr) {
        EnterMemoryGraphics();
        SetRandSeed(0);
        c.draw();
        if (updating) {
            ASSERT_TRUE(golden::WriteScreenPng(expected, ScreenPixels(), error))
                << expected << ": " << error;
        } else {
            golden::ExpectSamePng(golden::FromScreen(ScreenPixels()), expected, name);
        }
    } else if (updating) {
        // The tool writes whole files or none: the old picture stays when it fails.
        ASSERT_TRUE(RunTool(c.tool, expected));
    } else {
        char dir[] = "/tmp/golden-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string actual = std::string(dir) + "/" + file;
        const bool ran = RunTool(c.tool, actual);
        const std::string bytes = harness::ReadFile(actual);
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(ran);
        if (file.ends_with(".svg")) {
            golden::ExpectSameSvg(bytes, expected, name);
        } else {
            golden::Rgba picture;
            ASSERT_TRUE(golden::ReadPng(bytes.data(), bytes.size(), picture, error))
                << actual << ": " << error;
            golden::ExpectSamePng(picture, expected, name);
        }
    }
    if (updating) std::printf("recorded %s\n", expected.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.file;
                             name.erase(name.rfind('.'));
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// The comparer itself: a mismatch fails and leaves the actual picture and a diff image,
// and the SVG's diff is drawn from the same pixels as the tool's PNG of the same text.
TEST(GoldenComparer, AMismatchFailsAndWritesTheActualPictureAndADiff) {
    EnterMemoryGraphics();
    SetRandSeed(0);
    DrawClipLeft();
    const std::string actual = std::string(GOLDEN_OUTPUT_DIR) + "/comparer-check.actual.png";
    const std::string diff = std::string(GOLDEN_OUTPUT_DIR) + "/comparer-check.diff.png";
    std::filesystem::remove(actual);
    std::filesystem::remove(diff);
    EXPECT_NONFATAL_FAILURE(golden::ExpectSamePng(golden::FromScreen(ScreenPixels()),
                                                  golden::Dir + "/clip-right.png",
                                                  "comparer-check"),
                            "update_golden");
    golden::Rgba written, expected;
    std::string error;
    ASSERT_TRUE(golden::ReadPngFile(actual, written, error)) << error;
    EXPECT_EQ(written, golden::FromScreen(ScreenPixels()));
    ASSERT_TRUE(golden::ReadPngFile(diff, written, error)) << error;
    ASSERT_TRUE(golden::ReadPngFile(golden::Dir + "/clip-right.png", expected, error)) << error;
    EXPECT_EQ(written.width, expected.width);
    EXPECT_NE(std::find(written.rgba.begin(), written.rgba.end(), 255), written.rgba.end());
}

TEST(GoldenComparer, TheSvgsPixelsAreThoseOfThePngOfTheSameText) {
    const GoldenCase& svg = Cases[std::size(Cases) - 1];
    ASSERT_EQ(std::string(svg.file), "hatchtext-zoom.svg");
    char dir[] = "/tmp/golden-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string png = std::string(dir) + "/zoom.png";
    const bool ran = RunTool(svg.tool, png);
    const std::string bytes = harness::ReadFile(png);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(ran);
    golden::Rgba picture;
    std::string error;
    ASSERT_TRUE(golden::ReadPng(bytes.data(), bytes.size(), picture, error)) << error;
    EXPECT_EQ(golden::SvgPixels(harness::ReadFile(golden::Dir + "/" + svg.file)), picture);
}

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

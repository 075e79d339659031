// The screen as displays show it, on its own: the placement, the palette as XRGB and the
// scaled copy into buffers of any size and pitch.
#include "platform/scaled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

TEST(Fit, LargestWholeScaleCentred) {
    struct Case {
        int width, height;
        screen::Placement expected;
    };
    const Case cases[] = {
        {640, 480, {1, 0, 0}},       // the screen's own size
        {1280, 960, {2, 0, 0}},      // an exact multiple
        {1920, 1440, {3, 0, 0}},     // another
        {1920, 1080, {2, 320, 60}},  // limited by the height
        {2560, 1080, {2, 640, 60}},  // wide: the height decides
        {1280, 2000, {2, 0, 520}},   // tall: the width decides
        {1279, 959, {1, 319, 239}},  // one short of 2x
        {1283, 963, {2, 1, 1}},      // odd margins: the odd pixel right and below
        {641, 481, {1, 0, 0}},       //
        {600, 400, {1, -20, -40}},   // smaller: the middle part shows
        {320, 240, {1, -160, -120}}, // a quarter of the screen: its middle quarter
        {599, 399, {1, -20, -40}},   // odd cuts: the odd pixel cut on the right and below
        {321, 241, {1, -159, -119}}, //
        {639, 479, {1, 0, 0}},       // one short: cut on the right and at the bottom
        {1080, 400, {1, 220, -40}},  // too low only: margins left and right, cut above and below
        {400, 1920, {1, -120, 720}}, // too narrow only
        {0, 0, {1, -320, -240}},     // no area at all
    };
    for (const Case& c : cases) {
        const screen::Placement p = screen::Fit(c.width, c.height);
        EXPECT_EQ(p.scale, c.expected.scale) << c.width << " x " << c.height;
        EXPECT_EQ(p.left, c.expected.left) << c.width << " x " << c.height;
        EXPECT_EQ(p.top, c.expected.top) << c.width << " x " << c.height;
    }
}

TEST(CutNote, SaysHowMuchOfEachSideIsCut) {
    struct Case {
        int width, height;
        const char* expected;
    };
    const Case cases[] = {
        {640, 480, ""},
        {1920, 1080, ""},
        {641, 481, ""},
        {600, 400,
         "600 x 400 is smaller than 640 x 480: the picture at 1x, centred, cut 20 left, 20 "
         "right, 40 top, 40 bottom"},
        {320, 240,
         "320 x 240 is smaller than 640 x 480: the picture at 1x, centred, cut 160 left, 160 "
         "right, 120 top, 120 bottom"},
        {599, 399,
         "599 x 399 is smaller than 640 x 480: the picture at 1x, centred, cut 20 left, 21 "
         "right, 40 top, 41 bottom"},
        {639, 479,
         "639 x 479 is smaller than 640 x 480: the picture at 1x, centred, cut 1 right, 1 bottom"},
        {1080, 400,
         "1080 x 400 is smaller than 640 x 480: the picture at 1x, centred, cut 40 top, 40 "
         "bottom"},
        {400, 1920,
         "400 x 1920 is smaller than 640 x 480: the picture at 1x, centred, cut 120 left, 120 "
         "right"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screen::CutNote(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

TEST(PaletteXrgb, OpaqueAndTheSameColours) {
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint32_t x = screen::PaletteXrgb[i];
        EXPECT_EQ(x >> 24, 0xFFu) << i;
        EXPECT_EQ((x >> 16) & 0xFF, screen::Palette[i].r) << i;
        EXPECT_EQ((x >> 8) & 0xFF, screen::Palette[i].g) << i;
        EXPECT_EQ(x & 0xFF, screen::Palette[i].b) << i;
    }
}

// A picture in which neighbouring pixels differ, with indices above 15 that must lose
// their high bits.
const screen::Pixels& Pattern() {
    static const screen::Pixels pixels = [] {
        screen::Pixels p{};
        for (int y = 0; y < screen::Height; ++y)
            for (int x = 0; x < screen::Width; ++x)
                p[static_cast<std::size_t>(y) * screen::Width + x] =
                    static_cast<std::uint8_t>((x * 7 + y * 3 + x / 5) % 256);
        return p;
    }();
    return pixels;
}

// Colours that tell every index apart, none equal to what a row's bytes past its width
// hold.
constexpr std::array<std::uint32_t, 16> Colours = {
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
};
constexpr std::uint32_t Untouched = 0xDEADBEEF;

// Every pixel of the buffer's width is the picture's, through `colours`, or the margin's,
// colours[0] (untouched when the margins are kept); the pitch's bytes past the width stay
// untouched.
TEST(CopyScaled, EveryPixelOfTheBufferAsThePlacementSays) {
    struct Case {
        const char* what;
        int width, height, pitchPixels;
        screen::Placement at;
    };
    const Case cases[] = {
        {"the screen's own size", 640, 480, 640, {1, 0, 0}},
        {"an exact multiple", 1280, 960, 1280, {2, 0, 0}},
        {"centred with margins", 1920, 1080, 1920, {2, 320, 60}},
        {"odd margins", 1283, 963, 1283, {2, 1, 1}},
        {"pitch larger than the row", 700, 500, 800, {1, 30, 10}},
        {"scale 3, pitch larger", 1925, 1445, 1931, {3, 2, 2}},
        {"smaller than the screen", 600, 400, 600, {1, -20, -40}},
        {"a quarter of the screen", 320, 240, 320, {1, -160, -120}},
        {"smaller, odd cuts, pitch larger", 599, 401, 603, {1, -20, -39}},
        {"too low only: margins and cuts", 1080, 400, 1080, {1, 220, -40}},
        {"too narrow only", 400, 1000, 400, {1, -120, 260}},
        {"smaller, scaled, cut in mid-block", 333, 101, 340, {3, -7, -5}},
        {"a band of rows further down", 1280, 32, 1280, {2, 0, -64}},
        {"entirely off to the right", 100, 100, 100, {2, 100, 0}},
        {"entirely above", 100, 100, 100, {2, 0, -960}},
    };
    for (const auto margins :
         {screen::Margins::Fill, screen::Margins::Keep, screen::Margins::OnBlack})
        for (const Case& c : cases) {
            std::vector<std::uint32_t> buffer(static_cast<std::size_t>(c.pitchPixels) * c.height,
                                              Untouched);
            if (margins == screen::Margins::OnBlack) // a new buffer: black across its width
                for (int y = 0; y < c.height; ++y)
                    std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(y) * c.pitchPixels,
                                c.width, Colours[0]);
            screen::CopyScaled(Pattern(), Colours, c.at,
                               {reinterpret_cast<std::byte*>(buffer.data()), c.width, c.height,
                                static_cast<std::size_t>(c.pitchPixels) * 4},
                               margins);
            const std::uint32_t margin = margins == screen::Margins::Keep ? Untouched : Colours[0];
            int wrong = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.pitchPixels; ++x) {
                    const int sx = x - c.at.left, sy = y - c.at.top;
                    const bool inside = x < c.width && sx >= 0 && sy >= 0 &&
                                        sx < screen::Width * c.at.scale &&
                                        sy < screen::Height * c.at.scale;
                    const std::uint32_t expected =
                        inside ? Colours[Pattern()[static_cast<std::size_t>(sy / c.at.scale) *
                                                       screen::Width +
                                                   sx / c.at.scale] &
                                         15]
                        : x < c.width ? margin
                                      : Untouched;
                    const std::uint32_t got =
                        buffer[static_cast<std::size_t>(y) * c.pitchPixels + x];
                    if (got != expected && ++wrong <= 3)
                        ADD_FAILURE() << c.what << (margin == Untouched ? ", margins kept" : "")
                                      << ": pixel (" << x << ", " << y << ") is " << got << ", not "
                                      << expected;
                }
            }
            EXPECT_EQ(wrong, 0) << c.what;
        }
}

// With the palette as XRGB, every pixel written is opaque, the black margins too: some
// compositors and their screenshots take the top byte for alpha.
TEST(CopyScaled, XrgbPixelsAreOpaqueMarginsIncluded) {
    for (const auto& [width, height, at] : {std::tuple{1920, 1080, screen::Fit(1920, 1080)},
                                            std::tuple{320, 240, screen::Fit(320, 240)},
                                            std::tuple{1080, 400, screen::Fit(1080, 400)}}) {
        std::vector<std::uint32_t> buffer(static_cast<std::size_t>(width) * height, 0);
        screen::CopyScaled(Pattern(), screen::PaletteXrgb, at,
                           {reinterpret_cast<std::byte*>(buffer.data()), width, height,
                            static_cast<std::size_t>(width) * 4});
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                                [](std::uint32_t p) { return p >> 24 == 0xFF; }))
            << width << " x " << height;
    }
}

} // namespace

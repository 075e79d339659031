// The terminal image encoders, without a terminal.
#include "platform/termimage.h"

#include <gtest/gtest.h>

#include <sixel.h>

#include <cstdlib>
#include <vector>

namespace {

// Base64 is compared with fixed strings, while the sixel tests encode a picture of palette indices
// and let libsixel decode it again. The full-screen test compares colours through the decoded
// palette; the small one compares the indices themselves, opaque and transparent. The decoder
// allocates the pixels and the palette, and each test frees both.
TEST(Base64, KnownVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(termimage::Base64(in), out) << in;
}

TEST(SixelImage, KeepsEveryIndexAndThePixelAspect) {
    screen::Pixels pixels{};
    // Neighbours in a row differ by 7 modulo 16, so any 16 pixels in a row hold all 16 indices. As
    // 640 * 7 is a multiple of 16, the i / 640 term is what makes each row differ from the one
    // above.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 640) % 16);
    std::string sixel = termimage::Sixel(pixels);
    // rfind with position 0 matches only at the start, so it serves as a starts-with test.
    ASSERT_EQ(sixel.rfind("\x1bP", 0), 0u);
    EXPECT_NE(sixel.find("\"1;1;640;480"), std::string::npos);
    EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
    unsigned char *decoded = nullptr, *palette = nullptr;
    int w = 0, h = 0, colours = 0;
    ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                                 static_cast<int>(sixel.size()), &decoded, &w, &h,
                                                 &palette, &colours, nullptr)));
    ASSERT_EQ(w * h, 640 * 480);
    int wrong = 0;
    for (int i = 0; i < w * h; ++i) {
        const screen::Rgb want = screen::Palette[pixels[static_cast<std::size_t>(i)]];
        const unsigned char* got = palette + 3 * decoded[i];
        // Sixel states colours in percent, so a 0..255 channel may come back slightly off; a
        // difference of up to 2 is accepted.
        wrong += std::abs(got[0] - want.r) > 2 || std::abs(got[1] - want.g) > 2 ||
                 std::abs(got[2] - want.b) > 2;
    }
    std::free(decoded);
    std::free(palette);
    EXPECT_EQ(wrong, 0);
}

// libsixel decodes the project's own encoder to the very picture: each pixel's colour
// register is its palette index, for a size that fills no whole band of six rows, and for a
// transparent picture, whose transparent pixels are never painted.
TEST(SixelImage, DecodesToTheSameIndicesWithLibsixel) {
    // 13 rows make two bands of six and one row left over.
    constexpr int W = 37, H = 13;
    for (const bool transparent : {false, true}) {
        std::vector<std::uint8_t> pixels(W * H);
        // In the transparent pass every fifth pixel, 97 of the 481, is transparent.
        for (int i = 0; i < W * H; ++i)
            pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                transparent && i % 5 == 0 ? screen::Transparent : (i * 11 + i / W) % 16);
        std::string sixel = termimage::Sixel(screen::Indexed{pixels.data(), W, H, transparent});
        EXPECT_EQ(sixel.rfind(transparent ? "\x1bP0;1q" : "\x1bPq", 0), 0u);
        // Only registers 0 to 15 may occur; a transparent pixel must not get a register of its
        // own.
        EXPECT_EQ(sixel.find("#16"), std::string::npos);
        unsigned char *decoded = nullptr, *palette = nullptr;
        int w = 0, h = 0, colours = 0;
        ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                                     static_cast<int>(sixel.size()), &decoded, &w,
                                                     &h, &palette, &colours, nullptr)));
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        int wrong = 0;
        for (int i = 0; i < W * H; ++i) {
            const std::uint8_t want = pixels[static_cast<std::size_t>(i)];
            // What the decoder reports for a transparent pixel is not compared, as nothing was
            // painted there.
            if (want != screen::Transparent) wrong += decoded[i] != want;
        }
        for (std::size_t c = 0; c < screen::Palette.size(); ++c)
            for (int k = 0; k < 3; ++k) {
                // The decoded palette holds three bytes for each register, in the order red,
                // green, blue.
                const int want = k == 0   ? screen::Palette[c].r
                                 : k == 1 ? screen::Palette[c].g
                                          : screen::Palette[c].b;
                EXPECT_LE(std::abs(palette[3 * c + static_cast<std::size_t>(k)] - want), 1)
                    << "colour " << c;
            }
        std::free(decoded);
        std::free(palette);
        EXPECT_EQ(wrong, 0) << (transparent ? "transparent" : "opaque");
    }
}

} // namespace

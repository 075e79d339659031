// The terminal image encoders, without a terminal.
#include "platform/termimage.h"

#include <gtest/gtest.h>

#include <sixel.h>

#include <cstdlib>

namespace {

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
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 640) % 16);
    std::string sixel = termimage::Sixel(pixels);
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
        wrong += std::abs(got[0] - want.r) > 2 || std::abs(got[1] - want.g) > 2 ||
                 std::abs(got[2] - want.b) > 2;
    }
    std::free(decoded);
    std::free(palette);
    EXPECT_EQ(wrong, 0);
}

} // namespace

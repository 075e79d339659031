// The demonstration screen's eight draw requests, in the order they are made: the title
// block, the font's character set on three lines, and the prompt after its shadow, which
// lies one row lower and two pixels to the right. Data only.
#pragma once

#include <cstdint>
#include <string_view>

struct DrawRequest {
    std::string_view text;
    std::int16_t x, y;
    std::uint16_t color;
    std::int16_t spacing;
};

// The title line, also the caption of the demo's window.
inline constexpr std::string_view DemoTitle = "VELDIX06";

inline constexpr std::uint16_t White = 15;
inline constexpr std::uint16_t Red = 4;
inline constexpr std::uint16_t LightRed = 12;

inline constexpr DrawRequest DemoRequests[] = {
    {DemoTitle, 0, 0, White, 2},                           // title
    {"by Quolm Vantrisk - Yarrow Gleam", 0, 45, White, 2}, // credit
    {"updated oct. 1996", 0, 90, White, 0},                // update note
    {"abcdefghijklmnopqrstuvwxyz", 0, 180, White, 0},      // the character set
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 225, White, 0},
    {"0123456789!?.,:;+-=*()$&%", 0, 270, White, 0},
    {"Press a key...", 2, 361, Red, 2}, // the prompt's shadow
    {"Press a key...", 0, 360, LightRed, 2},
};

static_assert(DemoRequests[0].text.size() == 8 && DemoRequests[1].text.size() == 32 &&
              DemoRequests[2].text.size() == 17);
static_assert(DemoRequests[3].text.size() == 26 && DemoRequests[4].text.size() == 26 &&
              DemoRequests[5].text.size() == 25);
static_assert(DemoRequests[6].text == DemoRequests[7].text && DemoRequests[7].text.size() == 14);

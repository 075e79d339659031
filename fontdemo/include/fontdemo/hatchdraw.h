// The hatch font in the demo: a bitmap font whose every lit cell is drawn as two short
// horizontal strokes, two pixel rows apart, each end shifted right by a random 0 or 1 pixel.
//
// The glyph table comes from the font library (hatchfont/glyphs.h); this part adds the
// text renderer over the graphics library and the font's start-up action. HatchText draws
// only through the graphics library's SetColor and Line and takes its jitter from the
// runtime's Random; it keeps no state between calls.
#pragma once

#include "hatchfont/glyphs.h"

#include <cstdint>
#include <string_view>

// Draws `s` with its first character's cell grid at `x`, the upper stroke of cell row 9 on
// pixel row `y`, in `color`; the pen moves 18 + `spacing` pixels per character, also past
// characters that light nothing. An empty `s` calls nothing. Clipping is the graphics
// library's; positions beyond the signed 16-bit range are clamped to it, never wrapped.
void HatchText(std::string_view s, std::int16_t x, std::int16_t y, std::uint16_t color,
               std::int16_t spacing);

// The font's banner, written by InitHatchFont as one line.
inline constexpr std::string_view FontBanner = "VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam";
static_assert(FontBanner.size() == 48);

// The font's start-up action: seeds the generator from the time of day, writes the banner
// and a line end to the console, checks the output, and pauses 100 ms.
void InitHatchFont();

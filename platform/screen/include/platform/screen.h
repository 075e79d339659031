// The 640 x 480 in-memory screen of palette indices, the default 16-colour palette and
// clipped line drawing into the screen.
//
// Pure memory: no display, no console, no operating system. The graphics library draws
// here; displays only read the finished pixels. Nothing in this module ever writes
// outside the screen, whatever the coordinates.
#pragma once

#include <array>
#include <cstdint>

namespace screen {

inline constexpr int Width = 640;
inline constexpr int Height = 480;
inline constexpr int PixelCount = Width * Height;

// One palette index (0-15) per pixel, row by row from the top-left pixel.
using Pixels = std::array<std::uint8_t, PixelCount>;

struct Rgb {
    std::uint8_t r, g, b;
};

// The default EGA/VGA palette: index 0 black, 4 red, 12 light red, 15 white, ...
inline constexpr std::array<Rgb, 16> Palette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The index of a pixel with no colour at all, one past the palette, where the background
// shows through. Only pictures that say they are transparent hold it; the screen never does.
inline constexpr std::uint8_t Transparent = 16;

// A picture of any size in the palette: one index per pixel, row by row. With
// `transparent`, index Transparent is no colour at all.
struct Indexed {
    const std::uint8_t* pixels;
    int width;
    int height;
    bool transparent;
};

// The palette as 48 bytes, R G B per entry, for encoders that take it so.
inline constexpr std::array<std::uint8_t, 48> PaletteBytes = [] {
    std::array<std::uint8_t, 48> bytes{};
    for (std::size_t i = 0; i < Palette.size(); ++i) {
        bytes[3 * i] = Palette[i].r;
        bytes[3 * i + 1] = Palette[i].g;
        bytes[3 * i + 2] = Palette[i].b;
    }
    return bytes;
}();

// Sets every pixel to colour index `color` (low four bits).
void Fill(Pixels& pixels, std::uint8_t color);

// Draws the straight line from (x1, y1) to (x2, y2), both ends included, one pixel thick,
// overwriting with colour index `color` (low four bits). Pixels off the screen are clipped
// away; the pixels drawn are exactly those that the unclipped line has on the screen.
// The line's pixels do not depend on the order of its two ends.
void DrawLine(Pixels& pixels, int x1, int y1, int x2, int y2, std::uint8_t color);

// The screen as RGB bytes, three per pixel, through the palette.
void ToRgb(const Pixels& pixels, std::uint8_t* rgb);

} // namespace screen

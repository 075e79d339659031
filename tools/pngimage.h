// Reading and writing PNG files of the screen, for the tools and the tests. Not used by
// the demo program.
#pragma once

#include "platform/screen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pngimage {

// An 8-bit RGB image, three bytes per pixel, row by row.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Writes the screen as a 640 x 480 PNG with the 16 palette colours. On failure returns
// false and sets `error`.
bool WriteScreen(const std::string& path, const screen::Pixels& pixels, std::string& error);

// Writes an RGB image as a PNG. On failure returns false and sets `error`.
bool WriteRgb(const std::string& path, const RgbImage& image, std::string& error);

// Reads any PNG as 8-bit RGB. On failure returns false and sets `error`.
bool ReadRgb(const std::string& path, RgbImage& image, std::string& error);

// The screen as an RGB image through the palette.
RgbImage ScreenToRgb(const screen::Pixels& pixels);

// The picture as an 8-bit palette PNG with the 16 colours (and, for a transparent picture,
// screen::Transparent as one more entry with no colour at all), every pixel made `scale` x
// `scale` pixels. On failure returns false and sets `error`.
bool EncodePalette(screen::Indexed image, int scale, std::string& png, std::string& error);

} // namespace pngimage

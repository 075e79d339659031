// Golden images: the expected pictures in tests/golden/, compared exactly with what the
// code makes now. A mismatch fails the test and writes the actual picture and a diff image
// (mismatching pixels in magenta over the dimmed expected picture) under GOLDEN_OUTPUT_DIR,
// with their paths and the command that records every expected picture anew
// (GOLDEN_UPDATE_COMMAND). PNG pictures are compared by their pixels (RGBA), SVG pictures by
// their text, and on a mismatch also by the pixels of the rectangles they hold.
//
// Also the PNG reading and writing that tests do: the tools only encode.
#pragma once

#include "platform/screen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace golden {

// The folder of the expected pictures, and the command that records them all.
inline const std::string Dir = GOLDEN_DIR;
inline const std::string UpdateCommand = GOLDEN_UPDATE_COMMAND;

// 8-bit RGBA, four bytes per pixel, row by row.
struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Rgba&) const = default;
};

// Any PNG, in memory or in a file, as 8-bit RGBA. On failure returns false and sets `error`.
bool ReadPng(const void* data, std::size_t size, Rgba& out, std::string& error);
bool ReadPngFile(const std::string& path, Rgba& out, std::string& error);

// Writes an RGBA PNG. On failure returns false and sets `error`.
bool WritePngFile(const std::string& path, const Rgba& picture, std::string& error);

// The screen through the palette, every pixel opaque.
Rgba FromScreen(const screen::Pixels& pixels);

// Writes the screen as a 640 x 480 PNG with the 16 palette colours, as the expected
// pictures are kept. On failure returns false and sets `error`.
bool WriteScreenPng(const std::string& path, const screen::Pixels& pixels, std::string& error);

// The picture of an SVG text as hatchtext writes it (a background rectangle, groups of one
// fill, one rectangle per stroke), one pixel per unit of its viewBox; elements of any other
// form are left out.
Rgba SvgPixels(const std::string& svg);

// Fails the test unless `actual` is the picture in the PNG file `expectedPath`; `name`
// names the images written on a mismatch.
void ExpectSamePng(const Rgba& actual, const std::string& expectedPath, const std::string& name);

// Fails the test unless `actual` is the text of the SVG file `expectedPath`.
void ExpectSameSvg(const std::string& actual, const std::string& expectedPath,
                   const std::string& name);

} // namespace golden

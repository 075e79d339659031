// The type tester's program, for the browser: draws a text as hatchtext does, with the same
// picture layout and the same PNG and SVG encoders, and hands the file's bytes to the page
// (platform/web/tester.js). No console, no display and no files: the page shows the PNG
// and offers both files for download.
#include "picture.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "pngimage.h"
#include "svgimage.h"

#include "hatchfont/hatchfont.h"

#include <emscripten.h>

#include <string>

namespace {

std::string output; // the last file made, or the reason none was

} // namespace

extern "C" {

// Makes in HatchOutput() the file that `hatchtext --color colour --background background
// --spacing spacing --margin margin --state state --scale scale -o FILE` writes for `text`
// (UTF-8; a line feed starts a line): SVG when `svg` is non-zero, else PNG. `background` is
// 0-15, or 16 for none. Returns the file's length, or -1 with the reason in HatchOutput().
EMSCRIPTEN_KEEPALIVE int HatchRender(const char* text, int colour, int background, int spacing,
                                     int margin, std::uint32_t state, int scale, int svg) {
    std::string error;
    const std::string_view chars(text);
    if (hatchfont::FindInvalidUtf8(chars) != std::string_view::npos) {
        output = "the text is not UTF-8";
        return -1;
    }
    picture::TextStyle style;
    style.state = state;
    style.colour = static_cast<std::uint8_t>(colour & 0x0F);
    style.background = background == screen::Transparent
                           ? screen::Transparent
                           : static_cast<std::uint8_t>(background & 0x0F);
    style.spacing = spacing;
    style.margin = margin;
    style.keepStrokes = svg != 0;
    picture::Picture drawn;
    if (!picture::LayOutText(chars, style, drawn, error)) {
        output = error;
        return -1;
    }
    if (svg != 0) {
        output = svgimage::Svg(drawn, scale);
    } else if (!picture::Fits(std::int64_t{drawn.width} * scale, std::int64_t{drawn.height} * scale,
                              error) ||
               !pngimage::EncodePalette({drawn.pixels.data(), drawn.width, drawn.height,
                                         drawn.background == screen::Transparent},
                                        scale, output, error)) {
        output = error;
        return -1;
    }
    return static_cast<int>(output.size());
}

// The bytes that the last HatchRender made.
EMSCRIPTEN_KEEPALIVE const char* HatchOutput() { return output.data(); }

// The palette colour `index` (0-15) as 0xRRGGBB, for the page's colours of the font file.
EMSCRIPTEN_KEEPALIVE std::uint32_t HatchColour(int index) {
    const screen::Rgb& c = screen::Palette[static_cast<std::size_t>(index & 0x0F)];
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// The generator state that the browser's local time of day gives, as `hatchtext --state
// time` and the demo seed it (the runtime's own clock; the page fixes no state).
EMSCRIPTEN_KEEPALIVE std::uint32_t HatchTimeState() { return TimeOfDayState(); }
}

// The pictures that hatchtext makes with the font library: a text laid out in lines, or the
// demonstration screen from the demo's own draw requests, as one palette index per pixel,
// together with the strokes that made it. No output here.
#pragma once

#include "hatchfont/render.h"
#include "platform/screen.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace picture {

// The largest picture, before scaling: on a side, and in all.
inline constexpr std::int64_t MaxSide = 1'000'000;
inline constexpr std::int64_t MaxPixels = std::int64_t{1} << 27;

struct Stroke {
    hatchfont::Stroke at; // in the picture's pixels
    std::uint8_t colour;
};

struct Picture {
    int width = 0, height = 0;
    std::uint8_t background = 0;      // a palette index, or screen::Transparent
    std::vector<std::uint8_t> pixels; // row by row
    std::vector<Stroke> strokes;      // in drawing order, when asked for
};

struct TextStyle {
    std::uint32_t state = 0;     // the generator state before the first draw
    std::uint8_t colour = 15;    // 0-15
    std::uint8_t background = 0; // 0-15, or screen::Transparent
    int spacing = 0;
    int margin = 2;
    bool keepStrokes = false; // also list the strokes in the picture
};

// Lays out `text` (UTF-8; a line feed starts a new line, LinePitch rows below the last,
// at the same pen x): the picture holds every stroke unclipped, plus `margin` pixels on
// every side, and is at least one pixel. The generator runs on from line to line. Returns
// false, with `error` set, when the picture would be larger than MaxSide or MaxPixels.
bool LayOutText(std::string_view text, const TextStyle& style, Picture& out, std::string& error);

// The characters of `text` (valid UTF-8) that the font has no glyph for and that therefore
// draw nothing, each once, in the order they first appear; a line feed is none of them.
std::vector<char32_t> Missing(std::string_view text);

// The demonstration screen from generator state `state`: 640 x 480 on colour 0, with its
// strokes.
Picture DemoScreen(std::uint32_t state);

// True when a picture of `width` x `height` pixels is no larger than MaxSide and
// MaxPixels; else false with `error` set.
bool Fits(std::int64_t width, std::int64_t height, std::string& error);

// The picture with every pixel made `scale` x `scale` pixels (the strokes are not scaled).
// Returns false, with `error` set, when the result would be larger than MaxSide or
// MaxPixels.
bool Scaled(const Picture& in, int scale, Picture& out, std::string& error);

} // namespace picture

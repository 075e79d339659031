// The screen as a terminal image, pixel for pixel at the cursor: a sixel stream with the
// 16-colour palette as it is (1:1 pixel aspect, no quantising, no dithering), or a kitty
// graphics protocol image (zlib-compressed RGB in chunks, replies suppressed, no scaling
// to cells). Pure: no I/O.
#pragma once

#include "platform/screen.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace termimage {

// An image of any size in the palette: one index per pixel, row by row. With `transparent`,
// index 16 is no colour at all, and the terminal's own background shows through it.
struct Indexed {
    const std::uint8_t* pixels;
    int width;
    int height;
    bool transparent;
};

inline constexpr std::uint8_t Transparent = 16;

// The sixel stream, from ESC P q to ESC \. Empty when the encoder fails.
std::string Sixel(const screen::Pixels& pixels);
std::string Sixel(Indexed image);

// The kitty graphics commands that transmit the image and show it at the cursor (RGB, or
// RGBA for a transparent image). Empty when the compressor fails.
std::string Kitty(const screen::Pixels& pixels);
std::string Kitty(Indexed image);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

} // namespace termimage

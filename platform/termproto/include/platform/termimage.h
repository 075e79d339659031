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

// The sixel stream, from ESC P q to ESC \: colour register n is palette index n, and
// screen::Transparent of a transparent image is left unpainted (P2 = 1).
std::string Sixel(const screen::Pixels& pixels);
std::string Sixel(screen::Indexed image);

// The kitty graphics commands that transmit the image and show it at the cursor (RGB, or
// RGBA for a transparent image, where screen::Transparent shows the terminal's background). Empty
// when the compressor fails.
std::string Kitty(const screen::Pixels& pixels);
std::string Kitty(screen::Indexed image);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

} // namespace termimage

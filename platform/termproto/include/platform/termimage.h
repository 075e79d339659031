// The screen as a terminal image, pixel for pixel at the cursor: a sixel stream with the
// 16-colour palette as it is (1:1 pixel aspect, no quantising, no dithering), or a kitty
// graphics protocol image (zlib-compressed RGB in chunks, replies suppressed, no scaling
// to cells). Pure: no I/O.
#pragma once

#include "platform/screen.h"

#include <string>
#include <string_view>

namespace termimage {

// The sixel stream, from ESC P q to ESC \. Empty when the encoder fails.
std::string Sixel(const screen::Pixels& pixels);

// The kitty graphics commands that transmit the screen and show it at the cursor.
std::string Kitty(const screen::Pixels& pixels);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

} // namespace termimage

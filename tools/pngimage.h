// Encoding palette pictures as PNG, for the tools. Not used by the demo program; reading
// PNG files is the tests' business.
#pragma once

#include "platform/screen.h"

#include <string>

namespace pngimage {

// The picture as an 8-bit palette PNG with the 16 colours (and, for a transparent picture,
// screen::Transparent as one more entry with no colour at all), every pixel made `scale` x
// `scale` pixels. On failure returns false and sets `error`.
bool EncodePalette(screen::Indexed image, int scale, std::string& png, std::string& error);

} // namespace pngimage

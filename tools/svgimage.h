// A picture as SVG: every stroke one axis-aligned rectangle one pixel high, in its palette
// colour exactly, with crisp edges, so the hatching stays sharp at any zoom. No output here.
#pragma once

#include "picture.h"

#include <string>

namespace svgimage {

// The picture's strokes on its background (none when transparent), shown at `scale` times
// the picture's size.
std::string Svg(const picture::Picture& picture, int scale);

} // namespace svgimage

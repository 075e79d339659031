// The hatch font library: the glyph table (glyphs.h) and the text renderer (render.h).
// Standard C++ only; no display, no global state, no output.
#pragma once

#include "hatchfont/glyphs.h"
#include "hatchfont/render.h"

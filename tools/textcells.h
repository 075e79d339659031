// A picture drawn with Unicode braille characters, as banner tools draw on terminals
// without pixel graphics: one character for every 2 x 4 pixels, a dot for every pixel that
// is not the background. No output here.
#pragma once

#include "picture.h"

#include <string>

namespace textcells {

// The picture's rows of characters, each ended by a line feed. With `colours`, each
// character takes the colour of its first dot, and the background its own colour (both
// as 16-colour SGR); every row then ends with a reset. Without a background colour,
// blank characters at the end of a row are left out.
std::string Braille(const picture::Picture& picture, bool colours);

} // namespace textcells

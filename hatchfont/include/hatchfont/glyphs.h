// The hatch font's glyph table: for each character it covers the cells of its glyph, five
// per row, bottom row first, "1" lit and any other character unlit, and the lookup by byte.
// The glyphs are written, top row first, in glyphs.cpp; the build makes this table from them.
//
// Constant data only: no drawing (see render.h), no state, nothing that can fail.
#pragma once

#include <array>
#include <string_view>

namespace hatchfont {

// One glyph: a key byte and its cells, five per row, bottom row first; "1" is lit.
struct GlyphEntry {
    char key;
    std::string_view cells;
};

inline constexpr int GlyphCount = 79; // the glyphs written in glyphs.cpp; the build checks it
inline constexpr int GlyphColumns = 5;

// The table, in lookup order: a-z, A-Z, 0-9, then . , ? ! = + - ( ) $ & * % : ; " and space.
extern const std::array<GlyphEntry, GlyphCount> GlyphTable;

// The glyph string of byte `c`: the table's whole entry, or empty when it has none.
std::string_view GetGlyph(unsigned char c);

} // namespace hatchfont

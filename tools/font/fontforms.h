// The forms of each glyph in the hatch font's font file: form k of a glyph is the strokes
// that the font library draws for that character alone, pen at x 0 and grid top at row 0,
// from generator state FormStates[k]. The first form is what plain shaping shows; the
// font's `calt` feature cycles through them all along a line, one character after another.
//
// Data only: the exporter (fontstrokes.cpp) turns it into strokes, the font's checks draw
// with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fontforms {

// Spread over the generator's range, so that even the first draws of the forms differ.
inline constexpr std::array<std::uint32_t, 4> FormStates = {0x00000000u, 0x40000000u, 0x80000000u,
                                                            0xC0000000u};

// The form that the character at `index` of a run of characters the font has takes with
// `calt` on (the run's first character is index 0).
constexpr int CycledForm(std::size_t index) { return static_cast<int>(index % FormStates.size()); }

// The glyph table's row that stands on the baseline: the lowest row of every capital.
inline constexpr int BaselineRow = 2;

} // namespace fontforms

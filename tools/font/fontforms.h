// What the hatch font's font file holds beside the glyph table: the forms of each glyph and
// the box it shows for a character it lacks.
//
// Form k of a glyph is the strokes that the font library draws for that character alone,
// pen at x 0 and grid top at row 0, from generator state FormStates[k]. The first form is
// what plain shaping shows; the font's `calt` feature cycles through them all along a line,
// one character after another. The box (the font's .notdef glyph) is drawn in the same
// style, as tall as the font's glyphs reach; the font library itself draws nothing for such
// a character.
//
// Data and the few functions that turn it into strokes, for the exporter (fontstrokes.cpp)
// and the font's checks.
#pragma once

#include "hatchfont/render.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fontforms {

// The generator state `steps` steps after state 0, found by composing the library's step
// with itself (a step is state * factor + term) rather than by stepping.
constexpr std::uint32_t StateAfter(std::uint64_t steps) {
    const std::uint32_t term = hatchfont::NextState(0);
    std::uint32_t factor = hatchfont::NextState(1) - term, add = term; // one step, then 2, 4..
    std::uint32_t state = 0;
    for (; steps != 0; steps >>= 1) {
        if ((steps & 1) != 0) state = state * factor + add;
        add = add * factor + add;
        factor *= factor;
    }
    return state;
}

// How far apart along the generator's sequence the forms' states lie: 2^32 / phi^2 steps
// (phi the golden ratio), which spreads them over the whole period with no two a large power
// of two apart. States a power of two apart, such as a quarter period, draw the same top bits
// or their exact opposites, so that one form would mirror another.
inline constexpr std::uint64_t FormDistance = 0x61C88647u;

inline constexpr std::array<std::uint32_t, 4> FormStates = {StateAfter(0), StateAfter(FormDistance),
                                                            StateAfter(2 * FormDistance),
                                                            StateAfter(3 * FormDistance)};

// The form that the character at `index` of a run of characters the font has takes with
// `calt` on (the run's first character is index 0).
constexpr int CycledForm(std::size_t index) { return static_cast<int>(index % FormStates.size()); }

// The glyph table's row that stands on the baseline: the lowest row of every capital.
inline constexpr int BaselineRow = 2;

// The box for a character the font lacks, as a glyph's rows, top row first: all eleven
// rows that glyphs reach, from the descenders' lowest row up to the row above the capitals,
// so that it is no letter's shape.
inline constexpr std::array<std::string_view, 11> MissingBox = {
    "11111", //
    "10001", //
    "10001", //
    "10001", //
    "10001", //
    "10001", //
    "10001", //
    "10001", //
    "10001", //
    "10001", //
    "11111", //
};

constexpr bool AreRows(const std::array<std::string_view, MissingBox.size()>& rows) {
    for (std::string_view row : rows)
        if (row.size() != 5 || row.find_first_not_of("01") != std::string_view::npos) return false;
    return true;
}
static_assert(AreRows(MissingBox), "each row of the box is five cells of 0 and 1");

// Calls visit(stroke) for each stroke of the box, placed and jittered as the font library
// draws a glyph of the table (pen x 0, grid top on row 0, from generator state `state`).
template <typename Visit>
void ForEachMissingBoxStroke(std::uint32_t state, Visit&& visit) {
    std::string cells; // the glyph string: bottom row first
    for (std::size_t row = MissingBox.size(); row-- > 0;)
        cells += MissingBox[row];
    hatchfont::ForEachLitCell(cells, 0, 0, [&](hatchfont::Cell cell) {
        int jitter[4];
        for (int& j : jitter)
            j = hatchfont::JitterOf(state = hatchfont::NextState(state));
        visit(hatchfont::CellStroke(cell, false, jitter[0], jitter[1]));
        visit(hatchfont::CellStroke(cell, true, jitter[2], jitter[3]));
    });
}

} // namespace fontforms

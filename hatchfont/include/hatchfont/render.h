// Drawing text in the hatch font into a caller's image, or handing its strokes to a
// caller's function, and the size of a text's picture.
//
// A text is UTF-8: each code point is one character, and so is each malformed sequence.
// Every character moves the pen Advance + spacing pixels to the right; the characters of the
// glyph table (all ASCII) draw their glyph, every other character draws nothing. Each lit
// cell becomes two horizontal strokes two pixel rows apart, each end moved right by 0 or 1
// pixel by the next draw of a generator whose state the caller passes in and gets back:
// the same state always gives the same strokes.
//
// No allocation, no global state, no output and no errors: what falls outside the caller's
// image is clipped away, and the generator advances for it all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace hatchfont {

// Layout, in pixels.
inline constexpr int Advance = 18;    // pen x from one character to the next, before the spacing
inline constexpr int LinePitch = 45;  // from one line's y to the next's, as the demo sets lines
inline constexpr int CellWidth = 3;   // from one cell column to the next
inline constexpr int CellHeight = 4;  // from one cell row to the next
inline constexpr int GridBottom = 38; // from a grid's top down to cell row 0's lower stroke

// The generator: one step, and the jitter (0 or 1) that a stepped state gives.
constexpr std::uint32_t NextState(std::uint32_t state) { return state * 134775813u + 1u; }
constexpr int JitterOf(std::uint32_t stepped) { return static_cast<int>(stepped >> 31); }

// A horizontal stroke: pixels `left` to `right` of pixel row `row`, both ends included.
struct Stroke {
    std::int64_t left, right, row;
};

// A lit cell: its leftmost pixel column and the row of its lower stroke; the upper stroke
// lies two rows higher.
struct Cell {
    std::int64_t left, row;
};

// Pixels `left` to `right` of rows `top` to `bottom`, all included; empty when right < left.
struct Box {
    std::int64_t left, top, right, bottom;
};

constexpr bool operator==(Stroke a, Stroke b) {
    return a.left == b.left && a.right == b.right && a.row == b.row;
}
constexpr bool operator==(Cell a, Cell b) { return a.left == b.left && a.row == b.row; }
constexpr bool operator==(Box a, Box b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A caller's image, one byte per pixel: pixel (x, y) is pixels[y * stride + x], for
// 0 <= x < width and 0 <= y < height. Nothing outside these is ever read or written.
struct Image {
    std::uint8_t* pixels;
    int width;
    int height;
    std::ptrdiff_t stride; // from one row to the next, in bytes
};

using StrokeSink = void (*)(Stroke stroke, void* context);

// Calls `visit(cell)` for each lit cell of glyph string `glyph`, first to last, for a
// character whose pen x is `pen` and whose ten-row grid has its top (row 9's upper stroke)
// on row `y`. Cells fill rows of five, bottom row first; only "1" is lit.
template <typename Visit>
void ForEachLitCell(std::string_view glyph, std::int64_t pen, std::int64_t y, Visit&& visit) {
    const std::int64_t bottom = y + GridBottom;
    int u = 0;          // the column's offset
    std::int64_t v = 0; // the row's offset
    for (char cell : glyph) {
        if (cell == '1') visit(Cell{pen + u, bottom - v});
        u += CellWidth;
        if (u == 5 * CellWidth) { // five cells a row
            u = 0;
            v += CellHeight;
        }
    }
}

// The lower or the upper stroke of `cell`, its ends moved right by the two jitters (0 or 1).
constexpr Stroke CellStroke(Cell cell, bool upper, int leftJitter, int rightJitter) {
    return {cell.left + leftJitter, cell.left + 3 + rightJitter, upper ? cell.row - 2 : cell.row};
}

// Hands each stroke of `text` to `sink`, in drawing order (per lit cell the lower stroke,
// then the upper), with the first character's pen x at `x` and the top of its grid on row
// `y`. Every stroke takes two draws. Returns the generator state after the last draw.
std::uint32_t ForEachStroke(std::string_view text, int x, int y, int spacing, std::uint32_t state,
                            StrokeSink sink, void* context);

// The same with any callable taking a Stroke, such as a lambda.
template <typename Visit, typename = std::enable_if_t<std::is_invocable_v<Visit&, Stroke>>>
std::uint32_t ForEachStroke(std::string_view text, int x, int y, int spacing, std::uint32_t state,
                            Visit&& visit) {
    using Target = std::remove_reference_t<Visit>;
    return ForEachStroke(
        text, x, y, spacing, state,
        [](Stroke stroke, void* context) { (*static_cast<Target*>(context))(stroke); },
        const_cast<void*>(static_cast<const void*>(&visit)));
}

// Draws the strokes of `text`, placed as by ForEachStroke, into `image` with the byte
// `color`, clipped to the image. Returns the generator state after the last draw.
std::uint32_t DrawText(Image image, std::string_view text, int x, int y, std::uint8_t color,
                       int spacing, std::uint32_t state);

// The smallest box holding every pixel that the strokes of `text` can cover, whatever the
// generator state; empty ({0, 0, -1, -1}) when the text lights no cell.
Box TextBox(std::string_view text, int x, int y, int spacing);

// The offset of the first malformed UTF-8 sequence in `text` (overlong forms, surrogates
// and code points past U+10FFFF included), or std::string_view::npos when there is none.
std::size_t FindInvalidUtf8(std::string_view text);

} // namespace hatchfont

#include "hatchfont/render.h"

#include "hatchfont/glyphs.h"

#include <algorithm>

namespace hatchfont {
namespace {

constexpr int StrokeGap = 2; // rows from the lower stroke up to the upper one
constexpr int CellReach = 4; // a stroke's right end lies at most this far right of its cell

constexpr char32_t Malformed = 0xFFFFFFFF; // a malformed UTF-8 sequence: one character

// Decodes the character at text[at] and moves `at` past it. A malformed sequence yields
// Malformed and moves past its longest start that could have begun a character (at least
// one byte), as the usual U+FFFD replacement counts them.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int length = 0;
    unsigned low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing past U+10FFFF
    } else {
        ++at;
        return Malformed;
    }
    char32_t value = lead & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
        const std::size_t i = at + static_cast<std::size_t>(k);
        const unsigned next = i < text.size() ? byte(i) : 0;
        if (next < low || next > high) {
            at = i;
            return Malformed;
        }
        value = (value << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    at += static_cast<std::size_t>(length);
    return value;
}

std::string_view GlyphOf(char32_t c) {
    return c < 0x80 ? GetGlyph(static_cast<unsigned char>(c)) : std::string_view{};
}

// Calls onGlyph(glyph, pen) for each character of `text`.
template <typename OnGlyph>
void WalkText(std::string_view text, int x, int spacing, OnGlyph onGlyph) {
    const std::int64_t step = Advance + std::int64_t{spacing};
    std::int64_t pen = x;
    for (std::size_t at = 0; at < text.size(); pen += step)
        onGlyph(GlyphOf(NextCharacter(text, at)), pen);
}

// The generator advanced by `steps` steps at once: state * Factor + Term.
struct Jump {
    std::uint32_t factor, term;
};

constexpr Jump JumpOf(int steps) {
    Jump jump{1, 0};
    for (int i = 0; i < steps; ++i)
        jump = {NextState(jump.factor) - 1u, NextState(jump.term)};
    return jump;
}

constexpr Jump Jumps[4] = {JumpOf(1), JumpOf(2), JumpOf(3), JumpOf(4)};
static_assert(Jumps[3].factor * 12345u + Jumps[3].term ==
              NextState(NextState(NextState(NextState(12345u)))));

// The four draws of one lit cell (lower stroke's left and right end, then the upper's),
// worked out side by side rather than one after another; `state` moves on four steps.
struct CellJitter {
    int lowerLeft, lowerRight, upperLeft, upperRight;
};

inline CellJitter DrawCell(std::uint32_t& state) {
    const std::uint32_t s = state;
    state = s * Jumps[3].factor + Jumps[3].term;
    return {JitterOf(s * Jumps[0].factor + Jumps[0].term),
            JitterOf(s * Jumps[1].factor + Jumps[1].term),
            JitterOf(s * Jumps[2].factor + Jumps[2].term), JitterOf(state)};
}

// Writes one stroke into `image`, clipped.
void PutStroke(const Image& image, Stroke stroke, std::uint8_t color) {
    if (stroke.row < 0 || stroke.row >= image.height) return;
    const std::int64_t left = std::max<std::int64_t>(stroke.left, 0);
    const std::int64_t right = std::min<std::int64_t>(stroke.right, image.width - 1);
    if (left > right) return;
    std::uint8_t* row = image.pixels + static_cast<std::ptrdiff_t>(stroke.row) * image.stride;
    std::fill(row + left, row + right + 1, color);
}

// Writes a stroke that lies wholly inside the row `row` points at: the pixels from
// left + leftJitter to left + 3 + rightJitter, without a branch or a loop.
inline void PutInside(std::uint8_t* row, int leftJitter, int rightJitter, std::uint8_t color) {
    row[leftJitter] = color;
    row[1] = color;
    row[2] = color;
    row[3] = color;
    row[3 + rightJitter] = color;
}

} // namespace

std::uint32_t ForEachStroke(std::string_view text, int x, int y, int spacing, std::uint32_t state,
                            StrokeSink sink, void* context) {
    WalkText(text, x, spacing, [&](std::string_view glyph, std::int64_t pen) {
        ForEachLitCell(glyph, pen, y, [&](Cell cell) {
            const CellJitter j = DrawCell(state);
            sink(CellStroke(cell, false, j.lowerLeft, j.lowerRight), context);
            sink(CellStroke(cell, true, j.upperLeft, j.upperRight), context);
        });
    });
    return state;
}

std::uint32_t DrawText(Image image, std::string_view text, int x, int y, std::uint8_t color,
                       int spacing, std::uint32_t state) {
    const bool visible = image.pixels != nullptr && image.width > 0 && image.height > 0;
    WalkText(text, x, spacing, [&](std::string_view glyph, std::int64_t pen) {
        ForEachLitCell(glyph, pen, y, [&](Cell cell) {
            const CellJitter j = DrawCell(state);
            if (!visible) return;
            if (cell.left >= 0 && cell.left + CellReach < image.width &&
                cell.row - StrokeGap >= 0 && cell.row < image.height) {
                std::uint8_t* lower = image.pixels +
                                      static_cast<std::ptrdiff_t>(cell.row) * image.stride +
                                      static_cast<std::ptrdiff_t>(cell.left);
                PutInside(lower, j.lowerLeft, j.lowerRight, color);
                PutInside(lower - StrokeGap * image.stride, j.upperLeft, j.upperRight, color);
            } else {
                PutStroke(image, CellStroke(cell, false, j.lowerLeft, j.lowerRight), color);
                PutStroke(image, CellStroke(cell, true, j.upperLeft, j.upperRight), color);
            }
        });
    });
    return state;
}

Box TextBox(std::string_view text, int x, int y, int spacing) {
    Box box{0, 0, -1, -1};
    WalkText(text, x, spacing, [&](std::string_view glyph, std::int64_t pen) {
        ForEachLitCell(glyph, pen, y, [&](Cell cell) {
            const Box cellBox{cell.left, cell.row - StrokeGap, cell.left + CellReach, cell.row};
            if (box.right < box.left) {
                box = cellBox;
                return;
            }
            box = {std::min(box.left, cellBox.left), std::min(box.top, cellBox.top),
                   std::max(box.right, cellBox.right), std::max(box.bottom, cellBox.bottom)};
        });
    });
    return box;
}

std::size_t FindInvalidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        if (NextCharacter(text, at) == Malformed) return start;
    }
    return std::string_view::npos;
}

} // namespace hatchfont

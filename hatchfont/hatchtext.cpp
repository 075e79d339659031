#include "hatchfont.h"

#include "graph.h"
#include "system.h"

namespace {

constexpr int Advance = 18;     // pixels from one pen x to the next, before the spacing
constexpr int BottomRow = 38;   // pixel row of cell row 0's lower stroke, below `y`
constexpr int ColumnStep = 3;   // pixels per cell column
constexpr int RowStep = 4;      // pixel rows per cell row
constexpr int StrokeLength = 3; // right end minus left end, before jitter
constexpr int StrokeGap = 2;    // pixel rows from the lower to the upper stroke

// Positions are signed 16-bit values and wrap as such.
std::int16_t Wrap(int value) { return static_cast<std::int16_t>(value); }

void Stroke(int left, int row) {
    int j1 = Random(2);
    int j2 = Random(2);
    Line(Wrap(left + j1), Wrap(row), Wrap(left + StrokeLength + j2), Wrap(row));
}

} // namespace

void HatchText(std::string_view s, std::int16_t x, std::int16_t y, std::uint16_t color,
               std::int16_t spacing) {
    const std::int16_t bottom = Wrap(y + BottomRow);
    if (s.empty()) return;
    std::int16_t pen = x;
    for (char c : s) {
        std::string_view glyph = GetGlyph(static_cast<unsigned char>(c));
        int u = 0;
        int v = 0;
        SetColor(color);
        for (char cell : glyph) {
            if (cell == '1') {
                Stroke(pen + u, bottom - v);
                Stroke(pen + u, bottom - v - StrokeGap);
            }
            u += ColumnStep;
            if (u == GlyphColumns * ColumnStep) {
                u = 0;
                v += RowStep;
            }
        }
        pen = Wrap(pen + Advance + spacing);
    }
}

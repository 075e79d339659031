#include "hatchfont.h"

#include "platform/graph.h"
#include "platform/system.h"

#include <algorithm>

namespace {

constexpr int Advance = 18;     // pixels from one pen x to the next, before the spacing
constexpr int BottomRow = 38;   // pixel row of cell row 0's lower stroke, below `y`
constexpr int ColumnStep = 3;   // pixels per cell column
constexpr int RowStep = 4;      // pixel rows per cell row
constexpr int StrokeLength = 3; // right end minus left end, before jitter
constexpr int StrokeGap = 2;    // pixel rows from the lower to the upper stroke

// Positions are worked out in full and clamped to the signed 16-bit range only when drawn:
// a position past either end stays far off the screen instead of wrapping round onto it
// (a stroke whose right end wrapped would cross the whole screen).
std::int16_t Clamp(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

void Stroke(int left, int row) {
    int j1 = Random(2);
    int j2 = Random(2);
    Line(Clamp(left + j1), Clamp(row), Clamp(left + StrokeLength + j2), Clamp(row));
}

} // namespace

void HatchText(std::string_view s, std::int16_t x, std::int16_t y, std::uint16_t color,
               std::int16_t spacing) {
    const int bottom = y + BottomRow;
    if (s.empty()) return;
    int pen = x;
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
        pen += Advance + spacing;
    }
}

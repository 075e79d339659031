#include "fontdemo/hatchdraw.h"

#include "hatchfont/render.h"

#include "platform/graph.h"
#include "platform/system.h"

#include <algorithm>

namespace {

// The font library lays positions out in full; they are clamped to the signed 16-bit range
// only when drawn: a position past either end stays far off the screen instead of
// wrapping round onto it (a stroke whose right end wrapped would cross the whole screen).
std::int16_t Clamp(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

// One stroke of a lit cell, its two ends' jitter drawn from the runtime's generator.
void Stroke(hatchfont::Cell cell, bool upper) {
    int j1 = Random(2);
    int j2 = Random(2);
    const hatchfont::Stroke s = hatchfont::CellStroke(cell, upper, j1, j2);
    const std::int16_t row = Clamp(s.row);
    Line(Clamp(s.left), row, Clamp(s.right), row);
}

} // namespace

void HatchText(std::string_view s, std::int16_t x, std::int16_t y, std::uint16_t color,
               std::int16_t spacing) {
    if (s.empty()) return;
    std::int64_t pen = x;
    for (char c : s) {
        std::string_view glyph = hatchfont::GetGlyph(static_cast<unsigned char>(c));
        SetColor(color);
        hatchfont::ForEachLitCell(glyph, pen, y, [](hatchfont::Cell cell) {
            Stroke(cell, false);
            Stroke(cell, true);
        });
        pen += hatchfont::Advance + spacing;
    }
}

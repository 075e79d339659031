// fontstrokes: writes on standard output, as JSON, what the font file is made of: the font
// library's layout and, for every glyph of its table, the strokes of each form
// (fontforms.h). The font build (makefont.py) reads it; nothing here knows of font tables.
//
//   {"advance": 18, "linePitch": 45, "baseline": 31, "missing": [[left, right, row], ...],
//    "glyphs": [{"code": 97, "forms": [[[left, right, row], ...], ...]}, ...]}
//
// A stroke covers pixels `left` to `right` of pixel row `row`, both ends included, for a
// character whose pen x is 0 and whose ten-row grid has its top on row 0; `baseline` is the
// pixel row just below the baseline row's lower stroke; `missing` is the box for a character
// the font lacks (fontforms.h), drawn from the first form's state.
#include "fontforms.h"
#include "hatchfont/hatchfont.h"

#include <cstdio>
#include <string>

int main() {
    std::string out;
    bool first = true;
    const auto add = [&](hatchfont::Stroke s) {
        out += (first ? "[" : ", [") + std::to_string(s.left) + ", " + std::to_string(s.right) +
               ", " + std::to_string(s.row) + "]";
        first = false;
    };
    out =
        "{\"advance\": " + std::to_string(hatchfont::Advance) +
        ", \"linePitch\": " + std::to_string(hatchfont::LinePitch) + ", \"baseline\": " +
        std::to_string(hatchfont::GridBottom - fontforms::BaselineRow * hatchfont::CellHeight + 1) +
        ",\n \"missing\": [";
    fontforms::ForEachMissingBoxStroke(fontforms::FormStates[0], add);
    out += "],\n \"glyphs\": [";
    for (std::size_t g = 0; g < hatchfont::GlyphTable.size(); ++g) {
        const char key = hatchfont::GlyphTable[g].key;
        out += (g == 0 ? "\n  " : ",\n  ");
        out += "{\"code\": " + std::to_string(static_cast<unsigned char>(key)) + ", \"forms\": [";
        for (std::size_t f = 0; f < fontforms::FormStates.size(); ++f) {
            out += f == 0 ? "[" : ", [";
            first = true;
            hatchfont::ForEachStroke(std::string_view(&key, 1), 0, 0, 0, fontforms::FormStates[f],
                                     add);
            out += "]";
        }
        out += "]}";
    }
    out += "\n]}\n";
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0
               ? 0
               : 1;
}

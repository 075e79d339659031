#include "textcells.h"

namespace textcells {
namespace {

// Dot bits of a braille character (U+2800 + bits) by pixel row (0-3) and column (0-1).
constexpr unsigned DotBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// SGR colour numbers (0-7, +8 bright) of the palette's colours, which are in EGA order.
constexpr int AnsiOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

std::string Sgr(int base, std::uint8_t index) {
    const int ansi = AnsiOf[index & 0x0F];
    return "\x1b[" + std::to_string(ansi < 8 ? base + ansi : base + 60 + ansi - 8) + "m";
}

void AppendUtf8(std::string& out, unsigned code) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

} // namespace

std::string Braille(const picture::Picture& picture, bool colours) {
    const bool painted = picture.background != screen::Transparent;
    std::string out;
    for (int top = 0; top < picture.height; top += 4) {
        std::string row;
        std::size_t kept = 0; // bytes of `row` up to its last dot, or all with a background
        int ink = -1;         // the colour last set
        if (colours && painted) row += Sgr(40, picture.background);
        for (int left = 0; left < picture.width; left += 2) {
            unsigned bits = 0;
            int colour = -1;
            for (int dy = 0; dy < 4 && top + dy < picture.height; ++dy) {
                for (int dx = 0; dx < 2 && left + dx < picture.width; ++dx) {
                    const std::uint8_t p =
                        picture
                            .pixels[static_cast<std::size_t>(top + dy) * picture.width + left + dx];
                    if (p == picture.background) continue;
                    bits |= DotBits[dy][dx];
                    if (colour < 0) colour = p;
                }
            }
            if (bits == 0) {
                row += ' ';
            } else {
                if (colours && colour != ink) row += Sgr(30, static_cast<std::uint8_t>(colour));
                ink = colour;
                AppendUtf8(row, 0x2800 + bits);
            }
            if (bits != 0 || painted) kept = row.size();
        }
        row.resize(kept);
        if (colours && (painted || ink >= 0)) row += "\x1b[0m";
        out += row;
        out += '\n';
    }
    return out;
}

} // namespace textcells

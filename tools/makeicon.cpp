// makeicon: the Windows programs' icon, made from the font itself: the glyph 'h' in yellow
// on a blue square, as a Windows icon file (.ico) at 16, 24, 32, 48, 64 and 256 pixels, each
// in those two colours only. 32 is the glyph drawn by the font library (generator state 0),
// 64 and 256 are its pixels as whole blocks. 16, 24 and 48 are drawn on their own pixel
// grid from the glyph's cells, its lit rows filling the height: a lit cell is every other
// pixel row across its width, as the font hatches it (a picture scaled down would average
// the strokes into grey). All but 256 are 32-bit bitmaps, 256 a PNG, as Windows expects.
//
//   makeicon FILE.ico
//
// Its output is committed as platform/windows/hatch.ico (the `update_icon` target); the
// test Icon.MadeFromTheFont checks that the file is what this program makes.
#include "hatchfont/glyphs.h"
#include "hatchfont/render.h"
#include "picture.h"
#include "platform/atomicfile.h"
#include "platform/screen.h"
#include "pngimage.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Side = 32; // the picture's side
constexpr char Letter = 'h';
constexpr std::uint8_t Glyph = 14, Square = 1;

// The picture: one palette index per pixel, row by row, the glyph centred.
std::vector<std::uint8_t> Picture() {
    picture::TextStyle style;
    style.colour = Glyph;
    style.background = Square;
    style.margin = 0;
    picture::Picture glyph;
    std::string error;
    std::vector<std::uint8_t> square(Side * Side, Square);
    if (!picture::LayOutText(std::string(1, Letter), style, glyph, error)) return square;
    const int left = (Side - glyph.width) / 2, top = (Side - glyph.height) / 2;
    for (int y = 0; y < glyph.height && top + y < Side; ++y)
        for (int x = 0; x < glyph.width && left + x < Side; ++x)
            if (top + y >= 0 && left + x >= 0)
                square[(top + y) * Side + left + x] = glyph.pixels[y * glyph.width + x];
    return square;
}

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The glyph drawn on a square of `size` pixels (not a multiple of Side): its lit rows, top
// row first, fill the height, each cell `size / rows` pixels high and as wide as the font's
// cells are for that height, rounded up; centred across. A lit cell is yellow on its
// even pixel rows.
std::vector<std::uint8_t> OnTheGrid(int size) {
    const std::string_view cells = hatchfont::GetGlyph(static_cast<unsigned char>(Letter));
    const int rows = static_cast<int>(cells.size()) / hatchfont::GlyphColumns;
    const auto lit = [&](int column, int row) { // row 0 the bottom one
        return cells[static_cast<std::size_t>(row * hatchfont::GlyphColumns + column)] == '1';
    };
    int top = rows - 1, bottom = 0; // the highest and lowest rows with a lit cell
    while (top > 0 &&
           cells.substr(top * hatchfont::GlyphColumns, hatchfont::GlyphColumns).find('1') ==
               std::string_view::npos)
        --top;
    while (bottom < top &&
           cells.substr(bottom * hatchfont::GlyphColumns, hatchfont::GlyphColumns).find('1') ==
               std::string_view::npos)
        ++bottom;
    const int high = size / (top - bottom + 1);
    const int wide =
        (high * hatchfont::CellWidth + hatchfont::CellHeight - 1) / hatchfont::CellHeight;
    const int left = (size - wide * hatchfont::GlyphColumns) / 2;
    const int down = (size - high * (top - bottom + 1)) / 2;
    std::vector<std::uint8_t> square(static_cast<std::size_t>(size) * size, Square);
    for (int y = down; y < down + high * (top - bottom + 1); y += 2)
        for (int x = left; x < left + wide * hatchfont::GlyphColumns; ++x)
            if (lit((x - left) / wide, top - (y - down) / high))
                square[static_cast<std::size_t>(y) * size + x] = Glyph;
    return square;
}

// A square of palette indices as 0xAARRGGBB, row by row.
std::vector<std::uint32_t> Colours(const std::vector<std::uint8_t>& indices) {
    std::vector<std::uint32_t> out;
    for (const std::uint8_t i : indices) {
        const screen::Rgb c = screen::Palette[i];
        out.push_back(0xFF000000u | std::uint32_t{c.r} << 16 | c.g << 8 | c.b);
    }
    return out;
}

// The picture at `size` pixels: a multiple of Side as whole blocks, else drawn on its grid.
std::vector<std::uint32_t> Pixels(const std::vector<std::uint8_t>& square, int size) {
    if (size % Side != 0) return Colours(OnTheGrid(size));
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            blocks[y * size + x] = square[y * Side / size * Side + x * Side / size];
    return Colours(blocks);
}

// One icon image as a 32-bit bitmap: the header (its height counts the mask too), the
// pixels bottom row first as B G R A, then the 1-bit mask (set: transparent).
std::string Bitmap(const std::vector<std::uint32_t>& pixels, int size) {
    const int maskStride = (size + 31) / 32 * 4;
    std::string out;
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(2 * size));
    Put16(out, 1);  // planes
    Put16(out, 32); // bits per pixel
    Put32(out, 0);  // no compression
    Put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i)
        Put32(out, 0); // resolution, colours
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x)
            Put32(out, pixels[y * size + x]);
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskStride), '\0');
        for (int x = 0; x < size; ++x)
            if ((pixels[y * size + x] >> 24) == 0) row[x / 8] |= static_cast<char>(0x80 >> x % 8);
        out += row;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeicon FILE.ico\n");
        return 2;
    }
    const std::vector<std::uint8_t> square = Picture();
    std::vector<std::pair<int, std::string>> images;
    for (int size : {16, 24, 32, 48, 64})
        images.emplace_back(size, Bitmap(Pixels(square, size), size));
    std::string png, error;
    if (!pngimage::EncodePalette({square.data(), Side, Side, false}, 256 / Side, png, error)) {
        std::fprintf(stderr, "makeicon: %s\n", error.c_str());
        return 1;
    }
    images.emplace_back(256, png);

    std::string ico;
    Put16(ico, 0); // reserved
    Put16(ico, 1); // an icon
    Put16(ico, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const auto& [size, bytes] : images) {
        ico += static_cast<char>(size % 256); // 0 stands for 256
        ico += static_cast<char>(size % 256);
        ico += '\0'; // no palette
        ico += '\0';
        Put16(ico, 1);  // planes
        Put16(ico, 32); // bits per pixel
        Put32(ico, static_cast<std::uint32_t>(bytes.size()));
        Put32(ico, offset);
        offset += static_cast<std::uint32_t>(bytes.size());
    }
    for (const auto& image : images)
        ico += image.second;
    if (!atomicfile::Write(argv[1], ico, error)) {
        std::fprintf(stderr, "makeicon: cannot write '%s': %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}

// makeicon: the Windows programs' icon, made from the font itself: the glyph 'h' drawn by
// the font library (generator state 0) in yellow on a blue square of 32 x 32 pixels, as
// a Windows icon file (.ico) with that picture at 16, 32, 64 and 256 pixels. 32 is the
// picture itself, 64 and 256 are its pixels as whole blocks, 16 is each 2 x 2 block of it
// averaged. The small sizes are 32-bit bitmaps, the 256 one a PNG, as Windows expects.
//
//   makeicon FILE.ico
//
// Its output is committed as platform/windows/hatch.ico (the `update_icon` target); the
// test Icon.MadeFromTheFont checks that the file is what this program makes.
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
    if (!picture::LayOutText("h", style, glyph, error)) return square;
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

// The picture at `size` pixels (a multiple of Side, or Side / 2) as 0xAARRGGBB, row by row.
std::vector<std::uint32_t> Pixels(const std::vector<std::uint8_t>& square, int size) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (size >= Side) {
                const screen::Rgb c =
                    screen::Palette[square[y * Side / size * Side + x * Side / size]];
                out[y * size + x] = 0xFF000000u | std::uint32_t{c.r} << 16 | c.g << 8 | c.b;
                continue;
            }
            const int k = Side / size; // a k x k block, averaged
            unsigned r = 0, g = 0, b = 0;
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) {
                    const screen::Rgb c = screen::Palette[square[(y * k + dy) * Side + x * k + dx]];
                    r += c.r, g += c.g, b += c.b;
                }
            const unsigned n = static_cast<unsigned>(k * k);
            out[y * size + x] =
                0xFF000000u | (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
        }
    }
    return out;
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
    for (int size : {16, 32, 64})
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

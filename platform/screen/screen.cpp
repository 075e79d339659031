#include "platform/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace screen {
namespace {

// Floor of a / b for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

void Put(Pixels& pixels, int x, int y, std::uint8_t color) {
    if (x >= 0 && x < Width && y >= 0 && y < Height) {
        pixels[static_cast<std::size_t>(y) * Width + static_cast<std::size_t>(x)] = color;
    }
}

} // namespace

void Fill(Pixels& pixels, std::uint8_t color) {
    std::memset(pixels.data(), color & 0x0F, pixels.size());
}

void DrawLine(Pixels& pixels, int x1, int y1, int x2, int y2, std::uint8_t color) {
    color &= 0x0F;
    if (y1 == y2) { // The font's strokes: one clamped run of a row.
        if (y1 < 0 || y1 >= Height) return;
        int left = std::max(std::min(x1, x2), 0);
        int right = std::min(std::max(x1, x2), Width - 1);
        if (left > right) return;
        std::memset(&pixels[static_cast<std::size_t>(y1) * Width + left], color,
                    static_cast<std::size_t>(right - left + 1));
        return;
    }
    // General case: walk the major axis from the end with the smaller major coordinate, so
    // that both directions give the same pixels; the minor coordinate at step t is the
    // exact rounding (halves up) of the ideal line. Only the steps whose major coordinate
    // lies on the screen are visited, so a far-off line costs no more than a short one.
    bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
    int a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
    int a2 = xMajor ? x2 : y2, b2 = xMajor ? y2 : x2;
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const std::int64_t span = a2 - a1; // > 0, since the line is not a single point here
    const std::int64_t rise = b2 - b1;
    const int limit = (xMajor ? Width : Height) - 1;
    const int from = std::max(a1, 0);
    const int to = std::min(a2, limit);
    for (int a = from; a <= to; ++a) {
        std::int64_t t = a - a1;
        int b = b1 + static_cast<int>(FloorDiv(2 * t * rise + span, 2 * span));
        if (xMajor) {
            Put(pixels, a, b, color);
        } else {
            Put(pixels, b, a, color);
        }
    }
}

void ToRgb(const Pixels& pixels, std::uint8_t* rgb) {
    for (std::uint8_t index : pixels) {
        const Rgb& c = Palette[index & 0x0F];
        *rgb++ = c.r;
        *rgb++ = c.g;
        *rgb++ = c.b;
    }
}

} // namespace screen

/*
 * Places the 640 x 480 screen in a target of another size and copies it there as 32-bit pixels.
 * Fit chooses scale and corner, CutNote puts into words what that placement cuts off, and
 * CopyScaled takes any placement, negative corners included. The copy first works out which source
 * rows and columns reach the target, then writes the margins and the picture separately. Nothing
 * is kept between calls.
 */
#include "platform/scaled.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace screen {
namespace {

// The screen's rows (or columns) [first, last) that reach the target's [0, size) when the
// picture starts at `offset` with blocks of `scale`.
void Reaching(int offset, int scale, int count, int size, int& first, int& last) {
    // Rounded down, so a block that straddles the edge still counts: offset -7 at scale 3 gives 2,
    // the block covering -1 to 1.
    first = offset < 0 ? -offset / scale : 0;
    // Rounded up for the same reason: with size 10, offset -7 and scale 3, last is 6, as block 5
    // covers 8 to 10.
    last = size <= offset ? 0 : std::min(count, (size - offset + scale - 1) / scale);
}

} // namespace

Placement Fit(int width, int height) {
    // For 1920 x 1080 the quotients are 3 and 2, so the scale is 2 and the corner (320, 60); a
    // quotient of 0 becomes 1.
    const int scale = std::max(1, std::min(width / Width, height / Height));
    return {scale, (width - Width * scale) / 2, (height - Height * scale) / 2};
}

std::string CutNote(int width, int height) {
    if (width >= Width && height >= Height) return "";
    const Placement at = Fit(width, height);
    std::string cut;
    auto side = [&cut](int pixels, const char* where) {
        if (pixels > 0) cut += ", " + std::to_string(pixels) + " " + where;
    };
    if (width < Width) {
        side(-at.left, "left");
        // What the left side did not take: at width 601, left is -19, so 19 are cut there and 20
        // here.
        side(Width + at.left - width, "right");
    }
    if (height < Height) {
        side(-at.top, "top");
        side(Height + at.top - height, "bottom");
    }
    // Some side is always cut here, if only by one pixel, so `cut` is not empty and substr(1) just
    // drops its leading comma.
    return std::to_string(width) + " x " + std::to_string(height) + " is smaller than " +
           std::to_string(Width) + " x " + std::to_string(Height) +
           ": the picture at 1x, centred, cut" + cut.substr(1);
}

void CopyScaled(const Pixels& pixels, std::span<const std::uint32_t, 16> colours, Placement at,
                Buffer32 target, Margins margins) {
    const int k = at.scale;
    const std::uint32_t background = colours[0];
    auto row = [&](int y) {
        // The pitch counts bytes, so the row is found before the cast to pixels.
        return reinterpret_cast<std::uint32_t*>(target.pixels + y * target.pitch);
    };
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    Reaching(at.top, k, Height, target.height, firstRow, lastRow);
    Reaching(at.left, k, Width, target.width, firstColumn, lastColumn);
    const bool fill = margins == Margins::Fill;
    // Leaving here also guards the margin code below: a picture wholly to the right would make x0
    // exceed the width, and the fill would overrun the row.
    if (firstRow >= lastRow || firstColumn >= lastColumn) { // nothing of the picture shows
        if (fill)
            for (int y = 0; y < target.height; ++y)
                std::fill_n(row(y), target.width, background);
        return;
    }
    // The target's columns [x0, x1) and rows [top, bottom) that the picture covers.
    const int x0 = std::max(0, at.left), x1 = std::min(target.width, at.left + Width * k);
    const int top = std::max(0, at.top), bottom = std::min(target.height, at.top + Height * k);
    if (margins == Margins::OnBlack) { // only what differs from the black already there
        for (int sy = firstRow; sy < lastRow; ++sy) {
            const int y0 = std::max(0, at.top + sy * k);
            const int y1 = std::min(target.height, at.top + (sy + 1) * k);
            const std::uint8_t* source = &pixels[static_cast<std::size_t>(sy) * Width];
            for (int sx = firstColumn; sx < lastColumn; ++sx) {
                const std::uint32_t c = colours[source[sx] & 15];
                // Compares colours, not indices, so any entry equal to colours[0] is skipped too.
                if (c == background) continue;
                const int bx0 = std::max(x0, at.left + sx * k);
                const int bx1 = std::min(x1, at.left + (sx + 1) * k);
                for (int y = y0; y < y1; ++y)
                    std::fill(row(y) + bx0, row(y) + bx1, c);
            }
        }
        return;
    }
    if (fill) {
        for (int y = 0; y < top; ++y)
            std::fill_n(row(y), target.width, background);
        for (int y = bottom; y < target.height; ++y)
            std::fill_n(row(y), target.width, background);
        // Beside the picture only the strips left and right of it are filled, so no pixel is
        // written twice.
        for (int y = top; y < bottom; ++y) {
            std::fill_n(row(y), x0, background);
            std::fill_n(row(y) + x1, target.width - x1, background);
        }
    }
    for (int sy = firstRow; sy < lastRow; ++sy) {
        const int y0 = std::max(0, at.top + sy * k);
        const int y1 = std::min(target.height, at.top + (sy + 1) * k);
        std::uint32_t* first = row(y0) + x0;
        // One row written, block by block (the first and last perhaps cut), then copied
        // to the rest of the block's rows.
        const std::uint8_t* source = &pixels[static_cast<std::size_t>(sy) * Width];
        std::uint32_t* out = first;
        std::uint32_t* const end = first + (x1 - x0);
        int sx = firstColumn;
        // With left -7 and scale 3, cut is 1: column 2 has lost one pixel and writes its other
        // two.
        if (const int cut = (x0 - at.left) % k; cut != 0) { // a block begun left of x0
            const std::uint32_t c = colours[source[sx++] & 15];
            for (int i = cut; i < k && out < end; ++i)
                *out++ = c;
        }
        // Continuing that example with x1 = 10: whole is 5, so columns 3 and 4 are written in full
        // and column 5 gets the last two pixels.
        const int whole = std::min(lastColumn, (x1 - at.left) / k); // blocks that end by x1
        if (k == 1) {
            for (; sx < whole; ++sx)
                *out++ = colours[source[sx] & 15];
        } else {
            for (; sx < whole; ++sx) {
                const std::uint32_t c = colours[source[sx] & 15];
                for (int i = 0; i < k; ++i)
                    *out++ = c;
            }
        }
        if (out < end) { // a block that x1 cuts
            const std::uint32_t c = colours[source[sx] & 15];
            while (out < end)
                *out++ = c;
        }
        const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
        // Starts below y0, the block's first visible row, which may not be its first when the top
        // is cut.
        for (int y = y0 + 1; y < y1; ++y)
            std::memcpy(target.pixels + y * target.pitch + x0 * 4, first, bytes);
    }
}

} // namespace screen

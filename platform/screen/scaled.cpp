#include "platform/scaled.h"

#include <algorithm>
#include <cstring>

namespace screen {
namespace {

// The screen's rows (or columns) [first, last) that reach the target's [0, size) when the
// picture starts at `offset` with blocks of `scale`.
void Reaching(int offset, int scale, int count, int size, int& first, int& last) {
    first = offset < 0 ? -offset / scale : 0;
    last = size <= offset ? 0 : std::min(count, (size - offset + scale - 1) / scale);
}

} // namespace

Placement Fit(int width, int height) {
    const int scale = std::max(1, std::min(width / Width, height / Height));
    return {scale, (width - Width * scale) / 2, (height - Height * scale) / 2};
}

void CopyScaled(const Pixels& pixels, std::span<const std::uint32_t, 16> colours, Placement at,
                Buffer32 target) {
    const int k = at.scale;
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    Reaching(at.top, k, Height, target.height, firstRow, lastRow);
    Reaching(at.left, k, Width, target.width, firstColumn, lastColumn);
    if (firstRow >= lastRow || firstColumn >= lastColumn) return;
    // The target's columns [x0, x1) that the picture covers.
    const int x0 = std::max(0, at.left), x1 = std::min(target.width, at.left + Width * k);
    for (int sy = firstRow; sy < lastRow; ++sy) {
        const int y0 = std::max(0, at.top + sy * k);
        const int y1 = std::min(target.height, at.top + (sy + 1) * k);
        auto* first = reinterpret_cast<std::uint32_t*>(target.pixels + y0 * target.pitch) + x0;
        // One row written, block by block (the first and last perhaps cut), then copied
        // to the rest of the block's rows.
        const std::uint8_t* source = &pixels[static_cast<std::size_t>(sy) * Width];
        std::uint32_t* out = first;
        std::uint32_t* const end = first + (x1 - x0);
        int sx = firstColumn;
        if (const int cut = (x0 - at.left) % k; cut != 0) { // a block begun left of x0
            const std::uint32_t c = colours[source[sx++] & 15];
            for (int i = cut; i < k && out < end; ++i)
                *out++ = c;
        }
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
        for (int y = y0 + 1; y < y1; ++y)
            std::memcpy(target.pixels + y * target.pitch + x0 * 4, first, bytes);
    }
}

} // namespace screen

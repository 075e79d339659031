// The screen as a display shows it: where it goes in an area of device pixels (the largest
// whole-number scale that fits, centred), the palette as 32-bit XRGB pixels, and the copy of
// the screen at a whole-number scale into a buffer of 32-bit pixels of any pitch,
// nearest-neighbour.
//
// Pure memory: no display, no operating system. What lies outside the buffer is clipped
// away; the buffer's pixels outside the picture (the margins) are left as they are.
#pragma once

#include "platform/screen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace screen {

// Where the screen goes: each of its pixels a `scale` x `scale` block, its top-left corner
// at (left, top) of the area; negative when the area is smaller than the screen.
struct Placement {
    int scale = 1;
    int left = 0, top = 0;
};

// The largest whole-number scale at which the screen fits `width` x `height` (at least 1),
// centred: the margins are halved, rounded toward zero, so that an odd pixel is on the
// right or at the bottom, and an area smaller than the screen shows its middle part.
Placement Fit(int width, int height);

// The palette as 32-bit XRGB pixels (0xFFRRGGBB, the top byte opaque), as DRM dumb buffers
// and wl_shm's XRGB8888 take them.
inline constexpr std::array<std::uint32_t, 16> PaletteXrgb = [] {
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | std::uint32_t{Palette[i].r} << 16 |
                     std::uint32_t{Palette[i].g} << 8 | Palette[i].b;
    return colours;
}();

// A buffer of 32-bit pixels: `width` x `height`, each row `pitch` bytes after the one above
// (at least 4 x width).
struct Buffer32 {
    std::byte* pixels;
    int width, height;
    std::size_t pitch;
};

// Writes `pixels` into `target` at `at`, each palette index (low four bits) as its entry of
// `colours`; clipped to the buffer, the margins untouched.
void CopyScaled(const Pixels& pixels, std::span<const std::uint32_t, 16> colours, Placement at,
                Buffer32 target);

} // namespace screen

// The screen as a display shows it: where it goes in an area of device pixels (the largest
// whole-number scale that fits, centred), the palette as 32-bit XRGB pixels, and the copy of
// the screen at a whole-number scale into a buffer of 32-bit pixels of any pitch,
// nearest-neighbour.
//
// Pure memory: no display, no operating system. What lies outside the buffer is clipped
// away; the buffer's pixels outside the picture (the margins) take colour 0, the black
// background, so that a display need not clear them first.
#pragma once

#include "platform/screen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace screen {

// Where the screen goes: each of its pixels a `scale` x `scale` block, its top-left corner
// at (left, top) of the area; negative when the area is smaller than the screen.
struct Placement {
    int scale = 1;
    int left = 0, top = 0;
};

// The largest whole-number scale at which the screen fits `width` x `height` (at least 1),
// centred: the margins are halved, rounded toward zero, so that an odd pixel is on the
// right or at the bottom. An area smaller than the screen, either way, shows it at 1x,
// centred, its middle part: cut equally on both sides (the odd pixel on the right or at
// the bottom), the same rule on every display.
Placement Fit(int width, int height);

// What Fit does to an area smaller than the screen, in words: "600 x 400 is smaller than
// 640 x 480: the picture at 1x, centred, cut 20 left, 20 right, 40 top, 40 bottom" (the
// sides cut only); "" for an area the whole screen fits.
std::string CutNote(int width, int height);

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

// Whether a copy writes the margins, or leaves them to a buffer that holds them already;
// OnBlack: the whole buffer holds colours[0] already (a new one), so only the picture's
// pixels of other colours need writing.
enum class Margins { Fill, Keep, OnBlack };

// Writes `pixels` into `target` at `at`, each palette index (low four bits) as its entry of
// `colours`, clipped to the buffer, and with Margins::Fill every other pixel of its
// `width` x `height` as `colours[0]` (with Keep those are left as they are; with OnBlack
// so are the picture's pixels of colours[0]); the bytes of each row past `width` are left
// as they are.
void CopyScaled(const Pixels& pixels, std::span<const std::uint32_t, 16> colours, Placement at,
                Buffer32 target, Margins margins = Margins::Fill);

} // namespace screen

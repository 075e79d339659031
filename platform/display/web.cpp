// The page's display: graphics mode shows the 640 x 480 screen on the page's canvas, alone
// on black; the page scales it by the largest whole number of device pixels that fits and
// places it at a whole device pixel (page.js). Showing returns once the browser has painted
// the picture. Keys are the page's, read by the console.
#include "driver.h"

#include "platform/scaled.h"
#include "platform/system.h"

#include <array>
#include <cstdint>
#include <emscripten.h>
#include <string_view>

namespace web {
namespace {

// clang-format off
// Shows the (black) canvas in place of the text screen; returns 0 when the page has none.
EM_JS(int, PageOpenGraphics, (), { return Module.page.openGraphics(); });
// Puts the 640 x 480 RGBA image on the canvas; returns once the browser has painted it.
EM_ASYNC_JS(void, PageShow, (const std::uint8_t* rgba, int length), {
    await Module.page.show(HEAPU8.subarray(rgba, rgba + length));
});
// Shows the text screen again.
EM_JS(void, PageCloseGraphics, (), { Module.page.closeGraphics(); });
// Tells the page the generator state that the picture is drawn from.
EM_JS(void, PageNoteState, (double state), { Module.page.noteState(state); });
// clang-format on

// The palette as the canvas's 32-bit pixels: R, G, B and an opaque A, in memory order
// (little-endian: 0xAABBGGRR), from the XRGB palette.
constexpr std::array<std::uint32_t, 16> CanvasColours = [] {
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t x = screen::PaletteXrgb[i];
        colours[i] = (x & 0xFF00FF00u) | (x >> 16 & 0xFFu) | (x & 0xFFu) << 16;
    }
    return colours;
}();

std::array<std::uint32_t, screen::PixelCount> image{}; // the canvas image

// Opening is the last platform step before the first draw request: the state now is the
// one the picture is drawn from.
display::Outcome Open(std::string_view) {
    if (!PageOpenGraphics()) return display::NotTaken("the page has no canvas");
    PageNoteState(GetRandSeed());
    return display::Taken("the page's canvas");
}

void Show(const screen::Pixels& pixels) {
    for (std::size_t i = 0; i < pixels.size(); ++i)
        image[i] = CanvasColours[pixels[i] & 0x0F]; // wasm is little-endian
    PageShow(reinterpret_cast<const std::uint8_t*>(image.data()),
             static_cast<int>(image.size() * sizeof image[0]));
}

void Close() { PageCloseGraphics(); }

} // namespace
} // namespace web

namespace display {
extern const Driver WebDisplay = {
    .name = "web", .staysAtExit = true, .open = web::Open, .close = web::Close, .show = web::Show};
} // namespace display

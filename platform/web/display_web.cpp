// The page's display: graphics mode shows the 640 x 480 screen on the page's canvas, alone
// on black; the page scales it by the largest whole number of device pixels that fits and
// places it at a whole device pixel (page.js). The screen is shown at the key wait, and the
// wait begins once the browser has painted it.
//
// Opening the display is the last platform step before the first draw request, so it is
// also where the page's fixed generator state (?state=N in its address) takes effect; the
// page is told the state that the picture is drawn from, to offer a link to it.

#include "platform/display.h"

#include "platform/system.h"

#include <array>
#include <cstdint>
#include <emscripten.h>
#include <string_view>

namespace display {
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
// The generator state that the page's address fixes, or -1 when it fixes none.
EM_JS(double, PageFixedState, (), { return Module.page.fixedState(); });
// Tells the page the generator state before the first draw request.
EM_JS(void, PageNoteState, (double state), { Module.page.noteState(state); });
// clang-format on

// The palette as the canvas's 32-bit pixels: R, G, B and an opaque A, in memory order.
constexpr std::array<std::uint32_t, 16> CanvasColours = [] {
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const screen::Rgb& c = screen::Palette[i];
        colours[i] = 0xFF000000u | std::uint32_t{c.b} << 16 | std::uint32_t{c.g} << 8 | c.r;
    }
    return colours;
}();

bool open = false; // graphics mode on the page
const screen::Pixels* shown = nullptr;
bool changed = false;
std::array<std::uint32_t, screen::PixelCount> image{}; // the canvas image

} // namespace

bool Open(bool memoryOnly, const screen::Pixels& pixels, std::string_view /*caption*/) {
    Close();
    shown = &pixels;
    changed = true;
    if (memoryOnly) return true;
    if (!PageOpenGraphics()) return false;
    const double fixed = PageFixedState();
    if (fixed >= 0) SetRandSeed(static_cast<std::uint32_t>(fixed));
    PageNoteState(GetRandSeed());
    return open = true;
}

void MarkChanged() { changed = true; }

void Present() {
    if (!changed || !open) return;
    changed = false;
    const screen::Pixels& pixels = *shown;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        image[i] = CanvasColours[pixels[i] & 0x0F]; // wasm is little-endian
    PageShow(reinterpret_cast<const std::uint8_t*>(image.data()),
             static_cast<int>(image.size() * sizeof image[0]));
}

void Close() {
    if (open) PageCloseGraphics();
    open = false;
}

} // namespace display

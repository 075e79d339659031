// The page's display: graphics mode shows the 640 x 480 screen on the page's canvas, alone
// on black. The canvas has one pixel per device pixel; the display places the picture on
// it (`screen::Fit`: the largest whole number of device pixels per screen pixel that fits,
// at a whole device pixel; on a high-density screen where that leaves much of the window
// empty, the limiting side filled, each screen pixel a block of whole device pixels) and
// hands the page the pixels to put, once. Showing returns once the browser has painted the
// picture; the page asks for the placement again when its window or pixel ratio changes.
// Keys are the page's, read by the console.
#include "driver.h"

#include "platform/scaled.h"
#include "platform/system.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <emscripten.h>
#include <memory>
#include <string_view>

namespace web {
namespace {

// clang-format off
// Shows the canvas, black, in place of the text screen; returns 0 when the page has none.
// The page calls `placeAgain` when the window's size or pixel ratio changes.
EM_JS(int, PageOpenGraphics, (), {
    return Module.page.openGraphics(() => Module["_WebPlaceAgain"]());
});
// Writes the window's whole device pixels, width and height, and 1 when the picture may
// fill the limiting side (a high-density screen, fractional scales allowed), into `view`.
EM_JS(void, PageView, (int* view), {
    const [width, height, mayFill] = Module.page.view();
    HEAP32[view >> 2] = width;
    HEAP32[(view >> 2) + 1] = height;
    HEAP32[(view >> 2) + 2] = mayFill;
});
// Puts `width` x `height` RGBA pixels on the canvas at (left, top), each `scale` device
// pixels wide and high (1: as they are).
EM_JS(void, PagePut, (const std::uint32_t* pixels, int width, int height, int left, int top,
                      int scale), {
    Module.page.put(HEAPU8.subarray(pixels, pixels + width * height * 4), width, height, left,
                    top, scale);
});
// Returns once the browser has painted what was put.
EM_ASYNC_JS(void, PageAwaitPaint, (), { await Module.page.awaitPaint(); });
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

struct State {
    const screen::Pixels* shown = nullptr;  // the screen last shown, placed again on a change
    std::unique_ptr<std::uint32_t[]> image; // the pixels handed to the page
    std::size_t imageSize = 0;              // how many it has room for
};
State state;

// The picture on a view of `width` x `height` device pixels: `scale` device pixels per
// screen pixel at (left, top), or, when `filled`, `width` x `height` of the view's pixels.
struct Placed {
    bool filled = false;
    int scale = 1, left = 0, top = 0, width = screen::Width, height = screen::Height;
};

// screen::Fit, unless `mayFill` and that scale leaves more than a quarter of the limiting
// side empty: then the picture fills that side, centred at a whole device pixel (the
// smaller half of an odd spare pixel on the left or top).
Placed Place(int width, int height, bool mayFill) {
    const screen::Placement at = screen::Fit(width, height);
    const bool widthLimits =
        static_cast<long>(width) * screen::Height <= static_cast<long>(height) * screen::Width;
    const int side = widthLimits ? width : height;
    const int used = (widthLimits ? screen::Width : screen::Height) * at.scale;
    if (!mayFill || width < screen::Width || height < screen::Height || (side - used) * 4 <= side)
        return {false, at.scale, at.left, at.top};
    const int w = widthLimits ? width : height * screen::Width / screen::Height;
    const int h = widthLimits ? width * screen::Height / screen::Width : height;
    return {true, 1, (width - w) / 2, (height - h) / 2, w, h};
}

// The screen scaled to `w` x `h` pixels (at least 640 x 480), sharp: screen pixel (x, y)
// becomes the block of columns u with floor(u * 640 / w) = x and rows v with
// floor(v * 480 / h) = y, so every block is the floor or the ceiling of the scale wide and
// high, the larger ones spread evenly, each one colour. Plain pointers in the loops: at the
// page's size-first optimisation the containers' accessors stay calls.
void FillScaled(const screen::Pixels& pixels, int w, int h, std::uint32_t* out) {
    const std::uint32_t* const colours = CanvasColours.data();
    const std::uint8_t* const screen = pixels.data();
    if (w == screen::Width && h == screen::Height) {
        for (std::size_t i = 0; i < screen::PixelCount; ++i)
            out[i] = colours[screen[i] & 0x0F];
        return;
    }
    const std::unique_ptr<std::uint16_t[]> columnsOwned(
        new std::uint16_t[static_cast<std::size_t>(w)]);
    std::uint16_t* const columns = columnsOwned.get();
    for (int u = 0; u < w; ++u)
        columns[u] = static_cast<std::uint16_t>(u * screen::Width / w);
    int last = -1;
    for (int v = 0; v < h; ++v) {
        std::uint32_t* const row = out + static_cast<std::size_t>(v) * w;
        const int y = v * screen::Height / h;
        if (y == last) { // the same screen row as the row above
            std::memcpy(row, row - w, static_cast<std::size_t>(w) * 4);
            continue;
        }
        last = y;
        const std::uint8_t* const source = screen + static_cast<std::size_t>(y) * screen::Width;
        for (int u = 0; u < w; ++u)
            row[u] = colours[source[columns[u]] & 0x0F];
    }
}

// Places `pixels` on the page's view as it is now and puts them there. Kept apart from
// Show, which awaits the page: the loops are not instrumented to be resumed.
[[gnu::noinline]] void Put(const screen::Pixels& pixels) {
    std::array<int, 3> view{};
    PageView(view.data());
    const Placed at = Place(view[0], view[1], view[2] != 0);
    const std::size_t size = static_cast<std::size_t>(at.width) * at.height;
    if (size > state.imageSize) { // room for it, not cleared: every pixel is written
        state.image.reset(new std::uint32_t[size]);
        state.imageSize = size;
    }
    // Filled, the screen scaled to the picture's size; else the screen as it is, which the
    // page scales by whole device pixels.
    FillScaled(pixels, at.width, at.height, state.image.get());
    PagePut(state.image.get(), at.width, at.height, at.left, at.top, at.filled ? 1 : at.scale);
}

// Opening is the last platform step before the first draw request: the state now is the
// one the picture is drawn from.
display::Outcome Open(std::string_view) {
    if (!PageOpenGraphics()) return display::NotTaken("the page has no canvas");
    PageNoteState(GetRandSeed());
    return display::Taken("the page's canvas");
}

void Show(const screen::Pixels& pixels) {
    state.shown = &pixels;
    Put(pixels);
    PageAwaitPaint();
}

void Close() {
    PageCloseGraphics();
    state = State{};
}

} // namespace
} // namespace web

// The page's call when its window or pixel ratio changes in graphics mode.
extern "C" EMSCRIPTEN_KEEPALIVE void WebPlaceAgain() {
    if (web::state.shown != nullptr) web::Put(*web::state.shown);
}

namespace display {
extern const Driver WebDisplay = {
    .name = "web", .staysAtExit = true, .open = web::Open, .close = web::Close, .show = web::Show};
} // namespace display

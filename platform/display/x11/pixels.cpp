// Inside the X11 display: the picture. The visual (TrueColor, its own colour map where the
// default visual is another), the X pixel value of each palette colour, and the band of rows
// of the scaled picture that the seam copies the picture into, put with XPutImage a band at
// a time, the margins black rectangles.
#include "x11.h"

#include "platform/diagnostics.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

namespace x11 {
namespace {

constexpr int BandRows = 16; // rows of the picture scaled and put at a time
static_assert(screen::Height % BandRows == 0);

// The position of the lowest set bit of `mask` (0 for no bits).
int Shift(unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

// How many contiguous set bits `mask` has from its lowest one.
int Bits(unsigned long mask) { return std::countr_one(mask >> Shift(mask)); }

// One 8-bit channel placed into a TrueColor mask.
unsigned long Channel(unsigned value, unsigned long mask) {
    const int bits = Bits(mask);
    return (static_cast<unsigned long>(value >> (8 - std::min(bits, 8))) << Shift(mask)) & mask;
}

} // namespace

const char* ClassName(int c) {
    constexpr const char* Names[] = {"StaticGray",  "GrayScale", "StaticColor",
                                     "PseudoColor", "TrueColor", "DirectColor"};
    return c >= StaticGray && c <= DirectColor ? Names[c] : "unknown";
}

bool PickVisual(int screenNumber, Window root, std::string& why) {
    conn.visual = DefaultVisual(conn.display, screenNumber);
    conn.depth = DefaultDepth(conn.display, screenNumber);
    if (conn.visual->c_class != TrueColor) {
        XVisualInfo info{};
        if (!XMatchVisualInfo(conn.display, screenNumber, 24, TrueColor, &info)) {
            why = std::string("the screen's visual is ") + ClassName(conn.visual->c_class) +
                  " of depth " + std::to_string(conn.depth) +
                  ", and it has no TrueColor visual of depth 24";
            return false;
        }
        conn.visual = info.visual;
        conn.depth = info.depth;
        conn.colormap = XCreateColormap(conn.display, root, conn.visual, AllocNone);
    }
    // The bits of a 32-bit pixel outside the colour masks (the top byte of depth 24) set,
    // as an opaque alpha: whoever takes the pixels for ARGB sees them opaque.
    const unsigned long colourBits =
        conn.visual->red_mask | conn.visual->green_mask | conn.visual->blue_mask;
    const std::uint32_t opaque = conn.depth == 24 ? ~static_cast<std::uint32_t>(colourBits) : 0;
    for (int i = 0; i < 16; ++i)
        conn.pixelOf[i] = opaque | static_cast<std::uint32_t>(
                                       Channel(screen::Palette[i].r, conn.visual->red_mask) |
                                       Channel(screen::Palette[i].g, conn.visual->green_mask) |
                                       Channel(screen::Palette[i].b, conn.visual->blue_mask));
    return true;
}

XImage* BandFor(int scale) {
    if (conn.band != nullptr && conn.bandScale == scale) return conn.band;
    if (conn.band != nullptr) XDestroyImage(conn.band);
    conn.band = nullptr;
    const int w = screen::Width * scale, rows = BandRows * scale;
    XImage* band =
        XCreateImage(conn.display, conn.visual, static_cast<unsigned>(conn.depth), ZPixmap, 0,
                     nullptr, static_cast<unsigned>(w), static_cast<unsigned>(rows), 32, 0);
    if (band == nullptr) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(band->bytes_per_line) * rows;
    band->data = static_cast<char*>(std::malloc(bytes));
    if (band->data == nullptr) {
        XDestroyImage(band);
        return nullptr;
    }
    std::memset(band->data, 0, bytes);
    conn.band = band;
    conn.bandScale = scale;
    return band;
}

bool Direct(const XImage& image) {
    const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return image.bits_per_pixel == 32 && image.byte_order == hostOrder;
}

// Where the seam places the picture: the window, whose pixels the picture is put into in
// strips (Strip). Where a window manager gave the window another size or place than the
// monitor's, the monitor's rectangle in it is the area, and the note says where the manager
// placed it. Nothing while the window has not been on view (its first Expose draws).
bool Target(display::Target& t, bool) {
    if (conn.display == nullptr || !conn.exposed) return false;
    conn.drawnAfterMap = true;
    const Monitor& m = conn.monitor;
    t.width = conn.width;
    t.height = conn.height;
    t.where = "on monitor " + m.name + " (" + m.chosen + ") at " + std::to_string(m.x) + "," +
              std::to_string(m.y) + ", window " + std::to_string(conn.width) + " x " +
              std::to_string(conn.height);
    if (conn.managed && !conn.placeKnown) {
        Window child = 0;
        conn.placeKnown = XTranslateCoordinates(conn.display, conn.window, conn.root, 0, 0,
                                                &conn.left, &conn.top, &child) != 0;
    }
    if (conn.managed && conn.placeKnown &&
        (conn.left != m.x || conn.top != m.y || conn.width != m.width || conn.height != m.height)) {
        t.areaLeft = m.x - conn.left;
        t.areaTop = m.y - conn.top;
        t.areaWidth = m.width;
        t.areaHeight = m.height;
        t.where += " at " + std::to_string(conn.left) + "," + std::to_string(conn.top) +
                   " as the window manager placed it";
    }
    return true;
}

// A band of BandRows rows of the picture at its scale, so that the scaled picture is never
// whole in memory.
bool Strip(screen::Placement at, display::Target& strip) {
    XImage* band = BandFor(at.scale);
    if (band == nullptr) {
        diagnostics::Note("display x11: no memory for the picture");
        return false;
    }
    strip.pixels = reinterpret_cast<std::byte*>(band->data);
    strip.width = band->width;
    strip.height = band->height;
    strip.pitch = static_cast<std::size_t>(band->bytes_per_line);
    strip.colours = conn.pixelOf;
    return true;
}

// Puts the band in its place in the window (parts outside it are clipped by the server);
// after the last one, the margins around the picture black, and all of it sent.
void Present(const display::Target& strip, screen::Placement at) {
    XPutImage(conn.display, conn.window, conn.gc, conn.band, 0, 0, at.left, at.top + strip.top,
              static_cast<unsigned>(strip.width), static_cast<unsigned>(strip.height));
    const int w = screen::Width * at.scale, h = screen::Height * at.scale;
    if (strip.top + strip.height < h) return;
    XSetForeground(conn.display, conn.gc, conn.pixelOf[0]); // opaque black
    auto clip = [](int v) { return static_cast<unsigned short>(std::clamp(v, 0, 65535)); };
    const int left = at.left, top = at.top;
    XRectangle margins[4] = {{0, 0, clip(conn.width), clip(top)},
                             {0, static_cast<short>(std::max(top + h, 0)), clip(conn.width),
                              clip(conn.height - top - h)},
                             {0, static_cast<short>(std::max(top, 0)), clip(left), clip(h)},
                             {static_cast<short>(std::max(left + w, 0)),
                              static_cast<short>(std::max(top, 0)), clip(conn.width - left - w),
                              clip(h)}};
    XFillRectangles(conn.display, conn.window, conn.gc, margins, 4);
    XFlush(conn.display);
}

} // namespace x11

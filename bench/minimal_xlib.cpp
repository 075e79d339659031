// The floor for the demo's X11 display: the least a program needs to show the
// demonstration screen full-screen on an X server and wait for a key, with plain Xlib.
// It draws the screen of generator state 0 with the font library into a buffer of palette
// indices and opens a top-level window of the display's own size with no decorations
// (Motif hints), whose full-screen state (_NET_WM_STATE_FULLSCREEN) is set before it is
// mapped. The window has no background, so that the server fills nothing when it maps it:
// the picture (largest whole-number scale, centred) is put with XPutImage whenever the
// window is exposed, and the margins around it filled black after it. It hides the pointer, takes
// the keyboard focus on a bare server, and exits 0 on the first key press that is not a modifier
// alone, or when the window manager closes the window. No pause, no console. Exits 1 when there is
// no X server or its screen is not TrueColor.
#include "fontdemo/demostrokes.h"
#include "hatchfont/hatchfont.h"
#include "platform/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The position of the lowest set bit of `mask` (0 for no bits).
int Shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// How many contiguous set bits `mask` has from its lowest one.
int Bits(unsigned long mask) {
    int bits = 0;
    for (mask >>= Shift(mask); mask & 1; mask >>= 1)
        ++bits;
    return bits;
}

// One 8-bit channel placed into a TrueColor mask.
unsigned long Channel(unsigned value, unsigned long mask) {
    const int bits = Bits(mask);
    return (static_cast<unsigned long>(value >> (8 - std::min(bits, 8))) << Shift(mask)) & mask;
}

constexpr int BandRows = 16; // rows of the picture scaled and put at a time

// Puts the 640 x 480 picture at `scale` with its top-left corner at (left, top) of the
// window, as X pixel values of the visual, in bands of BandRows rows: the scaled picture is
// never whole in the client's memory, so its pages are not faulted in. False when the
// band's image cannot be made.
bool PutPicture(Display* d, Window window, GC gc, Visual* visual, int depth, int scale, int left,
                int top, const std::vector<std::uint8_t>& indices) {
    const int width = screen::Width * scale, rows = BandRows * scale;
    XImage* band = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                static_cast<unsigned>(width), static_cast<unsigned>(rows), 32, 0);
    if (band == nullptr) return false;
    band->data =
        static_cast<char*>(std::malloc(static_cast<std::size_t>(band->bytes_per_line) * rows));
    if (band->data == nullptr) {
        XDestroyImage(band);
        return false;
    }
    unsigned long pixel[16];
    for (int i = 0; i < 16; ++i)
        pixel[i] = Channel(screen::Palette[i].r, visual->red_mask) |
                   Channel(screen::Palette[i].g, visual->green_mask) |
                   Channel(screen::Palette[i].b, visual->blue_mask);
    const bool fast = band->bits_per_pixel == 32 && band->byte_order == LSBFirst;
    for (int y0 = 0; y0 < screen::Height; y0 += BandRows) {
        // Each row is written once, `scale` wide, and copied to the `scale` - 1 rows below.
        for (int y = 0; y < BandRows; ++y) {
            const std::uint8_t* row = indices.data() + (y0 + y) * screen::Width;
            char* first = band->data + y * scale * band->bytes_per_line;
            auto* out = reinterpret_cast<std::uint32_t*>(first);
            for (int x = 0; x < screen::Width; ++x)
                for (int k = 0; k < scale; ++k)
                    if (fast)
                        *out++ = static_cast<std::uint32_t>(pixel[row[x]]);
                    else
                        XPutPixel(band, x * scale + k, y * scale, pixel[row[x]]);
            for (int k = 1; k < scale; ++k)
                std::memcpy(first + k * band->bytes_per_line, first,
                            static_cast<std::size_t>(band->bytes_per_line));
        }
        XPutImage(d, window, gc, band, 0, 0, left, top + y0 * scale, static_cast<unsigned>(width),
                  static_cast<unsigned>(rows));
    }
    XDestroyImage(band);
    return true;
}

static_assert(screen::Height % BandRows == 0);

// The largest whole-number scale of the picture in a window of `width` x `height`, at least 1.
int ScaleFor(int width, int height) {
    return std::max(1, std::min(width / screen::Width, height / screen::Height));
}

// True when a window manager that follows the extended hints runs on the screen.
bool WindowManagerRuns(Display* d, Window root) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data != nullptr) XFree(data);
    return found;
}

} // namespace

int main() {
    std::vector<std::uint8_t> indices(screen::PixelCount, 0);
    DrawDemoPicture({indices.data(), screen::Width, screen::Height, screen::Width}, 0);

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    const int s = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, s);
    if (visual->c_class != TrueColor) {
        std::fprintf(stderr, "minimal_xlib: the screen is not TrueColor\n");
        return 1;
    }
    int width = DisplayWidth(d, s), height = DisplayHeight(d, s);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    const Window window = XCreateWindow(
        d, RootWindow(d, s), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    XStoreName(d, window, DemoTitle.data());
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, window, &hints);
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, window, &deleteWindow, 1);
    const Atom fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullScreen), 1);
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    const long noDecorations[5] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
    XChangeProperty(d, window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(noDecorations), 5);
    // The pointer over the window is a cursor with no pixels.
    const char none = 0;
    const Pixmap blank = XCreateBitmapFromData(d, window, &none, 1, 1);
    XColor black{};
    const Cursor cursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XDefineCursor(d, window, cursor);
    XFreePixmap(d, blank);
    // With no window manager nobody gives the window the keyboard: it takes it when mapped
    // (the focus may have been left on None by the program before).
    const bool managed = WindowManagerRuns(d, RootWindow(d, s));
    XMapWindow(d, window);
    XFlush(d);

    const GC gc = XCreateGC(d, window, 0, nullptr);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && !managed) {
            XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
        } else if (e.type == ConfigureNotify) {
            width = e.xconfigure.width;
            height = e.xconfigure.height;
        } else if (e.type == Expose && e.xexpose.count == 0) {
            const int scale = ScaleFor(width, height);
            const int left = (width - screen::Width * scale) / 2;
            const int top = (height - screen::Height * scale) / 2;
            if (!PutPicture(d, window, gc, visual, DefaultDepth(d, s), scale, left, top, indices))
                return 1;
            // The margins: the rows above and below, then the columns beside the picture.
            const int w = screen::Width * scale, h = screen::Height * scale;
            XSetForeground(d, gc, BlackPixel(d, s));
            XFillRectangle(d, window, gc, 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(std::max(top, 0)));
            XFillRectangle(d, window, gc, 0, top + h, static_cast<unsigned>(width),
                           static_cast<unsigned>(std::max(height - top - h, 0)));
            XFillRectangle(d, window, gc, 0, top, static_cast<unsigned>(std::max(left, 0)),
                           static_cast<unsigned>(h));
            XFillRectangle(d, window, gc, left + w, top,
                           static_cast<unsigned>(std::max(width - left - w, 0)),
                           static_cast<unsigned>(h));
            XFlush(d);
        } else if (e.type == KeyPress) {
            if (!IsModifierKey(XLookupKeysym(&e.xkey, 0))) break;
        } else if (e.type == ClientMessage &&
                   static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow) {
            break;
        }
    }
    XFreeGC(d, gc);
    XFreeCursor(d, cursor);
    XDestroyWindow(d, window);
    XCloseDisplay(d);
    return 0;
}

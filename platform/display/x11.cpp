// The X11 display: a full-screen window on one monitor of the session's X server (also
// Xwayland), as a plain Xlib client of its own. The monitor is RandR 1.5's primary one,
// else the one under the pointer, else the first (Xinerama's heads where it shows more of
// them; the whole screen where neither tells). The window is made at that monitor's
// rectangle, with position and size hints (no least or largest size), undecorated, its
// window manager full-screen state (_NET_WM_STATE_FULLSCREEN) set before it is mapped (asked
// for after the map under a manager that does not minimise windows), and
// _NET_WM_FULLSCREEN_MONITORS naming the monitor where the window manager supports it: so
// it covers that monitor's panels under a window manager, and fills the same monitor on a
// bare server, where it takes the keyboard focus itself and follows RandR's changes of the
// screen (the monitor chosen anew, the window moved and resized to it). Under a window
// manager that minimises windows, Open maps the window minimised, off the taskbar and not
// to be focused, so that the manager has taken it in (many round trips) before Reveal
// restores it; one that shows it all the same has it withdrawn until Reveal maps it, and
// those known to (NoMapAhead) get it mapped only then. Reveal gives the window the user
// time of that moment and asks for the keyboard once the window is mapped. The picture is
// put with XPutImage at the largest whole-number scale that fits, nearest-neighbour,
// centred on opaque black, in the exact palette colours of a TrueColor visual (others are
// refused); under a manager that gives the window another size or place than the
// monitor's, it is centred on the monitor's rectangle where it fits there whole. It is
// put again on Expose and on a change of size or place. No
// pointer is shown. One thread: the key wait blocks in the kernel on the connection and the
// handles it is given. Keys go to the console's keyboard buffer (xkbkeys.h: X keysyms are
// XKB keysyms); Ctrl+Pause requests Ctrl-Break; the window manager's close request counts
// as a key (Alt+F4). An X server that goes away ends the program with exit code 1 and the
// terminal given back; other X errors are only noted.
#include "displays.h"

#include "libs/libs.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/keys.h"
#include "platform/scaled.h"
#include "platform/xkbkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace x11 {
namespace {

// A monitor of the X screen: its rectangle in root window pixels, its name, whether RandR
// calls it the primary one, why it was chosen, and its index among Xinerama's heads (what
// _NET_WM_FULLSCREEN_MONITORS names), or -1.
struct Monitor {
    int x = 0, y = 0, width = 0, height = 0;
    std::string name;
    bool primary = false;
    std::string chosen; // "primary of 2", "under the pointer of 2", "the first of 1", ...
    int head = -1;

    bool operator==(const Monitor&) const = default;
};

// The atoms the window needs, asked for in one round trip.
enum {
    WmProtocols,
    WmDeleteWindow,
    WmState,
    WmFullScreen,
    MotifHints,
    WmName,
    Utf8,
    WmPid,
    WmCheck,
    WmSupported,
    WmFullScreenMonitors,
    WmActionMinimize,
    WmSkipTaskbar,
    WmSkipPager,
    IcccmState,
    ActiveWindow,
    UserTime,
    AtomCount
};
const char* AtomNames[AtomCount] = {"WM_PROTOCOLS",
                                    "WM_DELETE_WINDOW",
                                    "_NET_WM_STATE",
                                    "_NET_WM_STATE_FULLSCREEN",
                                    "_MOTIF_WM_HINTS",
                                    "_NET_WM_NAME",
                                    "UTF8_STRING",
                                    "_NET_WM_PID",
                                    "_NET_SUPPORTING_WM_CHECK",
                                    "_NET_SUPPORTED",
                                    "_NET_WM_FULLSCREEN_MONITORS",
                                    "_NET_WM_ACTION_MINIMIZE",
                                    "_NET_WM_STATE_SKIP_TASKBAR",
                                    "_NET_WM_STATE_SKIP_PAGER",
                                    "WM_STATE",
                                    "_NET_ACTIVE_WINDOW",
                                    "_NET_WM_USER_TIME"};

// The connection, its window and what is shown there: the whole state, reset by Close.
struct Connection {
    Display* display = nullptr;
    Window root = 0;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;      // made for a visual other than the screen's default, else 0
    Cursor cursor = 0;          // the invisible pointer
    Atom atoms[AtomCount] = {}; // as the server numbers them, by the names above
    int width = 0, height = 0;
    Monitor monitor;                 // the monitor the window is on
    int randrEvents = -1;            // the first event code of RandR, or -1 without it
    bool fullScreenMonitors = false; // the window manager supports _NET_WM_FULLSCREEN_MONITORS
    std::string noted;               // the monitor and size last said in a note
    bool managed = false; // a window manager runs: it gives the window the keyboard focus
    // The window manager says it minimises windows (_NET_WM_ACTION_MINIMIZE). One that does
    // not may move a window full-screen at its first map by its title bar (awesome): the
    // window asks for full screen once mapped (Activate).
    bool minimises = false;
    // It minimises and is not in NoMapAhead: the window is mapped minimised by Open, and
    // kept so by the manager until Reveal restores it.
    bool minimisesAhead = false;
    bool minimised = false;
    // Mapped by Reveal under a window manager: once its MapNotify has come, the window asks
    // for the keyboard (_NET_ACTIVE_WINDOW) and, where nothing was minimised ahead, for full
    // screen.
    bool activatePending = false;
    Time revealed = CurrentTime; // the server's time at Reveal: the user's launch of the demo
    int left = 0, top = 0;       // the window's place on the root window, under a window manager
    bool placeKnown = false;
    bool exposed = false; // the window has been on view, so what is put there is seen
    bool redrawPending = false;
    // Mapped on a bare server, where what is put after the map is seen: the Expose that the
    // map makes needs no drawing once the picture has been put after it.
    bool mapExposePending = false;
    bool drawnAfterMap = false;
    bool ended = false;   // a key, Ctrl-Break or close request ends the current wait
    bool lost = false;    // the connection broke: nothing more may be asked of it
    bool closing = false; // Close is giving the window and the connection back

    bool hasPicture = false;
    XImage* band = nullptr; // a band of the picture, at bandScale (BandFor)
    int bandScale = 0;
    std::array<std::uint32_t, 16> pixelOf{}; // the X pixel value of each palette colour

    XErrorHandler previousErrorHandler = nullptr;
    XIOErrorHandler previousIoErrorHandler = nullptr;
    int firstError = 0; // the code of the first X error since it was last cleared, else 0
    std::string firstErrorText;

    std::string session; // the session tried, for the outcome: "DISPLAY=:0"
};
Connection conn;
// The screen last shown, as palette indices: kept beside the state, so that resetting the
// state makes no copy of it.
screen::Pixels picture{};

// The window managers (the start of the name on their _NET_SUPPORTING_WM_CHECK window) that
// say they minimise windows but, for a window mapped minimised, show it all the same
// (mutter and its family; fvwm3 in its pager, off-pager state or not) or take the keyboard
// from the user's window, its taskbar button no longer the active one (IceWM, xfwm4): the
// window is mapped only at Reveal there, as under a manager that does not minimise.
constexpr std::string_view NoMapAhead[] = {"Mutter", "GNOME Shell", "Metacity",
                                           "IceWM",  "FVWM",        "Xfwm4"};

// The position of the lowest set bit of `mask` (0 for no bits).
int Shift(unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

// How many contiguous set bits `mask` has from its lowest one.
int Bits(unsigned long mask) { return std::countr_one(mask >> Shift(mask)); }

// One 8-bit channel placed into a TrueColor mask.
unsigned long Channel(unsigned value, unsigned long mask) {
    const int bits = Bits(mask);
    return (static_cast<unsigned long>(value >> (8 - std::min(bits, 8))) << Shift(mask)) & mask;
}

// Notes an X error. The demo's own requests make none while the window lives; one from a
// window manager's race (a window gone) must not end the program as Xlib's default
// handler would.
int OnError(Display* d, XErrorEvent* error) {
    char text[160] = "";
    XGetErrorText(d, error->error_code, text, sizeof text);
    if (conn.firstError == 0) {
        conn.firstError = error->error_code;
        conn.firstErrorText = text;
    }
    if (diagnostics::On())
        diagnostics::Note("display x11: X error " + std::string(text) + " (request " +
                          std::to_string(error->request_code) + ")");
    return 0;
}

// The X server went away or broke the connection: so does the demo, with the terminal
// given back by the console. Xlib must not use the connection again, not even to close it.
int OnIoError(Display*) {
    conn.lost = true;
    diagnostics::Note("display x11: the connection to the X server was lost");
    // Inside Close, perhaps within exit already, exit again would run the exit handlers
    // twice: the program ends at once, with the terminal given back.
    if (conn.closing) {
        console::Restore();
        std::_Exit(1);
    }
    console::Exit(1);
}

// True when the root window's _NET_SUPPORTED lists `atom`.
bool Supported(Atom supported, Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(conn.display, conn.root, supported, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, atom) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return found;
}

// The window of a window manager that follows the extended hints on the screen (its
// _NET_SUPPORTING_WM_CHECK), or 0 when none runs.
Window ManagerWindow(Window root, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(conn.display, root, check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1)
        found = *reinterpret_cast<const Window*>(data);
    if (data != nullptr) XFree(data);
    return found;
}

// True when the window manager's name (_NET_WM_NAME of its window `manager`) starts with
// one of NoMapAhead.
bool MapsNothingAhead(Window manager) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool listed = false;
    if (XGetWindowProperty(conn.display, manager, conn.atoms[WmName], 0, 64, False,
                           conn.atoms[Utf8], &type, &format, &count, &after, &data) == Success &&
        format == 8 && data != nullptr) {
        const std::string_view name(reinterpret_cast<const char*>(data), count);
        listed = std::any_of(std::begin(NoMapAhead), std::end(NoMapAhead),
                             [&](std::string_view n) { return name.starts_with(n); });
    }
    if (data != nullptr) XFree(data);
    return listed;
}

// The name of a visual class (StaticGray 0 to DirectColor 5), for the notes.
const char* ClassName(int c) {
    constexpr const char* Names[] = {"StaticGray",  "GrayScale", "StaticColor",
                                     "PseudoColor", "TrueColor", "DirectColor"};
    return c >= StaticGray && c <= DirectColor ? Names[c] : "unknown";
}

constexpr int BandRows = 16; // rows of the picture scaled and put at a time
// How long Open waits for a window manager to take in the window it mapped minimised.
constexpr int VerdictWaitMs = 50;
constexpr long FromApplication = 1; // the source of a request to the window manager (EWMH)
constexpr long WindowEvents = ExposureMask | KeyPressMask | StructureNotifyMask;
static_assert(screen::Height % BandRows == 0);

// The image of one band of the picture at `scale`, kept for the next picture; made anew for
// another scale, its memory touched when made. Nullptr when memory cannot be had.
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

// Puts `source` at `scale` with its top-left corner at (left, top) of the window, in
// bands of BandRows rows, so that the scaled picture is never whole in memory. Parts
// outside the window are clipped by the server. False when a band cannot be made.
bool PutPicture(int scale, int left, int top, const screen::Pixels& source) {
    XImage* band = BandFor(scale);
    if (band == nullptr) return false;
    const int w = screen::Width * scale, rows = BandRows * scale;
    const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    const bool direct = band->bits_per_pixel == 32 && band->byte_order == hostOrder;
    for (int y0 = 0; y0 < screen::Height; y0 += BandRows) {
        if (direct) {
            screen::CopyScaled(source, conn.pixelOf, {scale, 0, -y0 * scale},
                               {reinterpret_cast<std::byte*>(band->data), w, rows,
                                static_cast<std::size_t>(band->bytes_per_line)});
        } else {
            // Each row is put pixel by pixel, `scale` wide, and copied to the rows below.
            for (int y = 0; y < BandRows; ++y) {
                const std::uint8_t* row = source.data() + (y0 + y) * screen::Width;
                for (int x = 0; x < screen::Width; ++x)
                    for (int k = 0; k < scale; ++k)
                        XPutPixel(band, x * scale + k, y * scale, conn.pixelOf[row[x] & 15]);
                char* first = band->data + y * scale * band->bytes_per_line;
                for (int k = 1; k < scale; ++k)
                    std::memcpy(first + k * band->bytes_per_line, first,
                                static_cast<std::size_t>(band->bytes_per_line));
            }
        }
        XPutImage(conn.display, conn.window, conn.gc, band, 0, 0, left, top + y0 * scale,
                  static_cast<unsigned>(w), static_cast<unsigned>(rows));
    }
    return true;
}

// Says, once per monitor, size and place, where the picture is shown and at what scale, and
// when the window is smaller than the screen, how it is cut. Where a window manager gave
// the window another size or place than the monitor's, it says so, and where the picture
// is put in the window (centred on the monitor when it fits there whole).
void NotePlacement(int scale, int left, int top) {
    if (!diagnostics::On()) return;
    const Monitor& m = conn.monitor;
    std::string where = "on monitor " + m.name + " (" + m.chosen + ") at " + std::to_string(m.x) +
                        "," + std::to_string(m.y) + ", window " + std::to_string(conn.width) +
                        " x " + std::to_string(conn.height);
    if (conn.placeKnown &&
        (conn.left != m.x || conn.top != m.y || conn.width != m.width || conn.height != m.height))
        where += " at " + std::to_string(conn.left) + "," + std::to_string(conn.top) +
                 " as the window manager placed it, the picture at " + std::to_string(left) + "," +
                 std::to_string(top) + " of it";
    if (where == conn.noted) return;
    conn.noted = where;
    diagnostics::Note("display x11: " + where + ", the picture at " + std::to_string(scale) + "x");
    const std::string cut = screen::CutNote(conn.width, conn.height);
    if (!cut.empty()) diagnostics::Note("display x11: " + cut);
}

// Where the picture goes in the window: at the largest whole-number scale that fits the
// monitor, centred on the monitor's rectangle, where a window manager gave the window
// another size or place and the whole picture is still inside it (a bar's rows added above
// it, say); else centred in the window itself.
screen::Placement Place() {
    const screen::Placement inWindow = screen::Fit(conn.width, conn.height);
    if (!conn.managed) return inWindow;
    if (!conn.placeKnown) {
        Window child = 0;
        conn.placeKnown = XTranslateCoordinates(conn.display, conn.window, conn.root, 0, 0,
                                                &conn.left, &conn.top, &child) != 0;
        if (!conn.placeKnown) return inWindow;
    }
    const Monitor& m = conn.monitor;
    screen::Placement on = screen::Fit(m.width, m.height);
    on.left += m.x - conn.left;
    on.top += m.y - conn.top;
    const bool inside = on.left >= 0 && on.top >= 0 &&
                        on.left + screen::Width * on.scale <= conn.width &&
                        on.top + screen::Height * on.scale <= conn.height;
    return inside ? on : inWindow;
}

// Draws the picture (`source`, the display's copy unless Show gives the screen itself) where
// Place puts it, from the top, then the margins around it black. Nothing while the window
// has not been on view (its first Expose draws).
void Draw(const screen::Pixels& source = picture) {
    conn.redrawPending = false;
    if (!conn.exposed) return;
    conn.drawnAfterMap = true;
    XSetForeground(conn.display, conn.gc, conn.pixelOf[0]); // opaque black
    auto clip = [](int v) { return static_cast<unsigned short>(std::clamp(v, 0, 65535)); };
    if (!conn.hasPicture) { // black until there is a picture: the window has no background
        XRectangle all{0, 0, clip(conn.width), clip(conn.height)};
        XFillRectangles(conn.display, conn.window, conn.gc, &all, 1);
        return;
    }
    const auto [scale, left, top] = Place();
    NotePlacement(scale, left, top);
    if (!PutPicture(scale, left, top, source))
        diagnostics::Note("display x11: no memory for the picture");
    const int w = screen::Width * scale, h = screen::Height * scale;
    XRectangle margins[4] = {{0, 0, clip(conn.width), clip(top)},
                             {0, static_cast<short>(std::max(top + h, 0)), clip(conn.width),
                              clip(conn.height - top - h)},
                             {0, static_cast<short>(std::max(top, 0)), clip(left), clip(h)},
                             {static_cast<short>(std::max(left + w, 0)),
                              static_cast<short>(std::max(top, 0)), clip(conn.width - left - w),
                              clip(h)}};
    XFillRectangles(conn.display, conn.window, conn.gc, margins, 4);
}

// Turns a key press into the console's key; returns true when it ends a wait.
bool HandleKey(XKeyEvent& key) {
    // The keysyms of the key's first two shift levels in the event's keyboard group,
    // whatever the other modifiers.
    const unsigned group = key.state & (3u << 13); // the group bits of the core state
    const auto code = static_cast<KeyCode>(key.keycode);
    unsigned consumed = 0;
    KeySym level1 = NoSymbol, level2 = NoSymbol;
    XkbLookupKeySym(conn.display, code, group, &consumed, &level1);
    XkbLookupKeySym(conn.display, code, group | ShiftMask, &consumed, &level2);
    if (level1 == XK_Break) level1 = XK_Pause; // a keymap's own Break key: Ctrl+Break
    // X keycodes of the evdev driver are 8 above the kernel's codes.
    const std::uint32_t keysym =
        xkbkeys::KeysymOf(key.keycode >= 8 ? key.keycode - 8 : 0,
                          static_cast<std::uint32_t>(level1), static_cast<std::uint32_t>(level2));
    return display::Deliver(
        xkbkeys::FromKeysym(keysym, (key.state & ControlMask) != 0, (key.state & ShiftMask) != 0));
}

// The monitor for the window: RandR 1.5's primary monitor, else the one under the pointer,
// else the first; Xinerama's heads instead where they are more (they have no primary);
// the whole screen where neither extension tells of any.
Monitor ChooseMonitor() {
    std::vector<Monitor> monitors;
    int major = 0, minor = 0;
    if (conn.randrEvents >= 0 && XRRQueryVersion(conn.display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        if (XRRMonitorInfo* list = XRRGetMonitors(conn.display, conn.root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                char* name = XGetAtomName(conn.display, list[i].name);
                monitors.push_back({list[i].x, list[i].y, list[i].width, list[i].height,
                                    name != nullptr ? name : "?", list[i].primary != 0, "", -1});
                if (name != nullptr) XFree(name);
            }
            XRRFreeMonitors(list);
        }
    }
    // Xinerama's heads: the index of each monitor among them, or the heads themselves.
    int events = 0, errors = 0, heads = 0;
    XineramaScreenInfo* info = nullptr;
    if (XineramaQueryExtension(conn.display, &events, &errors) && XineramaIsActive(conn.display))
        info = XineramaQueryScreens(conn.display, &heads);
    if (heads > static_cast<int>(monitors.size())) {
        monitors.clear();
        for (int i = 0; i < heads; ++i)
            monitors.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height,
                                "Xinerama " + std::to_string(info[i].screen_number), false, "",
                                -1});
    }
    for (Monitor& m : monitors)
        for (int i = 0; i < heads; ++i)
            if (m.head < 0 && info[i].x_org == m.x && info[i].y_org == m.y &&
                info[i].width == m.width && info[i].height == m.height)
                m.head = i;
    if (info != nullptr) XFree(info);
    // Monitors of no size (RandR lists a monitor of an output turned off) are no use.
    std::erase_if(monitors, [](const Monitor& m) { return m.width <= 0 || m.height <= 0; });
    const int screenNumber = DefaultScreen(conn.display);
    if (monitors.empty()) {
        Monitor whole;
        whole.width = DisplayWidth(conn.display, screenNumber);
        whole.height = DisplayHeight(conn.display, screenNumber);
        whole.name = "screen";
        whole.chosen = "the whole screen";
        return whole;
    }

    const std::string of = " of " + std::to_string(monitors.size());
    for (Monitor& m : monitors)
        if (m.primary) {
            m.chosen = "primary" + of;
            return m;
        }
    Window rootReturn = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned buttons = 0;
    if (monitors.size() > 1 &&
        XQueryPointer(conn.display, conn.root, &rootReturn, &child, &px, &py, &wx, &wy, &buttons))
        for (Monitor& m : monitors)
            if (px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height) {
                m.chosen = "under the pointer" + of;
                return m;
            }
    monitors[0].chosen = "the first" + of;
    return monitors[0];
}

// Tells the window manager the window's place: its position and size. No least or largest
// size: a manager that adds a title bar to a window of a fixed size makes it taller than
// the monitor (awesome), and full screen is asked for as a state.
void SetSizeHints(const Monitor& m) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = USPosition | USSize | PPosition | PSize;
    hints->x = m.x;
    hints->y = m.y;
    hints->width = m.width;
    hints->height = m.height;
    XSetWMNormalHints(conn.display, conn.window, hints);
    XFree(hints);
}

constexpr long Remove = 0, Add = 1; // the actions of a _NET_WM_STATE request (EWMH)

// Sends the window manager a request of `type` about the window (EWMH: a client message
// to the root window).
void AskManager(Atom type, const std::array<long, 5>& data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = conn.window;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    std::copy(data.begin(), data.end(), e.xclient.data.l);
    XSendEvent(conn.display, conn.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
}

// Asks the window manager for the keyboard (_NET_ACTIVE_WINDOW, as an application does),
// and, where the window was mapped without the full-screen state, for full screen.
void Activate() {
    conn.activatePending = false;
    if (!conn.minimises)
        AskManager(conn.atoms[WmState],
                   {Add, static_cast<long>(conn.atoms[WmFullScreen]), 0, FromApplication, 0});
    AskManager(conn.atoms[ActiveWindow],
               {FromApplication, static_cast<long>(conn.revealed), 0, 0, 0});
}

// True for the PropertyNotify of the window's _NET_WM_PID.
Bool IsPidNotify(Display*, XEvent* e, XPointer) {
    return e->type == PropertyNotify && e->xproperty.window == conn.window &&
           e->xproperty.atom == conn.atoms[WmPid];
}

// The X server's time now: that of the PropertyNotify that appending nothing to a property
// of the window makes (ICCCM).
Time ServerTime() {
    XSelectInput(conn.display, conn.window, WindowEvents | PropertyChangeMask);
    XChangeProperty(conn.display, conn.window, conn.atoms[WmPid], XA_CARDINAL, 32, PropModeAppend,
                    nullptr, 0);
    XEvent e{};
    XIfEvent(conn.display, &e, IsPidNotify, nullptr);
    XSelectInput(conn.display, conn.window, WindowEvents);
    return e.xproperty.time;
}

// Asks a window manager that supports it to make the window full-screen on the monitor's
// Xinerama head alone (_NET_WM_FULLSCREEN_MONITORS: top, bottom, left and right edges).
void AskForMonitor(const Monitor& m) {
    if (!conn.managed || !conn.fullScreenMonitors || m.head < 0) return;
    AskManager(conn.atoms[WmFullScreenMonitors], {m.head, m.head, m.head, m.head, FromApplication});
}

// After RandR changed the screen: the monitor chosen anew and its size hints given; on a
// bare server the window moved to it and given its size, to be drawn again there; a window
// manager is left to place it (and asked for the monitor where it supports that).
void FollowScreenChange() {
    const Monitor m = ChooseMonitor();
    if (m == conn.monitor) return;
    conn.monitor = m;
    SetSizeHints(m);
    if (conn.managed) {
        AskForMonitor(m); // the window manager places full-screen windows itself
        return;
    }
    XMoveResizeWindow(conn.display, conn.window, m.x, m.y, static_cast<unsigned>(m.width),
                      static_cast<unsigned>(m.height));
    conn.redrawPending = true;
}

// Handles one event; returns true when it ends a wait.
bool Handle(XEvent& e) {
    if (conn.randrEvents >= 0 && (e.type == conn.randrEvents + RRScreenChangeNotify ||
                                  e.type == conn.randrEvents + RRNotify)) {
        XRRUpdateConfiguration(&e);
        FollowScreenChange();
        return false;
    }
    switch (e.type) {
    case KeyPress: return HandleKey(e.xkey);
    case Expose:
        if (conn.mapExposePending) {
            if (e.xexpose.count == 0) conn.mapExposePending = false;
            if (conn.drawnAfterMap) return false;
        }
        if (e.xexpose.count == 0) conn.exposed = conn.redrawPending = true;
        return false;
    case ConfigureNotify:
        if (e.xconfigure.window != conn.window) return false;
        // A manager's own (synthetic) one gives the place on the root window; a real one
        // the place in its frame, so the place is asked of the server when drawing.
        if (conn.managed) {
            const bool moved = !e.xconfigure.send_event || !conn.placeKnown ||
                               e.xconfigure.x != conn.left || e.xconfigure.y != conn.top;
            conn.placeKnown = e.xconfigure.send_event;
            conn.left = e.xconfigure.x;
            conn.top = e.xconfigure.y;
            if (moved) conn.redrawPending = true;
        }
        if (e.xconfigure.width != conn.width || e.xconfigure.height != conn.height) {
            conn.width = e.xconfigure.width;
            conn.height = e.xconfigure.height;
            conn.redrawPending = true;
        }
        return false;
    case MapNotify:
        if (e.xmap.window != conn.window) return false;
        // With no window manager nobody gives the window the keyboard: it takes it (the
        // focus may have been left on None by a program before).
        if (!conn.managed)
            XSetInputFocus(conn.display, conn.window, RevertToPointerRoot, CurrentTime);
        if (conn.activatePending) Activate();
        return false;
    case ClientMessage: // the window manager's close request: a key, Alt+F4
        if (e.xclient.message_type == conn.atoms[WmProtocols] && e.xclient.format == 32 &&
            static_cast<Atom>(e.xclient.data.l[0]) == conn.atoms[WmDeleteWindow]) {
            return display::Deliver({keys::Kind::Key, 0, keys::AltF4});
        }
        return false;
    default: return false;
    }
}

// Handles every event that has come, without blocking, until one ends the wait. Reading
// from a broken connection ends the program (OnIoError).
void HandleQueued() {
    while (!conn.ended && XPending(conn.display) > 0) {
        XEvent e;
        XNextEvent(conn.display, &e);
        conn.ended = Handle(e);
    }
}

// Closes the window and the connection, and gives Xlib its error handlers back; safe to
// call when nothing is open. After the connection broke it touches nothing.
void Close() {
    if (conn.lost) return;
    if (conn.band != nullptr) XDestroyImage(conn.band); // memory only: no request
    if (conn.display != nullptr) {
        if (conn.gc != nullptr) XFreeGC(conn.display, conn.gc);
        if (conn.cursor != 0) XFreeCursor(conn.display, conn.cursor);
        if (conn.window != 0) XDestroyWindow(conn.display, conn.window);
        if (conn.colormap != 0) XFreeColormap(conn.display, conn.colormap);
        conn.closing = true;
        XCloseDisplay(conn.display);
        conn.closing = false;
        XSetErrorHandler(conn.previousErrorHandler);
        XSetIOErrorHandler(conn.previousIoErrorHandler);
    }
    conn = Connection{};
}

// Gives up on the display, leaving nothing of it behind.
display::Outcome NotTaken(const std::string& why) {
    const std::string where = conn.session;
    Close();
    return display::NotTaken(why, where);
}

// Takes the screen's visual when it is TrueColor, else one of depth 24 with a colour map of
// its own (the exact palette needs one), and the pixel value of each palette colour in it.
// False, with `why`, when the screen has none.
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

// The window's ICCCM hints: it takes the keyboard focus, and is mapped in `state`
// (NormalState or IconicState).
void SetHints(int state) {
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = state;
    XSetWMHints(conn.display, conn.window, &hints);
}

// The states a window manager reads when the window is mapped (ICCCM, EWMH): full screen,
// and with `minimised` also minimised and off the taskbar and pager, and not to be given
// the keyboard (a user time of 0), which stays with the user's terminal during the pause.
// Under a manager that does not minimise, no full-screen state: the window asks for
// it once mapped (Activate), as a manager that moves a window full-screen at its first map
// by its title bar (awesome) places it right then. A bare server ignores them all, and the
// window's own place covers the monitor there.
void SetInitialState(bool minimised) {
    SetHints(minimised ? IconicState : NormalState);
    if (minimised) {
        const long never = 0;
        XChangeProperty(conn.display, conn.window, conn.atoms[UserTime], XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
    }
    if (conn.managed && !conn.minimises) {
        XDeleteProperty(conn.display, conn.window, conn.atoms[WmState]);
        return;
    }
    const Atom states[3] = {conn.atoms[WmFullScreen], conn.atoms[WmSkipTaskbar],
                            conn.atoms[WmSkipPager]};
    XChangeProperty(conn.display, conn.window, conn.atoms[WmState], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), minimised ? 3 : 1);
}

// Creates the window at the chosen monitor's rectangle, with its caption, class, process,
// close protocol, size hints, and the window manager hints for full screen without
// decorations; to be mapped minimised, also off the taskbar and pager until restored (a
// minimised window for the length of a pause is no window of the user's). It has no
// background: Draw paints every pixel of it, so the server does not fill it first when it
// is mapped or exposed (on a large screen that fill takes longer than the picture).
void MakeWindow(Window root, std::string_view caption) {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = conn.colormap;
    attributes.event_mask = WindowEvents;
    const unsigned long valueMask =
        CWBackPixmap | CWBorderPixel | CWEventMask | (conn.colormap != 0 ? CWColormap : 0);
    const Monitor& m = conn.monitor;
    conn.window = XCreateWindow(conn.display, root, m.x, m.y, static_cast<unsigned>(m.width),
                                static_cast<unsigned>(m.height), 0, conn.depth, InputOutput,
                                conn.visual, valueMask, &attributes);
    SetSizeHints(m);

    const std::string title(caption);
    XStoreName(conn.display, conn.window, title.c_str());
    XChangeProperty(conn.display, conn.window, conn.atoms[WmName], conn.atoms[Utf8], 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    char name[] = "fontdemo", className[] = "Fontdemo";
    XClassHint classHint{name, className};
    XSetClassHint(conn.display, conn.window, &classHint);
    const long pid = getpid();
    XChangeProperty(conn.display, conn.window, conn.atoms[WmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    SetInitialState(conn.minimisesAhead);
    XSetWMProtocols(conn.display, conn.window, &conn.atoms[WmDeleteWindow], 1);
    const long noDecorations[5] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
    XChangeProperty(conn.display, conn.window, conn.atoms[MotifHints], conn.atoms[MotifHints], 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(noDecorations), 5);
}

// Makes the pointer over the window a cursor with no pixels.
void HidePointer() {
    const char none = 0;
    const Pixmap blank = XCreateBitmapFromData(conn.display, conn.window, &none, 1, 1);
    XColor black{};
    conn.cursor = XCreatePixmapCursor(conn.display, blank, blank, &black, &black, 0, 0);
    XDefineCursor(conn.display, conn.window, conn.cursor);
    XFreePixmap(conn.display, blank);
}

// True for the window manager's setting of the window's WM_STATE.
Bool IsStateSet(Display*, XEvent* e, XPointer) {
    return e->xany.window == conn.window && e->type == PropertyNotify &&
           e->xproperty.atom == conn.atoms[IcccmState] && e->xproperty.state == PropertyNewValue;
}

// True for an Expose of the window.
Bool IsOwnExpose(Display*, XEvent* e, XPointer) {
    return e->type == Expose && e->xexpose.window == conn.window;
}

// The window's ICCCM state as its window manager set it (NormalState, IconicState), or -1.
long WindowState() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(conn.display, conn.window, conn.atoms[IcccmState], 0, 2, False,
                           conn.atoms[IcccmState], &type, &format, &count, &after,
                           &data) == Success &&
        type == conn.atoms[IcccmState] && format == 32 && count >= 1)
        state = reinterpret_cast<const long*>(data)[0];
    if (data != nullptr) XFree(data);
    return state;
}

// True when the window is viewable (it and every window above it mapped) and its window
// manager has not set its WM_STATE to Iconic: the manager shows it.
bool ShownAnyway() {
    if (WindowState() == IconicState) return false;
    XWindowAttributes a{};
    return XGetWindowAttributes(conn.display, conn.window, &a) && a.map_state == IsViewable;
}

// Maps the window minimised, so that its window manager takes it in (its frame, its many
// requests for the window's properties) while nothing is on view, and waits, at most
// VerdictWaitMs, for the manager to set its WM_STATE to Iconic. A manager may map the
// window inside a frame of its own that it keeps from view, and minimise it only later
// (KWin, fluxbox): neither a MapNotify nor the window being viewable says that it is shown;
// the end of the wait without Iconic does, when the window is viewable then. A manager
// that shows it has it withdrawn at once (ICCCM: unmapped, and a synthetic UnmapNotify to
// the root), to be mapped as usual at Reveal.
void MapMinimised() {
    using Clock = std::chrono::steady_clock;
    XSelectInput(conn.display, conn.window, WindowEvents | PropertyChangeMask);
    XMapWindow(conn.display, conn.window);
    XFlush(conn.display);
    conn.minimised = true; // also when the manager has not answered in time: a map restores
    const auto deadline = Clock::now() + std::chrono::milliseconds(VerdictWaitMs);
    waiting::Watched connection{ConnectionNumber(conn.display)};
    XEvent e{};
    bool shown = false;
    for (;;) { // XCheckIfEvent reads what has come on the connection, too
        if (XCheckIfEvent(conn.display, &e, IsStateSet, nullptr)) {
            if (WindowState() == IconicState) break;
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            shown = ShownAnyway();
            break;
        }
        if (waiting::ForAnyOf({&connection, 1}, {}, static_cast<int>(left) + 1).failed ||
            connection.hungUp)
            break;
    }
    XSelectInput(conn.display, conn.window, WindowEvents);
    if (!shown) return;
    conn.minimised = false;
    XUnmapWindow(conn.display, conn.window);
    XEvent unmap{};
    unmap.xunmap.type = UnmapNotify;
    unmap.xunmap.event = conn.root;
    unmap.xunmap.window = conn.window;
    XSendEvent(conn.display, conn.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &unmap);
    SetInitialState(false);
    XSync(conn.display, False);
    // What the short showing made is of no use: the map at Reveal brings its own.
    while (XCheckIfEvent(conn.display, &e, IsOwnExpose, nullptr)) {
    }
}

// Connects to the X server of DISPLAY and makes the full-screen window titled `caption`,
// unmapped; when that cannot be had, nothing is left behind and the outcome says why.
display::Outcome Open(std::string_view caption) {
    Close();
    const char* server = std::getenv("DISPLAY");
    if (server == nullptr || *server == '\0') return display::NotTried("DISPLAY is not set");
    conn.session = std::string("DISPLAY=") + server;
    std::string why;
    if (!libs::LoadX11(why) || !libs::LoadXrandr(why) || !libs::LoadXinerama(why))
        return NotTaken(why);
    conn.display = XOpenDisplay(nullptr);
    if (conn.display == nullptr) return NotTaken("cannot open the display");
    conn.previousErrorHandler = XSetErrorHandler(OnError);
    conn.previousIoErrorHandler = XSetIOErrorHandler(OnIoError);
    conn.firstError = 0;
    const int s = DefaultScreen(conn.display);
    const Window root = RootWindow(conn.display, s);
    if (!PickVisual(s, root, why)) return NotTaken(why);

    XInternAtoms(conn.display, const_cast<char**>(AtomNames), AtomCount, False, conn.atoms);
    conn.root = root;
    const Window manager = ManagerWindow(root, conn.atoms[WmCheck]);
    conn.managed = manager != 0;
    conn.fullScreenMonitors =
        conn.managed && Supported(conn.atoms[WmSupported], conn.atoms[WmFullScreenMonitors]);
    conn.minimises =
        conn.managed && Supported(conn.atoms[WmSupported], conn.atoms[WmActionMinimize]);
    conn.minimisesAhead = conn.minimises && !MapsNothingAhead(manager);
    int randrErrors = 0;
    if (!XRRQueryExtension(conn.display, &conn.randrEvents, &randrErrors)) conn.randrEvents = -1;
    conn.monitor = ChooseMonitor();
    conn.width = conn.monitor.width;
    conn.height = conn.monitor.height;
    MakeWindow(root, caption);
    HidePointer();
    conn.gc = XCreateGC(conn.display, conn.window, 0, nullptr);
    // Ready for the first picture, their pages touched: the copy of the screen and a band.
    picture.fill(0);
    BandFor(screen::Fit(conn.width, conn.height).scale);
    // Changes of the screen and its monitors, which a bare server's window follows.
    if (conn.randrEvents >= 0)
        XRRSelectInput(conn.display, root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputChangeNotifyMask);
    // Any refusal of the window (no memory on the server, say) has come back by now.
    XSync(conn.display, False);
    if (conn.firstError != 0)
        return NotTaken("the X server refused the window: " + conn.firstErrorText);
    if (conn.minimisesAhead) MapMinimised();

    static bool closeAtExit = false;
    if (!closeAtExit) closeAtExit = std::atexit(Close) == 0; // however exit is reached
    const Monitor& m = conn.monitor;
    return display::Taken("monitor " + m.name + " (" + m.chosen + "), " + std::to_string(m.width) +
                              " x " + std::to_string(m.height) + " pixels at " +
                              std::to_string(m.x) + "," + std::to_string(m.y) + ", " +
                              ClassName(conn.visual->c_class) + " depth " +
                              std::to_string(conn.depth) + ", XPutImage",
                          conn.session);
}

// Maps the window made by Open, or restores it from minimised (ICCCM: a map request does).
// Without a window manager the server maps it at once, so what is put after the map is
// seen without waiting for the first Expose; under one, the first Expose draws the
// picture.
display::Outcome Reveal(std::string_view /*caption*/) {
    const bool restoring = conn.minimised;
    conn.minimised = false;
    if (conn.managed) {
        // The user's last interaction is the launch, now: a manager that keeps a new
        // window from taking the keyboard from the one the user last used (KWin, mutter)
        // compares their times.
        conn.revealed = ServerTime();
        const long now = static_cast<long>(conn.revealed);
        XChangeProperty(conn.display, conn.window, conn.atoms[UserTime], XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&now), 1);
    }
    if (restoring) {
        SetHints(NormalState);
        // On the taskbar and pager again: asked of the manager, which has the window.
        AskManager(conn.atoms[WmState],
                   {Remove, static_cast<long>(conn.atoms[WmSkipTaskbar]),
                    static_cast<long>(conn.atoms[WmSkipPager]), FromApplication, 0});
    } else if (conn.managed) {
        // A manager removes _NET_WM_STATE from a window it lets go (EWMH), perhaps after
        // the withdrawal had it written: so it is written again, just before the map.
        SetInitialState(false);
    }
    XMapWindow(conn.display, conn.window);
    // And the keyboard, as a new window has it: openbox restores a window without it, and
    // mutter, Metacity and KWin keep a new window behind the one the user last used. A
    // restored window asks at once, after its map request (a manager may keep it mapped
    // inside its hidden frame while minimised, and then no MapNotify comes); a new one once
    // its MapNotify says that the manager has taken it in.
    if (restoring)
        Activate();
    else
        conn.activatePending = conn.managed;
    AskForMonitor(conn.monitor);
    XFlush(conn.display);
    if (!conn.managed) conn.exposed = conn.mapExposePending = true;
    return display::Taken("");
}

// Keeps the screen and draws it, once the window has been on view.
void Show(const screen::Pixels& pixels) {
    if (conn.display == nullptr) return;
    conn.hasPicture = true;
    Draw(pixels);
    XFlush(conn.display);
    picture = pixels; // kept for redraws, once the picture is on its way
}

// Handles the server's events until a key, a Ctrl-Break or a close request arrives or one
// of `handles` is ready; blocks without waking up otherwise.
void WaitInput(std::span<const waiting::Handle> handles) {
    if (conn.display == nullptr) return;
    conn.ended = false;
    waiting::Watched connection{ConnectionNumber(conn.display)};
    for (;;) {
        // XPending sends what was drawn and takes in what has come, also what was read
        // while sending; so nothing is left to handle once it finds no event.
        HandleQueued();
        if (conn.ended) return;
        if (conn.redrawPending) {
            Draw();
            continue;
        }
        const waiting::Woken woken = waiting::ForAnyOf({&connection, 1}, handles);
        if (woken.failed) {
            diagnostics::Note(std::string("display x11: the wait failed: ") + std::strerror(errno));
            console::Exit(1);
        }
        if (woken.others) return;
    }
}

} // namespace
} // namespace x11

namespace display {
extern const Driver X11Display = {"x11",      x11::Open,      x11::Show,
                                  x11::Close, x11::WaitInput, x11::Reveal};
} // namespace display

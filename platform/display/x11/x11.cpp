// The X11 display: a full-screen window on one monitor of the session's X server (also
// Xwayland), as a plain Xlib client of its own. The monitor is RandR 1.5's primary one,
// else the one under the pointer, else the first (Xinerama's heads where it shows more of
// them; the whole screen where neither tells). The window is made at that monitor's
// rectangle, undecorated, and full-screen under a window manager (manager.cpp: the hints,
// the minimised map during the pause, the map at Reveal and the request for the keyboard):
// so it covers that monitor's panels under a window manager, and fills the same monitor on
// a bare server, where it takes the keyboard focus itself and follows RandR's changes of
// the screen (the monitor chosen anew, the window moved and resized to it). The seam
// places the picture and copies it into a band of rows of the scaled picture, which is put
// with XPutImage a band at a time, in the exact palette colours of a TrueColor visual
// (others are refused, as are pixels not 32-bit in this machine's byte order), the margins
// black rectangles; where a window manager gives the window another size or place than
// the monitor's, the target says where the monitor's rectangle lies in it. It is drawn
// again on Expose and on a change of size or place. No pointer is shown. One thread: the
// seam's key wait blocks in the kernel on the connection and the console's handles. Key
// presses (xkbkeys.h: X keysyms are XKB keysyms), the window manager's close request and an
// X server that goes away are reported to the seam (driver.h); other X errors are only
// noted.
#include "x11.h"

#include "libs/libs.h"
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

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace x11 {

Connection conn;

namespace {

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

// The X server went away or broke the connection: so does the demo. Xlib must not use the
// connection again, not even to close it.
int OnIoError(Display*) {
    conn.lost = true;
    display::Lost("the connection to the X server was lost");
}

// Reports a key press to the seam.
void HandleKey(XKeyEvent& key) {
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
    display::KeyPressed(xkbkeys::PressedOf(keysym), (key.state & ControlMask) != 0,
                        (key.state & ShiftMask) != 0);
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
    display::Redraw();
}

// Handles one event.
void Handle(XEvent& e) {
    if (conn.randrEvents >= 0 && (e.type == conn.randrEvents + RRScreenChangeNotify ||
                                  e.type == conn.randrEvents + RRNotify)) {
        XRRUpdateConfiguration(&e);
        FollowScreenChange();
        return;
    }
    switch (e.type) {
    case KeyPress: HandleKey(e.xkey); return;
    case Expose:
        if (conn.mapExposePending) {
            if (e.xexpose.count == 0) conn.mapExposePending = false;
            if (conn.drawnAfterMap) return;
        }
        if (e.xexpose.count == 0) {
            conn.exposed = true;
            display::Redraw();
        }
        return;
    case ConfigureNotify:
        if (e.xconfigure.window != conn.window) return;
        // A manager's own (synthetic) one gives the place on the root window; a real one
        // the place in its frame, so the place is asked of the server when drawing.
        if (conn.managed) {
            const bool moved = !e.xconfigure.send_event || !conn.placeKnown ||
                               e.xconfigure.x != conn.left || e.xconfigure.y != conn.top;
            conn.placeKnown = e.xconfigure.send_event;
            conn.left = e.xconfigure.x;
            conn.top = e.xconfigure.y;
            if (moved) display::Redraw();
        }
        if (e.xconfigure.width != conn.width || e.xconfigure.height != conn.height) {
            conn.width = e.xconfigure.width;
            conn.height = e.xconfigure.height;
            display::Redraw();
        }
        return;
    case MapNotify:
        if (e.xmap.window != conn.window) return;
        // With no window manager nobody gives the window the keyboard: it takes it (the
        // focus may have been left on None by a program before).
        if (!conn.managed)
            XSetInputFocus(conn.display, conn.window, RevertToPointerRoot, CurrentTime);
        if (conn.activatePending) Activate();
        return;
    case ClientMessage: // the window manager's close request
        if (e.xclient.message_type == conn.atoms[WmProtocols] && e.xclient.format == 32 &&
            static_cast<Atom>(e.xclient.data.l[0]) == conn.atoms[WmDeleteWindow]) {
            display::CloseRequested();
        }
        return;
    default: return;
    }
}

// Handles every event that has come, without blocking. XPending sends what was drawn and
// takes in what has come, also what was read while sending; so nothing is left to handle
// once it finds no event. Reading from a broken connection is reported (OnIoError).
void HandleQueued() {
    while (XPending(conn.display) > 0) {
        XEvent e;
        XNextEvent(conn.display, &e);
        Handle(e);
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
        XCloseDisplay(conn.display);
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
    LearnManager();
    int randrErrors = 0;
    if (!XRRQueryExtension(conn.display, &conn.randrEvents, &randrErrors)) conn.randrEvents = -1;
    conn.monitor = ChooseMonitor();
    conn.width = conn.monitor.width;
    conn.height = conn.monitor.height;
    MakeWindow(root, caption);
    HidePointer();
    conn.gc = XCreateGC(conn.display, conn.window, 0, nullptr);
    // Ready for the first picture, its pages touched: a band, of 32-bit pixels in this
    // machine's byte order, as the seam writes them.
    const XImage* band = BandFor(screen::Fit(conn.width, conn.height).scale);
    if (band == nullptr) return NotTaken("no memory for the picture");
    if (!Direct(*band))
        return NotTaken("the X server's pixels are " + std::to_string(band->bits_per_pixel) +
                        "-bit, or not in this machine's byte order");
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
    if (conn.managed) TakeLaunchTime();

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
    if (conn.managed)
        MapManaged();
    else
        XMapWindow(conn.display, conn.window);
    XFlush(conn.display);
    if (!conn.managed) conn.exposed = conn.mapExposePending = true;
    return display::Taken("");
}

// The seam's wait: the events that have come handled; the connection waited on; what came
// is read by the next Pending.
void Pending() {
    if (conn.display != nullptr) HandleQueued();
}

void Handles(display::Wait& wait) {
    wait.own[wait.count++].handle = ConnectionNumber(conn.display);
}

void DispatchFound(const display::Wait&) {}

} // namespace
} // namespace x11

namespace display {
extern const Driver X11Display = {.name = "x11",
                                  .open = x11::Open,
                                  .close = x11::Close,
                                  .reveal = x11::Reveal,
                                  .target = x11::Target,
                                  .present = x11::Present,
                                  .strip = x11::Strip,
                                  .pending = x11::Pending,
                                  .handles = x11::Handles,
                                  .dispatch = x11::DispatchFound};
} // namespace display

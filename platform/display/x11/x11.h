// Inside the X11 display: its state and what its files share. x11.cpp: the connection, the
// window, the events, opening and closing; manager.cpp: what the window manager is told
// and asked, and the minimised map during the pause; pixels.cpp: the visual,
// the palette's pixel values and the band the seam puts the picture into; monitors.cpp: the
// monitor the window is on. One connection, one window: the whole state is `conn`, reset by
// Close.
#pragma once

#include "driver.h"

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <string>

namespace x11 {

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
    bool managed = false; // a window manager runs: it gives the window the keyboard focus
    // The window manager says it minimises windows (_NET_WM_ACTION_MINIMIZE). One that does
    // not may move a window full-screen at its first map by its title bar (awesome): the
    // window asks for full screen once mapped (Activate).
    bool minimises = false;
    // It minimises and is not one known to show a minimised window (manager.cpp): the window
    // is mapped minimised by Open, and kept so by the manager until Reveal restores it.
    bool minimisesAhead = false;
    bool minimised = false;
    // Mapped by Reveal under a window manager: once its MapNotify has come, the window asks
    // for the keyboard (_NET_ACTIVE_WINDOW) and, where nothing was minimised ahead, for full
    // screen.
    bool activatePending = false;
    Time revealed = CurrentTime; // the server's time after the user's launch of the demo
    int left = 0, top = 0;       // the window's place on the root window, under a window manager
    bool placeKnown = false;
    bool exposed = false; // the window has been on view, so what is put there is seen
    // Mapped on a bare server, where what is put after the map is seen: the Expose that the
    // map makes needs no drawing once the picture has been put after it.
    bool mapExposePending = false;
    bool drawnAfterMap = false;
    bool lost = false; // the connection broke: nothing more may be asked of it

    XImage* band = nullptr; // a band of the picture, at bandScale (BandFor)
    int bandScale = 0;
    std::array<std::uint32_t, 16> pixelOf{}; // the X pixel value of each palette colour

    XErrorHandler previousErrorHandler = nullptr;
    XIOErrorHandler previousIoErrorHandler = nullptr;
    int firstError = 0; // the code of the first X error since it was last cleared, else 0
    std::string firstErrorText;

    std::string session; // the session tried, for the outcome: "DISPLAY=:0"
};

extern Connection conn;

// The events the window takes while it lives.
constexpr long WindowEvents = ExposureMask | KeyPressMask | StructureNotifyMask;

// The picture (pixels.cpp).

// Takes the screen's visual when it is TrueColor, else one of depth 24 with a colour map of
// its own (the exact palette needs one), and the pixel value of each palette colour in it.
// False, with `why`, when the screen has none.
bool PickVisual(int screenNumber, Window root, std::string& why);

// The name of a visual class (StaticGray 0 to DirectColor 5), for the notes.
const char* ClassName(int c);

// The image of one band of the picture at `scale`, kept for the next picture; made anew for
// another scale, its memory touched when made. Nullptr when memory cannot be had.
XImage* BandFor(int scale);

// True when `image` holds 32-bit pixels in this machine's byte order, as the seam writes
// them.
bool Direct(const XImage& image);

// The seam's picture steps (display::Driver): the window as the area, a band as the strip,
// the band put in its place.
bool Target(display::Target& t, bool newPicture);
bool Strip(screen::Placement at, display::Target& strip);
void Present(const display::Target& strip, screen::Placement at);

// The window manager (manager.cpp).

// Finds out whether a window manager runs, and what it does: full screen on a chosen
// monitor, minimising, and whether a window mapped minimised stays off view under it.
void LearnManager();

// Tells the window manager the window's place: its position and size.
void SetSizeHints(const Monitor& m);

// Writes the states the window manager reads at the map: with `minimised`, minimised, off
// the taskbar and pager and not to be given the keyboard.
void SetInitialState(bool minimised);

// Maps the window minimised, waits at most 50 ms for the manager's word, and withdraws the
// window again when the manager shows it all the same.
void MapMinimised();

// Under a window manager: takes the server's time now, after the user's launch of the
// demo, as the time of the user's last interaction (one round trip, made during the pause).
void TakeLaunchTime();

// Under a window manager: maps the window (or restores it from minimised) as a window the
// user just launched, with the time TakeLaunchTime took, and asks for the keyboard.
void MapManaged();

// Asks for the keyboard and, where the window was mapped without it, for full screen;
// for a window mapped by MapManaged, once its MapNotify has come.
void Activate();

// Asks a window manager that supports it for full screen on the monitor's Xinerama head.
void AskForMonitor(const Monitor& m);

// The monitors (monitors.cpp).

// The monitor for the window: RandR 1.5's primary monitor, else the one under the pointer,
// else the first; Xinerama's heads instead where they are more (they have no primary);
// the whole screen where neither extension tells of any.
Monitor ChooseMonitor();

} // namespace x11

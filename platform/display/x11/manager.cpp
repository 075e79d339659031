// Inside the X11 display: the window and its window manager (ICCCM, EWMH). Which manager
// runs and what it supports; the size hints (the monitor's place and size, no least or
// largest size); the states read at the map (full screen, and for a window mapped
// minimised ahead also off the taskbar and pager, with no user time so that the keyboard
// stays with the user's terminal); the minimised map during the pause and the verdict on
// it; and at Reveal the map with the user time of that moment, the full-screen state
// written again, and the request for the keyboard (_NET_ACTIVE_WINDOW). No drawing and no
// events beyond the manager's word on the window.
#include "x11.h"

#include "platform/waiting.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <string_view>

namespace x11 {
namespace {

// The window managers (the start of the name on their _NET_SUPPORTING_WM_CHECK window) that
// say they minimise windows but, for a window mapped minimised, show it all the same
// (mutter and its family; fvwm3 in its pager, off-pager state or not) or take the keyboard
// from the user's window, its taskbar button no longer the active one (IceWM, xfwm4): the
// window is mapped only at Reveal there, as under a manager that does not minimise.
constexpr std::string_view NoMapAhead[] = {"Mutter", "GNOME Shell", "Metacity",
                                           "IceWM",  "FVWM",        "Xfwm4"};

// How long Open waits for a window manager to take in the window it mapped minimised.
constexpr int VerdictWaitMs = 50;
constexpr long FromApplication = 1; // the source of a request to the window manager (EWMH)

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

// The window's ICCCM hints: it takes the keyboard focus, and is mapped in `state`
// (NormalState or IconicState).
void SetHints(int state) {
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = state;
    XSetWMHints(conn.display, conn.window, &hints);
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

} // namespace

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

// Asks a window manager that supports it to make the window full-screen on the monitor's
// Xinerama head alone (_NET_WM_FULLSCREEN_MONITORS: top, bottom, left and right edges).
void AskForMonitor(const Monitor& m) {
    if (!conn.managed || !conn.fullScreenMonitors || m.head < 0) return;
    AskManager(conn.atoms[WmFullScreenMonitors], {m.head, m.head, m.head, m.head, FromApplication});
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

void LearnManager() {
    const Window manager = ManagerWindow(conn.root, conn.atoms[WmCheck]);
    conn.managed = manager != 0;
    conn.fullScreenMonitors =
        conn.managed && Supported(conn.atoms[WmSupported], conn.atoms[WmFullScreenMonitors]);
    conn.minimises =
        conn.managed && Supported(conn.atoms[WmSupported], conn.atoms[WmActionMinimize]);
    conn.minimisesAhead = conn.minimises && !MapsNothingAhead(manager);
}

void TakeLaunchTime() { conn.revealed = ServerTime(); }

void MapManaged() {
    const bool restoring = conn.minimised;
    conn.minimised = false;
    // The user's last interaction is the launch: a manager that keeps a new window from
    // taking the keyboard from the one the user last used (KWin, mutter) compares their
    // times. Any time of the server's after the launch will do, so it was taken in the pause.
    if (conn.revealed == CurrentTime) TakeLaunchTime();
    const long now = static_cast<long>(conn.revealed);
    XChangeProperty(conn.display, conn.window, conn.atoms[UserTime], XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&now), 1);
    if (restoring) {
        SetHints(NormalState);
        // On the taskbar and pager again: asked of the manager, which has the window.
        AskManager(conn.atoms[WmState],
                   {Remove, static_cast<long>(conn.atoms[WmSkipTaskbar]),
                    static_cast<long>(conn.atoms[WmSkipPager]), FromApplication, 0});
    } else {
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
        conn.activatePending = true;
    AskForMonitor(conn.monitor);
}

} // namespace x11

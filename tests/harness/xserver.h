// End-to-end tests with X: a private X server on a free display (Xvfb, or Xorg with its
// dummy driver where a test needs several monitors), with openbox as its window manager or
// none, and what a test asks of it through Xlib, XTest and xrandr: the monitors, the
// screen's pixels, the demo's window, a close request, keys.
#pragma once

#include "harness/process.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// A private X server on a free display, optionally with openbox as window manager.
struct XServer {
    Process server;
    Process windowManager;
    std::string display;       // ":N"
    int width = 0, height = 0; // the X screen's size
};
// The screen is of `depth` bits; `serverOptions` go to Xvfb too (e.g. {"-cc", "5"} for a
// default visual of another class).
bool StartX(XServer& x, int width, int height, bool withWindowManager, int depth = 24,
            const std::vector<std::string>& serverOptions = {});
void StopX(XServer& x);

// Xorg with the dummy driver, started as the test's own user with a configuration of its
// own (16 RandR outputs, DUMMY0 to DUMMY15; no input devices but XTest's; the virtual
// console shared, never switched; a black root window) in a temporary folder with its log,
// on a free display. The folder is removed once the server runs (its log on standard error
// when it does not start). Its screen is DUMMY0's at first; ArrangeMonitors sets the
// monitors.
bool StartXorg(XServer& x, bool withWindowManager);

// One monitor of an arrangement: its size, and whether it is the primary one.
struct MonitorSize {
    int width = 0, height = 0;
    bool primary = false;
};
// Lights one RandR output per monitor, left to right in this order along the top edge,
// each at a mode of its size (made for it), turns the others off, and makes the screen
// their bounding box (x's size follows); with no monitor primary, none is. False, with
// xrandr's words in `why`, when xrandr refuses.
bool ArrangeMonitors(XServer& x, const std::vector<MonitorSize>& monitors, std::string& why);

// The whole X screen as RGB bytes.
std::vector<std::uint8_t> GrabScreen(const XServer& x);
// True when a viewable top-level window titled "VELDIX06" exists.
bool DemoWindowShown(const XServer& x);
// The names of the atoms in the viewable demo window's _NET_WM_STATE, as its window manager
// keeps them; empty without that window.
std::vector<std::string> DemoWindowStates(const XServer& x);
// Asks the demo's window to close, as a window manager's close button does
// (WM_DELETE_WINDOW).
void CloseDemoWindow(const XServer& x);
// Covers the whole screen with a white window of another client until it is seen, then
// takes it away again, as a window passing over the demo's does. False when the cover
// never showed.
bool CoverAndUncover(const XServer& x);
// Asks the X server to give the demo's window the size `width` x `height`, as a window
// manager would; its top-left corner stays where it is.
void ResizeDemoWindow(const XServer& x, int width, int height);
// Gives `keysym` (a keysym name such as "Break") as its one symbol to a keycode that has
// none, as xmodmap does, for the clients that come after. The keycode, or 0 when no
// keycode is free.
int MapSpareKeycode(const XServer& x, const std::string& keysym);
// A window manager of the test's own, in a thread of the test process: it says on the root
// window that it supports _NET_WM_FULLSCREEN_MONITORS (and little else; with
// `claimsToMinimise` also _NET_WM_ACTION_MINIMIZE, though it never minimises), maps each
// window that asks to be mapped as it is and gives it the keyboard focus, deletes a
// withdrawn window's _NET_WM_STATE (as EWMH has managers do), and keeps the
// _NET_WM_FULLSCREEN_MONITORS requests it is sent (top, bottom, left, right), and when
// windows asked to be mapped (with whether their _NET_WM_STATE then asked for full screen),
// were withdrawn, or asked for the keyboard (_NET_ACTIVE_WINDOW).
struct RecordingWindowManager;
// Starts it on `x`; nullptr when it cannot (another window manager runs). With `dropsBy`,
// it maps each window that many pixels lower and that much taller than the window asked,
// as a manager that puts a title bar's rows above a full-screen window does.
RecordingWindowManager* StartRecordingWindowManager(const XServer& x, bool claimsToMinimise = false,
                                                    int dropsBy = 0);
// The requests kept so far.
std::vector<std::vector<long>> FullScreenMonitorsRequests(RecordingWindowManager* wm);
// "map" for each map request, "withdraw" for each withdrawal (a client's own UnmapNotify
// sent to the root window) and "activate" for each _NET_ACTIVE_WINDOW request, in order,
// with when each came; for a map, whether _NET_WM_STATE held _NET_WM_STATE_FULLSCREEN.
struct WindowChange {
    std::string what;
    std::chrono::steady_clock::time_point at;
    bool fullScreen = false;
};
std::vector<WindowChange> MapsAndUnmaps(RecordingWindowManager* wm);
// Stops it and gives its resources back.
void StopRecordingWindowManager(RecordingWindowManager* wm);
// The index among Xinerama's heads of the head at (`left`, `top`), or -1.
int XineramaHeadAt(const XServer& x, int left, int top);

// Moves the pointer to (`left`, `top`) of the screen through XTest.
void MovePointer(const XServer& x, int left, int top);
// Sends a key (an xdotool key name such as "a", "F1", "ctrl+Pause", or a keycode's number)
// through XTest.
void SendKey(const XServer& x, const std::string& key);

} // namespace harness

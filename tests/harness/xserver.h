// End-to-end tests with X: a private X server (Xvfb) on a free display, with openbox as its
// window manager or none, and what a test asks of it through Xlib and XTest: the screen's
// pixels, the demo's window, a close request, keys.
#pragma once

#include "harness/process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// A private X server on a free display, optionally with openbox as window manager.
struct XServer {
    Process server;
    Process windowManager;
    std::string display; // ":N"
    int width = 0, height = 0;
};
// The screen is of `depth` bits; `serverOptions` go to Xvfb too (e.g. {"-cc", "5"} for a
// default visual of another class).
bool StartX(XServer& x, int width, int height, bool withWindowManager, int depth = 24,
            const std::vector<std::string>& serverOptions = {});
void StopX(XServer& x);

// The whole X screen as RGB bytes.
std::vector<std::uint8_t> GrabScreen(const XServer& x);
// True when a viewable top-level window titled "VELDIX06" exists.
bool DemoWindowShown(const XServer& x);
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
// Sends a key (an xdotool key name such as "a", "F1", "ctrl+Pause", or a keycode's number)
// through XTest.
void SendKey(const XServer& x, const std::string& key);

} // namespace harness

// End-to-end tests under the window managers people run on X11: each started on a private X
// server (harness/xserver.h) as its desktop has it, with its panel (its own, its desktop's,
// or tint2 where it has none), a D-Bus session bus of its own, a fresh home folder, and an
// xterm standing for the user's terminal. Every wait is for an answer of the server: the
// manager's _NET_SUPPORTING_WM_CHECK, a panel's window viewable where it stands, the
// terminal's window holding the keyboard focus. It does not start the demo.
#pragma once

#include "harness/process.h"
#include "harness/xserver.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace harness {

enum class Manager {
    Openbox,
    Xfwm4,
    Kwin,
    Mutter,
    Metacity,
    Marco,
    I3,
    Awesome,
    Fluxbox,
    Icewm,
    Fvwm3
};
// The manager's name for tests and messages ("openbox", "kwin_x11", ...).
const char* NameOf(Manager manager);

// A rectangle of the X screen in root window pixels.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// A running desktop on an X server: its bus, its manager, its panels and its terminal.
// Destruction stops them all (each by its own process group) and removes the home folder.
struct Desk {
    Manager manager = Manager::Openbox;
    std::string home; // HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, mode 700
    Process bus, windowManager, terminal;
    std::vector<Process> panels;
    unsigned long terminalWindow = 0; // the xterm's top-level window
    Area terminalArea;                // where it was asked to be
    Area monitor;                     // the monitor it was started on
    // Where its panels stand: fractions of the monitor's width and height.
    std::vector<std::pair<double, double>> spots;
    std::string display;
    Desk() = default;
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;
    ~Desk();
};

// Starts `manager` on `x` with its panels, on the monitor `on` (the primary one), and the
// terminal's window there; false, with `why`, when any of them does not come up.
bool StartDesk(const XServer& x, Manager manager, const Area& on, Desk& desk, std::string& why);
// Stops everything StartDesk started, the manager last.
void StopDesk(Desk& desk);
// The end of the manager's and panels' output, for messages.
std::string DeskLog(const Desk& desk);

// Waits until the desk's panels are back where they were when it came up (a panel that
// hides under a full-screen window comes back after it), then clicks into the terminal's
// window, as a user does before typing the command, and waits until it holds the keyboard
// focus and the screen shows it as it draws itself. False, with `why`, when it never does.
bool FocusTerminal(const XServer& x, const Desk& desk, std::string& why);

// The screen's pixels as the server holds them (32-bit values, row by row), in one request:
// fast enough to be taken every few milliseconds. Empty when the server cannot be reached.
std::vector<std::uint32_t> GrabPixels(const XServer& x);
} // namespace harness

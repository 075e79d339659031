// End-to-end tests with Wayland: a headless sway session of the test's own, with one
// output or several, in a session of its own (session.h): under a user made for it when
// the test runs as root, the user and folder removed by the session's watcher, whichever
// way the test ends. The compositor is asked over its IPC (swaymsg, whose JSON answers are read
// with nlohmann/json), pictures come from grim and keys from wtype. Behind the desktop interface
// (desktop.h) as Compositor::Sway, and the parent session of a nested weston.
#pragma once

#include "harness/desktop.h"
#include "harness/process.h"
#include "harness/pty.h"
#include "harness/session.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

// A headless sway with one output of `width` x `height` device pixels at `scale`.
struct SwayOutput {
    int width = 1920, height = 1080, scale = 1;
};

// An output that a suite of Wayland tests runs at, by the name the tests take from it.
struct OutputCase {
    const char* name;
    SwayOutput output;
};
void PrintTo(const OutputCase& c, std::ostream* os);

// 1920 x 1080 at output scale 1 and 2: both fit the screen twice and no more, at scale 2
// only when the picture is drawn in device pixels.
inline const OutputCase ScaleOneAndTwo[] = {{"Scale1", {1920, 1080, 1}},
                                            {"Scale2", {1920, 1080, 2}}};

// A headless sway session of its own. Sway refuses to run as root: when the test runs as
// root the session gets an unprivileged user made for it (with a passwd entry, which
// Xwayland needs to accept that user's clients), and the session's programs, the demo
// included, run as that user. Otherwise everything runs as the test's own user.
struct Sway {
    SwayOutput output;                  // the first output, as a whole-number scale
    std::vector<DesktopOutput> outputs; // every output, HEADLESS-1 first, left to right
    Session session;                    // ended last, after every process below
    std::string socket;                 // WAYLAND_DISPLAY
    std::string ipc;                    // SWAYSOCK
    std::string xDisplay;               // Xwayland's DISPLAY, when it is enabled
    SpawnOptions started;               // how sway was started, for the report of a failed start
    Process compositor;
    Process keyboard; // the current virtual keyboard
    ~Sway();
};

using SwayStart = SessionStart;
// Starts sway (with Xwayland when `xwayland`) and a first virtual keyboard. NoUser: the
// test runs as root and cannot add a user; `why` says what went wrong.
SwayStart StartSway(Sway& sway, const SwayOutput& output, bool xwayland, std::string& why);
// The same with `outputs` side by side, the first on the left.
SwayStart StartSway(Sway& sway, const std::vector<DesktopOutput>& outputs, bool xwayland,
                    std::string& why);
// Ends the compositor and removes the session's user and folder.
void StopSway(Sway& sway);
// The end of sway's log, for messages.
std::string SwayLog(const Sway& sway);

// Replaces the session's virtual keyboard with a fresh one, and waits until the seat has
// it: before each run of the demo, so that the seat has a keymap from the start.
bool NewKeyboard(Sway& sway);

// Options for launching the demo into the session, as its user would.
LaunchOptions OnSway(const Sway& sway);

// Runs a client program of the session (grim, wtype, swaymsg) as the session's user, with
// `extraEnv` (NAME=VALUE) added to the session's environment.
Ran RunInSession(const Sway& sway, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {}, Ms timeout = Ms(10000));

// The output as RGB bytes, in device pixels (grim); empty on failure.
std::vector<std::uint8_t> GrabScreen(const Sway& sway);
// Output `index` (0 for HEADLESS-1) in device pixels (grim); nullopt on failure.
std::optional<Image> GrabOutput(const Sway& sway, int index);

// A window of the compositor's tree.
struct SwayView {
    long pid = 0;
    std::string shell; // "xdg_shell" or "xwayland"
    std::string title;
    bool fullscreen = false;
};
std::vector<SwayView> Views(const Sway& sway);

// Waits at most `timeout` until the demo's `run` has a window and `drawn` holds for the
// output's picture (RGB, device pixels), or the run ends. True when drawn and still running.
bool WaitForDrawnWindow(const Sway& sway, DemoRun& run,
                        const std::function<bool(const std::vector<std::uint8_t>&)>& drawn,
                        Ms timeout);

// Types through wtype, e.g. {"-k", "a"} or {"-M", "shift", "-m", "shift"}.
bool Type(const Sway& sway, const std::vector<std::string>& wtypeArgs);
// wtype's arguments for a key as the desktop interface names it ("a", "ctrl+Pause"): the
// modifiers pressed around the key.
std::vector<std::string> WtypeArgs(const std::string& key);
// Asks the windows of process `pid` to close, as the compositor's kill binding does.
bool CloseWindowsOf(const Sway& sway, pid_t pid);

} // namespace harness

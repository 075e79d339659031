// End-to-end tests under the Wayland compositors people use: one interface for a running
// compositor of the test's own (sway, weston, mutter, KWin), so that one table of cases runs
// the demo under each. Each compositor is started by the test as an unprivileged user (one
// made for it when the test runs as root), with its own XDG_RUNTIME_DIR (and its own D-Bus
// session where it needs one), and stopped by its own process id. What a compositor cannot
// do (a live change of scale, moving a window) says so by returning false; the interface
// does not hide a missing ability behind a fake one.
#pragma once

#include "harness/process.h"
#include "harness/pty.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

// One output of a compositor the test starts: its mode in device pixels and its scale.
struct DesktopOutput {
    int width = 1920, height = 1080;
    double scale = 1;
};

enum class Compositor { Sway, Weston, Mutter, Kwin };
// The compositor's program name, for names and messages ("sway", "weston", ...).
const char* NameOf(Compositor compositor);

// One row of the table: which compositor, its outputs, and what the test expects.
struct DesktopCase {
    const char* name; // the test's name: letters, digits and underscores
    Compositor compositor;
    std::vector<DesktopOutput> outputs;
    int expectedScale;      // device pixels per screen pixel on the output the demo is on
    int expectedOutput = 0; // the output the compositor gives a new full-screen window
    // A live change to make while the demo waits (SetScale), then expected at `thenScale`
    // device pixels per screen pixel; none when `newScale` is 0.
    double newScale = 0;
    int thenScale = 0;
    // An output to move the demo's window to while it waits (MoveTo), -1 for none; the
    // picture is then expected there at `movedScale`.
    int moveTo = -1;
    int movedScale = 0;
};
void PrintTo(const DesktopCase& c, std::ostream* os);

// A picture of an output in device pixels: R G B bytes, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// A running compositor of the test's own. Destruction stops it and removes its user and
// folder.
struct Desktop {
    virtual ~Desktop() = default;
    // How the demo is started in it (its user, its environment), as a person's client.
    virtual LaunchOptions Launch() const = 0;
    // Readies the compositor for a new run of the demo (e.g. a fresh virtual keyboard, so
    // that the seat has a keymap from the start); false when it cannot.
    virtual bool BeforeLaunch() { return true; }
    // The output's device pixels as they are now; nullopt when they cannot be had.
    virtual std::optional<Image> Grab(int output) = 0;
    // Types a key into the focused window: a key name as XKB names it ("a", "Return"),
    // with modifiers before it joined by "+" ("ctrl+Pause"). False when it cannot.
    virtual bool Key(const std::string& key) = 0;
    // Ends the compositor at once: SIGKILL to its own process id.
    virtual void Kill() = 0;
    // Changes the output's scale while it runs; false when the compositor cannot.
    virtual bool SetScale(int output, double scale) {
        (void)output;
        (void)scale;
        return false;
    }
    // Moves the full-screen window of process `pid` to `output`; false when it cannot.
    virtual bool MoveTo(pid_t pid, int output) {
        (void)pid;
        (void)output;
        return false;
    }
    // The end of the compositor's log, for messages.
    virtual std::string Log() const = 0;
};

// Starts `compositor` with `outputs`, ready for the demo; nullptr, with `why` saying why,
// when it cannot be started.
std::unique_ptr<Desktop> StartDesktop(Compositor compositor,
                                      const std::vector<DesktopOutput>& outputs, std::string& why);

// For the compositors' own files (compositor.cpp, weston.cpp, ...): each defines its start,
// which StartDesktop calls.
std::unique_ptr<Desktop> StartSwayDesktop(const std::vector<DesktopOutput>& outputs,
                                          std::string& why);
std::unique_ptr<Desktop> StartWestonDesktop(const std::vector<DesktopOutput>& outputs,
                                            std::string& why);
std::unique_ptr<Desktop> StartMutterDesktop(const std::vector<DesktopOutput>& outputs,
                                            std::string& why);
std::unique_ptr<Desktop> StartKwinDesktop(const std::vector<DesktopOutput>& outputs,
                                          std::string& why);

} // namespace harness

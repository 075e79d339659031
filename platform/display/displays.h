// Inside the display layer: what each display offers the seam. A display is one file that
// defines its Driver (`extern const Driver NameDisplay = {...};`), and one line in the list
// in display.cpp.
//
// A display with input of its own turns each key press into the console's key by the one
// key rule (keys::Decide) and hands it over with Deliver: a key to the keyboard buffer
// (an extended key as code 0 and its PC scan code), Ctrl+Pause as a Ctrl-Break request,
// modifier and lock keys alone not at all; closing the window is a key,
// Deliver({Kind::Key, 0, keys::AltF4}). A display whose server goes away ends the program
// with console::Exit and a non-zero code.
#pragma once

#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/waiting.h"

#include <span>
#include <string>
#include <string_view>

namespace display {

// What opening a display came to. The seam writes it as a note: "display NAME (WHERE):
// taken, TEXT", "... not tried: TEXT" (what it needs is missing) or "... not taken: TEXT"
// (it was asked and refused). `where` names the session tried ("DISPLAY=:0"), if any.
struct Outcome {
    enum class Kind { Taken, NotTried, NotTaken };
    Kind kind;
    std::string text;
    std::string where = "";
};

inline Outcome Taken(std::string details, std::string where = "") {
    return {Outcome::Kind::Taken, std::move(details), std::move(where)};
}
inline Outcome NotTried(std::string why) { return {Outcome::Kind::NotTried, std::move(why)}; }
inline Outcome NotTaken(std::string why, std::string where = "") {
    return {Outcome::Kind::NotTaken, std::move(why), std::move(where)};
}

// Opening a display is two steps. `open` makes it ready with nothing on view (libraries
// loaded, connected, window unmapped or surface without a buffer, buffer made, mode found),
// and may run on the background thread during the banner's pause: it neither reads the
// terminal nor changes its modes. `reveal`, on the main thread, does what is left to put
// it on view (map the window, take the virtual console's modes; the Linux console sets
// its mode with the first picture). A display
// whose opening needs the terminal has no `open` and does it all in `reveal`.
struct Driver {
    std::string_view name; // as the notes name it: "x11", "kmsdrm", "terminal", ...
    // Makes the display ready; when it is not taken, nothing of it is left behind.
    Outcome (*open)(std::string_view caption);
    // Puts the whole screen on view.
    void (*show)(const screen::Pixels& pixels);
    void (*close)();
    // Blocks until one of `handles` is ready or the display delivered input; nullptr for a
    // display without input of its own.
    void (*waitInput)(std::span<const waiting::Handle> handles);
    // Puts the display that `open` made ready on view (or opens it whole where `open` is
    // nullptr); when it is not taken, nothing of it is left behind. nullptr: `open` left
    // nothing to do.
    Outcome (*reveal)(std::string_view caption) = nullptr;
};

// Hands `press` to the console: a key into its keyboard buffer, a Ctrl-Break request, or
// nothing. True when it was something, which ends a key wait.
bool Deliver(const keys::Press& press);

} // namespace display

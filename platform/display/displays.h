// Inside the display layer: what each display offers the seam. A display is one file that
// defines its Driver (`extern const Driver NameDisplay = {...};`), and one line in the list
// in display.cpp.
//
// A display with input of its own hands it to the console: a key with
// console::PushKey(code, scan) (an extended key as code 0 and its DOS scan code,
// scancodes.h), Ctrl+Pause with console::RequestBreak(), and closing the window as a key
// (PushKey(0, scancode::AltF4)); modifier and lock keys alone are no keys. A display whose
// server goes away ends the program with console::Exit and a non-zero code.
#pragma once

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

struct Driver {
    std::string_view name; // as the notes name it: "x11", "kmsdrm", "terminal", ...
    // Opens the display; when it is not taken, nothing of it is left behind.
    Outcome (*open)(std::string_view caption);
    // Puts the whole screen on view.
    void (*show)(const screen::Pixels& pixels);
    void (*close)();
    // Blocks until one of `handles` is ready or the display delivered input; nullptr for a
    // display without input of its own.
    void (*waitInput)(std::span<const waiting::Handle> handles);
};

} // namespace display

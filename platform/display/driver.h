// Inside the display layer: the drivers' contract, what each display offers the seam
// (display.cpp) and what it reports to it. A display is its protocol and nothing else: one
// file (or a folder of them) that defines its Driver (`extern const Driver NameDisplay =
// {...};`), and one line in the list in display.cpp.
//
// A display reports what happened, in the seam's terms: a key press (KeyPressed, the key
// as its source sees it and the Ctrl and Shift state), a close request (CloseRequested),
// the server gone (Lost, with why), a picture to draw again (Redraw). The seam decides
// what that means: the one key rule, a close as Alt+F4, the note and exit code 1 for a
// lost server, when the wait has ended, and the one close however the program ends.
//
// A display with input of its own offers its handles and a dispatch step; the seam runs
// the one wait. A pixel display offers a 32-bit target and presents it; the seam places
// the picture, copies it scaled, keeps the margins, draws it again when asked, and writes
// the placement note.
#pragma once

#include "platform/keys.h"
#include "platform/scaled.h"
#include "platform/screen.h"
#include "platform/waiting.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

// The display's own handles for one wait, filled by its `handles` step; the wait fills in
// what it found for each.
struct Wait {
    std::array<waiting::Watched, 3> own{};
    std::size_t count = 0; // the entries of `own` in use
    int timeoutMs = -1;    // how long the wait may last at most (negative: no limit)
};

// A display's 32-bit pixels that the next picture goes into: `width` x `height`, each row
// `pitch` bytes after the one above, in the display's own colours of the palette. A target
// without pixels is an area that the display puts the picture into in strips (`strip`).
struct Target {
    std::byte* pixels = nullptr;
    int width = 0, height = 0;
    std::size_t pitch = 0;
    int top = 0;        // a strip: the row of the scaled picture that its first row shows
    bool black = false; // all of it is colours[0]: nothing drawn into it since it was made
    bool keeps = true;  // what the seam draws stays in it (else its margins are written each time)
    std::span<const std::uint32_t, 16> colours = screen::PaletteXrgb;
    // The part of the target that the picture is fitted into and centred on, where it holds
    // the whole picture there (the monitor's rectangle inside a window that a window manager
    // gave another size or place): its top-left corner and size. Width 0: the whole target.
    int areaLeft = 0, areaTop = 0, areaWidth = 0, areaHeight = 0;
    // Where the picture is shown, for the placement note ("on output DP-1, 1920 x 1080
    // pixels, buffer scale 1"); the note is written when it changes.
    std::string where;
};

// Opening a display is two steps. `open` makes it ready with nothing on view (libraries
// loaded, connected, window unmapped or surface without a buffer, buffer made, mode found),
// and may run on the background thread during the banner's pause: it neither reads the
// terminal nor changes its modes. `reveal`, on the main thread, does what is left to put
// it on view (map the window, take the virtual console's modes; the Linux console sets
// its mode with the first picture). A display whose opening needs the terminal has no
// `open` and does it all in `reveal`.
//
// The picture: a display that shows the screen itself (a terminal, a page) has `show`; a
// pixel display has `target` and `present` instead, and `strip` when it puts the picture a
// strip of rows at a time (so that the scaled picture is never whole in memory).
//
// Input: a display with input of its own has `pending`, `handles` and `dispatch`, the
// steps of the seam's wait: what has come is handled without blocking (`pending`), the
// display gets ready to wait and names its handles, flushing what it has to send
// (`handles`), the seam waits on them beside the console's, and the display handles what
// the wait found (`dispatch`, called after every `handles`, also when the seam does not
// wait because the wait has ended already).
struct Driver {
    std::string_view name; // as the notes name it: "x11", "kmsdrm", "terminal", ...
    // What it shows stays when the program ends through exit (a terminal's picture is the
    // text screen's): the seam does not close it then.
    bool staysAtExit = false;
    // Makes the display ready; when it is not taken, nothing of it is left behind.
    Outcome (*open)(std::string_view caption) = nullptr;
    void (*close)() = nullptr;
    // Puts the display that `open` made ready on view (or opens it whole where `open` is
    // nullptr); when it is not taken, nothing of it is left behind. nullptr: `open` left
    // nothing to do.
    Outcome (*reveal)(std::string_view caption) = nullptr;

    // Puts the whole screen on view.
    void (*show)(const screen::Pixels& pixels) = nullptr;
    // The pixels for the next picture; false when there are none now (the display reports
    // Redraw when it has them). `newPicture`: the screen changed; else a redraw the
    // display asked for, which it may decline when what is on view is still right.
    bool (*target)(Target& target, bool newPicture) = nullptr;
    // Puts the target on view, the picture at `at` in it; for a strip, puts the strip in
    // its place (the last strip ends at the picture's last row).
    void (*present)(const Target& target, screen::Placement at) = nullptr;
    // For a target without pixels: the memory for a strip of the picture at `at`, as wide
    // as the scaled picture, `height` rows of it; the seam fills it from the picture's top
    // down and presents each. False when there is none (the display notes why).
    bool (*strip)(screen::Placement at, Target& strip) = nullptr;

    void (*pending)() = nullptr;
    void (*handles)(Wait& wait) = nullptr;
    void (*dispatch)(const Wait& wait) = nullptr;
};

// A key press: the key as its source sees it, with the Ctrl and Shift state. The seam
// applies the key rule and hands the key (or a Ctrl-Break) to the console, which ends the
// wait; a modifier or lock key alone is nothing.
void KeyPressed(const keys::Pressed& key, bool ctrl, bool shift);

// The person asked to close the window: a key, Alt+F4.
void CloseRequested();

// The server went away or broke the connection: the note "display NAME: WHY", and the
// program ends with exit code 1, the terminal given back. Also from inside the display's
// close.
[[noreturn]] void Lost(std::string_view why);

// The picture must be drawn again (exposed, resized, a buffer back): at the next wait.
void Redraw();

// Ends the wait without a key: what came is in the console's buffer already.
void EndWait();

// A fault of the program (a library function missing after its library was loaded): the
// line "fontdemo: WHAT" on standard error, and the program ends with exit code 1.
[[noreturn]] void Fault(std::string_view what);

} // namespace display

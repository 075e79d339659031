// Inside the platform: the one rule for what a key press is to the console's keyboard
// buffer, whichever display or terminal it comes from, and the PC scan codes of the keys
// that have no character. Each source of keys says what was pressed (a modifier or lock
// key alone, the Pause key, a character, a scan code) and the Ctrl and Shift state; this
// module says what the console gets. Pure: no I/O, no keymaps, no display.
#pragma once

#include <cstdint>

namespace keys {

// The PC scan codes handed out after a 0 for keys without a character.
inline constexpr std::uint8_t F1 = 59; // F1 to F10 are 59 to 68
inline constexpr std::uint8_t F11 = 133, F12 = 134;
inline constexpr std::uint8_t Home = 71, Up = 72, PageUp = 73, Left = 75, Right = 77, End = 79,
                              Down = 80, PageDown = 81, Insert = 82, Delete = 83;
inline constexpr std::uint8_t AltF4 = 107; // also a closed window

enum class Kind { Ignored, Break, Key };

// What the console gets: nothing, a Ctrl-Break, or a key (a character, or 0 and the scan
// code of an extended key).
struct Press {
    Kind kind = Kind::Ignored;
    std::uint8_t code = 0; // the character, 0 for an extended key
    std::uint8_t scan = 0; // the scan code of an extended key, else 0
};

// A key as its source sees it.
struct Pressed {
    bool modifierOrLock = false; // Shift, Ctrl, Alt, AltGr, Super, Hyper or a lock key alone
    bool pause = false;          // the Pause (Break) key
    std::uint8_t character = 0;  // its ASCII character (1-127), else 0 (a virtual console's
                                 // keymap may give the first byte of a UTF-8 character)
    std::uint8_t scan = 0;       // without a character: its scan code, 0 for none
};

// A character with Ctrl and Shift: Ctrl with a letter of either case gives 1 to 26, Shift
// with a small letter its capital; any other character is itself.
std::uint8_t WithModifiers(std::uint8_t character, bool ctrl, bool shift);

// The console's key: Ignored for a modifier or lock key alone, Break for Ctrl+Pause, else a
// Key: the character with its modifiers, or 0 and the scan code.
Press Decide(Pressed pressed, bool ctrl, bool shift);

} // namespace keys

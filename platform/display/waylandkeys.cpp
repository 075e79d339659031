/*
 * Turns an XKB keysym and the Ctrl and Shift states into a Press that carries an ASCII character
 * or a PC scan code. KeysymOf picks one keysym from a key's two shift levels, in the form
 * FromKeysym takes. FromKeysym drops modifiers first, then looks for a character, and only then
 * for a scan code. Nothing is remembered between calls.
 */
#include "platform/waylandkeys.h"

#include "platform/scancodes.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace waylandkeys {
namespace {

bool IsModifierOrLock(std::uint32_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) || // Shift .. Hyper, Caps Lock
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) || // AltGr, groups
           keysym == XKB_KEY_Mode_switch || keysym == XKB_KEY_Num_Lock ||
           keysym == XKB_KEY_Scroll_Lock;
}

// The character of a keysym that has one in ASCII, else 0. Keypad keys have none.
std::uint8_t Ascii(std::uint32_t keysym) {
    if (keysym >= 0x20 && keysym <= 0x7E) return static_cast<std::uint8_t>(keysym); // Latin-1
    if (keysym >= 0x1000020 && keysym <= 0x100007E) // Unicode keysyms of ASCII characters
        return static_cast<std::uint8_t>(keysym - 0x1000000);
    switch (keysym) {
    case XKB_KEY_BackSpace: return 8;
    case XKB_KEY_Tab: return 9;
    case XKB_KEY_Return: return 13;
    case XKB_KEY_Escape: return 27;
    case XKB_KEY_Delete: return 127;
    default: return 0;
    }
}

// The PC scan code of a function or cursor key, else 0.
std::uint8_t ScanCode(std::uint32_t keysym) {
    // The offset needs F1 to F10 to be consecutive in both numberings: F3 gives scancode::F1 + 2.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F10)
        return static_cast<std::uint8_t>(scancode::F1 + (keysym - XKB_KEY_F1));
    switch (keysym) {
    case XKB_KEY_F11: return scancode::F11;
    case XKB_KEY_F12: return scancode::F12;
    case XKB_KEY_Home: return scancode::Home;
    case XKB_KEY_Up: return scancode::Up;
    case XKB_KEY_Prior: return scancode::PageUp;
    case XKB_KEY_Left: return scancode::Left;
    case XKB_KEY_Right: return scancode::Right;
    case XKB_KEY_End: return scancode::End;
    case XKB_KEY_Down: return scancode::Down;
    case XKB_KEY_Next: return scancode::PageDown;
    case XKB_KEY_Insert: return scancode::Insert;
    default: return 0;
    }
}

} // namespace

// Makes the top-row digit keys give digits even where the layout has them on Shift: on a French
// keyboard code 2 has ampersand and 1, and gives 1.
std::uint32_t KeysymOf(std::uint32_t code, std::uint32_t level1, std::uint32_t level2) {
    constexpr std::uint32_t KeyOne = 2, KeyZero = 11; // evdev's KEY_1 .. KEY_0
    if (code < KeyOne || code > KeyZero) return level1;
    // Zero comes after nine on the row, so it is no offset from 1; code 4 gives 1 + 2, the digit
    // 3.
    const std::uint32_t digit = code == KeyZero ? XKB_KEY_0 : XKB_KEY_1 + (code - KeyOne);
    return level1 == digit || level2 == digit ? digit : level1;
}

Press FromKeysym(std::uint32_t keysym, bool ctrl, bool shift) {
    // Must come first: further down, a lone Shift would become a Key press with both values 0.
    if (IsModifierOrLock(keysym)) return {};
    if (keysym == XKB_KEY_Pause && ctrl) return {Kind::Break, 0, 0};
    int c = Ascii(keysym);
    if (c == 0) return {Kind::Key, 0, ScanCode(keysym)};
    // Ctrl wins over Shift, so Ctrl+Shift+A gives 1, not 65. Shift changes letters only.
    if (ctrl && c >= 'a' && c <= 'z') {
        c = c - 'a' + 1; // Ctrl-A .. Ctrl-Z, Ctrl-C among them
    } else if (shift && c >= 'a' && c <= 'z') {
        c = c - 'a' + 'A';
    }
    return {Kind::Key, static_cast<std::uint8_t>(c), 0};
}

} // namespace waylandkeys

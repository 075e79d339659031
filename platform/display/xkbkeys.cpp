#include "platform/xkbkeys.h"

#include "platform/keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace xkbkeys {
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
    // F10 gives 59 + 9 = 68; F11 and F12 do not continue that run, so the switch holds them.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F10)
        return static_cast<std::uint8_t>(keys::F1 + (keysym - XKB_KEY_F1));
    switch (keysym) {
    case XKB_KEY_F11: return keys::F11;
    case XKB_KEY_F12: return keys::F12;
    case XKB_KEY_Home: return keys::Home;
    case XKB_KEY_Up: return keys::Up;
    case XKB_KEY_Prior: return keys::PageUp;
    case XKB_KEY_Left: return keys::Left;
    case XKB_KEY_Right: return keys::Right;
    case XKB_KEY_End: return keys::End;
    case XKB_KEY_Down: return keys::Down;
    case XKB_KEY_Next: return keys::PageDown;
    case XKB_KEY_Insert: return keys::Insert;
    default: return 0;
    }
}

} // namespace

// Lets the digit row type digits on layouts that have them on the shifted level: code 3 with
// eacute on level1 and 2 on level2 gives 2. If neither level holds the digit, level1 stands.
std::uint32_t KeysymOf(std::uint32_t code, std::uint32_t level1, std::uint32_t level2) {
    constexpr std::uint32_t KeyOne = 2, KeyZero = 11; // evdev's KEY_1 .. KEY_0
    if (code < KeyOne || code > KeyZero) return level1;
    // Zero is handled apart because its key follows 9 while its keysym precedes 1.
    const std::uint32_t digit = code == KeyZero ? XKB_KEY_0 : XKB_KEY_1 + (code - KeyOne);
    return level1 == digit || level2 == digit ? digit : level1;
}

keys::Pressed PressedOf(std::uint32_t keysym) {
    const std::uint8_t c = Ascii(keysym);
    return {IsModifierOrLock(keysym), keysym == XKB_KEY_Pause, c,
            c == 0 ? ScanCode(keysym) : std::uint8_t{0}};
}

} // namespace xkbkeys

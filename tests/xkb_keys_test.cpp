// What a key press gives the console from its XKB keysym (a Wayland keyboard's, or X11's):
// the keysym at the key's first shift level, with Ctrl and Shift, as a character, a PC scan
// code, Ctrl-Break or nothing.
#include "platform/xkbkeys.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using keys::Kind;

// Every row goes through xkbkeys::PressedOf and then keys::Decide, and all three fields of the
// result are compared, so a row with no character or no scan code has to say 0 for it.
TEST(XkbKeys, KeysymsGiveTheConsolesKeys) {
    // The keysym is the one at the first shift level even when Shift is held: the Shift+a row
    // passes XKB_KEY_a with shift true and expects 'A', while Shift+1 passes XKB_KEY_1 and still
    // expects '1'.
    struct Case {
        const char* what;
        std::uint32_t keysym;
        bool ctrl, shift;
        Kind kind;
        // No row has both fields nonzero. Characters set code, function and cursor keys set scan,
        // and a Kind::Key row with 0 in both is a press that has neither, such as Pause without
        // Ctrl.
        int code, scan;
    };
    // Ctrl with a letter gives its place in the alphabet (c is 3, z is 26), and Shift does not
    // alter that: Ctrl+Shift+a is 1. F1 to F10 run on from 59, so F5 is 63 and F10 is 68, but F11
    // and F12 are 133 and 134. A Unicode keysym is 0x1000000 plus the code point, so 0x1000078 is
    // 'x'. Modifier and lock keys must come out as Ignored, not as a Key with zeros.
    const Case cases[] = {
        {"a", XKB_KEY_a, false, false, Kind::Key, 'a', 0},
        {"Shift+a", XKB_KEY_a, false, true, Kind::Key, 'A', 0},
        {"Ctrl+c", XKB_KEY_c, true, false, Kind::Key, 3, 0},
        {"Ctrl+Shift+a", XKB_KEY_a, true, true, Kind::Key, 1, 0},
        {"Ctrl+z", XKB_KEY_z, true, false, Kind::Key, 26, 0},
        {"Shift+1: the key's own character", XKB_KEY_1, false, true, Kind::Key, '1', 0},
        {"Ctrl+1", XKB_KEY_1, true, false, Kind::Key, '1', 0},
        {"space", XKB_KEY_space, false, false, Kind::Key, ' ', 0},
        {"tilde", XKB_KEY_asciitilde, false, false, Kind::Key, '~', 0},
        {"a Unicode keysym of ASCII", 0x1000078, false, false, Kind::Key, 'x', 0},
        {"Backspace", XKB_KEY_BackSpace, false, false, Kind::Key, 8, 0},
        {"Tab", XKB_KEY_Tab, false, false, Kind::Key, 9, 0},
        {"Enter", XKB_KEY_Return, false, false, Kind::Key, 13, 0},
        {"Esc", XKB_KEY_Escape, false, false, Kind::Key, 27, 0},
        {"Delete", XKB_KEY_Delete, false, false, Kind::Key, 127, 0},
        {"F1", XKB_KEY_F1, false, false, Kind::Key, 0, 59},
        {"Shift+F5", XKB_KEY_F5, false, true, Kind::Key, 0, 63},
        {"F10", XKB_KEY_F10, false, false, Kind::Key, 0, 68},
        {"F11", XKB_KEY_F11, false, false, Kind::Key, 0, 133},
        {"F12", XKB_KEY_F12, false, false, Kind::Key, 0, 134},
        {"Home", XKB_KEY_Home, false, false, Kind::Key, 0, 71},
        {"Up", XKB_KEY_Up, false, false, Kind::Key, 0, 72},
        {"Page Up", XKB_KEY_Prior, false, false, Kind::Key, 0, 73},
        {"Left", XKB_KEY_Left, false, false, Kind::Key, 0, 75},
        {"Right", XKB_KEY_Right, false, false, Kind::Key, 0, 77},
        {"End", XKB_KEY_End, false, false, Kind::Key, 0, 79},
        {"Down", XKB_KEY_Down, false, false, Kind::Key, 0, 80},
        {"Page Down", XKB_KEY_Next, false, false, Kind::Key, 0, 81},
        {"Insert", XKB_KEY_Insert, false, false, Kind::Key, 0, 82},
        {"Pause", XKB_KEY_Pause, false, false, Kind::Key, 0, 0},
        {"Ctrl+Pause", XKB_KEY_Pause, true, false, Kind::Break, 0, 0},
        {"a keypad key", XKB_KEY_KP_Home, false, false, Kind::Key, 0, 0},
        {"keypad Enter", XKB_KEY_KP_Enter, false, false, Kind::Key, 0, 0},
        {"F13", XKB_KEY_F13, false, false, Kind::Key, 0, 0},
        {"a letter beyond ASCII", XKB_KEY_eacute, false, false, Kind::Key, 0, 0},
        {"a key without a keysym", XKB_KEY_NoSymbol, false, false, Kind::Key, 0, 0},
        {"Shift", XKB_KEY_Shift_L, false, true, Kind::Ignored, 0, 0},
        {"right Ctrl", XKB_KEY_Control_R, true, false, Kind::Ignored, 0, 0},
        {"Alt", XKB_KEY_Alt_L, false, false, Kind::Ignored, 0, 0},
        {"Meta", XKB_KEY_Meta_L, false, false, Kind::Ignored, 0, 0},
        {"Super", XKB_KEY_Super_R, false, false, Kind::Ignored, 0, 0},
        {"Hyper", XKB_KEY_Hyper_L, false, false, Kind::Ignored, 0, 0},
        {"AltGr", XKB_KEY_ISO_Level3_Shift, false, false, Kind::Ignored, 0, 0},
        {"level 5 shift", XKB_KEY_ISO_Level5_Shift, false, false, Kind::Ignored, 0, 0},
        {"the group switch", XKB_KEY_Mode_switch, false, false, Kind::Ignored, 0, 0},
        {"Caps Lock", XKB_KEY_Caps_Lock, false, false, Kind::Ignored, 0, 0},
        {"Num Lock", XKB_KEY_Num_Lock, false, false, Kind::Ignored, 0, 0},
        {"Scroll Lock", XKB_KEY_Scroll_Lock, false, false, Kind::Ignored, 0, 0},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the row's text tells
    // which key failed.
    for (const Case& c : cases) {
        const keys::Press p = keys::Decide(xkbkeys::PressedOf(c.keysym), c.ctrl, c.shift);
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_EQ(p.code, c.code) << c.what;
        EXPECT_EQ(p.scan, c.scan) << c.what;
    }
}

// KeysymOf chooses between a key's two levels by the key's position: a number-row key gives its
// digit from whichever level has it, and any other key gives level 1.
TEST(XkbKeys, NumberRowKeysGiveTheirDigitWhereTheLayoutHasIt) {
    struct Case {
        const char* what;
        // Codes 2 to 10 are the keys 1 to 9 and code 11 is the 0 key, so the digit is code - 1
        // except at the end of the row.
        std::uint32_t code, level1, level2, keysym;
    };
    // Code 16 has a digit at level 2 but lies outside the row, so it keeps its ampersand. Codes 1
    // and 12 test both edges of the range, and code 2 with a and A tests the fallback to level 1.
    const Case cases[] = {
        {"1 on a US keyboard", 2, XKB_KEY_1, XKB_KEY_exclam, XKB_KEY_1},
        {"0 on a US keyboard", 11, XKB_KEY_0, XKB_KEY_parenright, XKB_KEY_0},
        {"the 1 key on a French keyboard", 2, XKB_KEY_ampersand, XKB_KEY_1, XKB_KEY_1},
        {"the 9 key on a French keyboard", 10, XKB_KEY_ccedilla, XKB_KEY_9, XKB_KEY_9},
        {"a number-row key without its digit", 2, XKB_KEY_a, XKB_KEY_A, XKB_KEY_a},
        {"another key with a digit", 16, XKB_KEY_ampersand, XKB_KEY_1, XKB_KEY_ampersand},
        {"below the number row", 1, XKB_KEY_Escape, XKB_KEY_NoSymbol, XKB_KEY_Escape},
        {"above it", 12, XKB_KEY_minus, XKB_KEY_underscore, XKB_KEY_minus},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xkbkeys::KeysymOf(c.code, c.level1, c.level2), c.keysym) << c.what;
}

} // namespace

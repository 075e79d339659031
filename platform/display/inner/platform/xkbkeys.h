// Inside the platform: what a key press means to the console from its XKB keysym (the
// Wayland keyboards' keymaps, and X11's, whose keysyms are XKB's): the keysym at the first
// shift level of the key's layout (as the keymap has it, whatever the modifiers), for the
// one key rule (keys.h) with the Ctrl and Shift state. The keys of the number row give their
// digit in every layout that has it on them, as on a French keyboard. Printable ASCII keys,
// Enter, Esc, Tab, Backspace and Delete give their character; function and cursor keys their
// PC scan code after a 0; any other key 0, 0. Modifier and lock keys alone give nothing. No
// protocol, no keymap here.
#pragma once

#include "platform/keys.h"

#include <cstdint>

namespace xkbkeys {

// The keysym that stands for the key of evdev code `code` whose first two shift levels
// have `level1` and `level2`: the digit of a number-row key (codes 2 to 11, "1" to "0")
// that has it on either level, else `level1`.
std::uint32_t KeysymOf(std::uint32_t code, std::uint32_t level1, std::uint32_t level2);

// The key whose first-level keysym is `keysym`, as the key rule (keys::Decide) takes it:
// Shift, Ctrl, Alt, AltGr, Super, Hyper and the lock keys are modifiers or locks; Pause is
// the Pause key.
keys::Pressed PressedOf(std::uint32_t keysym);

} // namespace xkbkeys

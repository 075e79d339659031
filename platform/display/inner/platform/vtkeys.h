// Inside the platform: the keys of a Linux virtual console in medium-raw keyboard mode
// (one byte per press or release, bit 7 set on release; key numbers from 128 up in three
// bytes), turned into the console's keys through the console's own keymap, as read with
// KDGKBENT before the mode changed. Ctrl+Pause is Ctrl-Break by its key number, whatever
// the keymap says. Modifiers and lock keys alone are no key; releases are none. Pure: no
// I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtkeys {

inline constexpr int Tables = 16;      // every combination of Shift, AltGr, Ctrl and Alt
inline constexpr int KeyNumbers = 128; // the keys a keymap entry can exist for
inline constexpr int PauseKey = 119;   // KEY_PAUSE, also Ctrl+Break on a PC keyboard

// The console's keymap: the entries that KDGKBENT gives, by modifier table (bit 0 Shift,
// 1 AltGr, 2 Ctrl, 3 Alt) and key number; K_HOLE or K_NOSUCHMAP where there is none.
using Keymap = std::array<std::array<std::uint16_t, KeyNumbers>, Tables>;

struct State {
    std::array<int, 4> held{}; // Shift, AltGr, Ctrl, Alt keys held down
    bool capsLock = false, numLock = false;
    std::string pending; // the start of a key number not yet complete
};

struct Key {
    bool isBreak = false;  // Ctrl+Pause: Ctrl-Break, no key
    std::uint8_t code = 0; // the character, or 0 for an extended key
    std::uint8_t scan = 0; // for an extended key: its PC scan code (0 when unknown)
};

// Appends to `keys` the keys that the medium-raw bytes `bytes` press, in order; the modifiers
// and locks they press and release go into `state`, as does an unfinished key number.
void Feed(State& state, const Keymap& keymap, std::string_view bytes, std::vector<Key>& keys);

} // namespace vtkeys

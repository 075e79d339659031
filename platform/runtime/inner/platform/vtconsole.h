// Inside the platform: the Linux virtual console (/dev/tty1 ... /dev/tty63) as console
// input. Whether a terminal is one: the one kind of terminal whose person sits at the
// machine's own monitor, so the only one from which the kernel display may be lit; a
// pseudo-terminal (an SSH login, a terminal window), a serial line and /dev/tty itself are
// not. Its keys in medium-raw keyboard mode (one byte per press or release, bit 7 set on
// release; key numbers from 128 up in three bytes), read through its own keymap as
// KDGKBENT gives it before the mode changes, and turned into key presses by the one key
// rule (keys.h): Ctrl+Pause is Ctrl-Break by its key number, whatever the keymap says;
// modifiers and lock keys alone are no key; releases are none. Its keyboard and display
// modes, kept and given back, the one place that sets them back. No display is touched.
#pragma once

#include "platform/keys.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtconsole {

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

// Appends to `keys` what the medium-raw bytes `bytes` press, in order, by the key rule (an
// extended key as code 0 and its PC scan code; a key the console acts on itself, Alt with
// a key, as 0, 0); the modifiers and locks they press and release go into `state`, as does
// an unfinished key number. Pure: no I/O.
void Feed(State& state, const Keymap& keymap, std::string_view bytes,
          std::vector<keys::Press>& keys);

// True for the device number of a virtual console: major 4, minor 1 to 63. Minor 0 is
// /dev/tty0 (whichever console is in front) and minors from 64 up are serial ports.
bool IsVirtualConsole(unsigned major, unsigned minor);

// True when `fd` is a terminal that is a virtual console: by the device number of the
// terminal behind it (so also through /dev/tty), else, where the kernel cannot tell that
// number, by whether it answers a virtual-console request. False for -1 and non-terminals.
bool OnVirtualConsole(int fd);

// The terminal behind `fd` as "major:minor" (e.g. "136:3"), or "unknown"; for notes.
std::string DeviceName(int fd);

// Reads the keymap of the virtual console `fd` into `keymap`, for the tables it has (the
// rest holes), and its Caps Lock and Num Lock into a fresh `state`.
void ReadKeymap(int fd, Keymap& keymap, State& state);

// Sets the virtual console `fd` to send key numbers (medium-raw); false when it refuses.
bool SendKeyNumbers(int fd);

// Keeps the keyboard and display modes of the virtual console `fd`, and its own device,
// for GiveModesBack.
void KeepModes(int fd);

// Gives the kept modes back, once: nothing more until KeepModes again. A hung-up terminal
// takes no more requests; the console's own device, opened anew, still does.
// Async-signal-safe (ioctl, open, close).
void GiveModesBack();

} // namespace vtconsole

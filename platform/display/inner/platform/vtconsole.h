// Inside the platform: the Linux virtual console (/dev/tty1 ... /dev/tty63) as the kernel
// display sees it. Whether a terminal is one: the one kind of terminal whose person sits at
// the machine's own monitor, so the only one from which the kernel display may be lit; a
// pseudo-terminal (an SSH login, a terminal window), a serial line and /dev/tty itself are
// not. Its keymap, read for its keys (vtkeys.h). Its keyboard and display modes, kept and
// given back, the one place that sets them back. No display is touched.
#pragma once

#include "platform/vtkeys.h"

#include <string>

namespace vtconsole {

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
void ReadKeymap(int fd, vtkeys::Keymap& keymap, vtkeys::State& state);

// Keeps the keyboard and display modes of the virtual console `fd`, and its own device,
// for GiveModesBack.
void KeepModes(int fd);

// Gives the kept modes back, once: nothing more until KeepModes again. A hung-up terminal
// takes no more requests; the console's own device, opened anew, still does.
// Async-signal-safe (ioctl, open, close).
void GiveModesBack();

} // namespace vtconsole

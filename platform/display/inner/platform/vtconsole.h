// Inside the platform: whether a terminal is a Linux virtual console (/dev/tty1 ...
// /dev/tty63), the one kind of terminal whose person sits at the machine's own monitor, so
// the only one from which the kernel display may be lit. A pseudo-terminal (an SSH login,
// a terminal window), a serial line and /dev/tty itself are not. No display is touched.
#pragma once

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

} // namespace vtconsole

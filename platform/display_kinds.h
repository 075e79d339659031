// Inside the platform: the real displays, one file each. Open returns false when the
// display cannot be had, leaving nothing behind. Show puts the whole screen on view.
// WaitInput blocks until one of `fds` is readable or the display delivered input.
#pragma once

#include "screen.h"

namespace window { // the session's window system, full-screen (display_window.cpp)
bool Open();
void Show(const screen::Pixels& pixels);
void Close();
void WaitInput(const int* fds, int count);
} // namespace window

namespace kernel { // the Linux kernel display, only on a virtual console (display_kernel.cpp)
bool Open();
void Show(const screen::Pixels& pixels);
void Close();
void WaitInput(const int* fds, int count);
void RestoreConsoleModes(); // async-signal-safe; see display::RestoreConsoleModes
} // namespace kernel

namespace terminal { // a terminal that shows pixel graphics (display_terminal.cpp)
bool Open();
void Show(const screen::Pixels& pixels);
void Close();
} // namespace terminal

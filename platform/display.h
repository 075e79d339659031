// Inside the platform: the seam between the graphics library and the displays that show
// its in-memory screen. Each real display lives in a file of its own (display_*.cpp) and
// offers Open, Show, Close and a key wait; this module picks one and routes to it.
#pragma once

#include "screen.h"

namespace display {

enum class Kind : unsigned char { None, Memory, Window, Kernel, Terminal };

// Opens the memory-only display when `memoryOnly`, else the first real display that can be
// had. Returns the kind opened, None when there is none.
Kind Open(bool memoryOnly);

// Notes that the screen has changed; it is shown at the next key wait.
void MarkChanged();

// Shows the screen now if it changed since it was last shown.
void Present();

// Closes the open display.
void Close();

// Gives a Linux virtual console back the keyboard and display modes that it had before
// the kernel display opened; nothing for any other display. Async-signal-safe, for the
// console's restore on every way the program ends; safe to call more than once.
void RestoreConsoleModes();

// True when the open display delivers keys of its own (a window).
bool HasInput();

// Shows any change, then blocks until one of `fds` is readable or the display has
// delivered input (keys go to the console's buffer). With no display with input of its
// own this is a plain poll of `fds`.
void WaitInput(const int* fds, int count);

} // namespace display

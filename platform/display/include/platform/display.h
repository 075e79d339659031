// Inside the platform: the seam between the graphics library and the displays that show
// its in-memory screen, and the key wait's view of them. Open tries the real displays in
// the order they are listed (display.cpp) and keeps the first that can be had; each one
// lives in a file of its own. The memory-only display, for tests and tools, shows nothing.
#pragma once

#include "platform/screen.h"

#include <string_view>

namespace display {

// Opens the memory-only display when `memoryOnly`, else the first real display that can be
// had, to show `pixels` (which must outlive the display) under the window caption
// `caption`. Returns false when there is none.
bool Open(bool memoryOnly, const screen::Pixels& pixels, std::string_view caption);

// Notes that the screen has changed; it is shown at the next key wait.
void MarkChanged();

// Shows the screen now if it changed since it was last shown.
void Present();

// Closes the open display; does nothing when none is open.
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

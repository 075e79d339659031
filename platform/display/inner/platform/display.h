// Inside the platform: the seam between the graphics library and the displays that show
// its in-memory screen, and the key wait's view of them. Open tries the displays it is
// given in order and keeps the first that can be had, writing a FONTDEMO_DEBUG note for
// each; every display is one Driver (driver.h) in a file or folder of its own. What can be done
// before anything is on view may be done ahead, in the background, during the banner's
// pause (PrepareAhead). Not for the program's own modules.
#pragma once

#include "platform/screen.h"
#include "platform/waiting.h"

#include <span>
#include <string_view>

namespace display {

struct Driver; // one display: see driver.h

// The real displays, in the order the demo tries them.
std::span<const Driver* const> RealDisplays();

// The memory-only display, for tests and tools: always taken, shows nothing.
extern const Driver MemoryDisplay;

// Names the displays that the next Open will try, the screen it will show and its caption,
// so that PrepareAhead can make the first of them ready beforehand, and clear the screen
// (its memory then in place before the program draws: the caller leaves it alone until
// Open); called again, it names them anew.
void Expect(std::span<const Driver* const> candidates, screen::Pixels& pixels,
            std::string_view caption);

// Starts making the expected displays ready in the background (the first that can be had
// is opened with nothing on view), once; does nothing when none are expected or it has
// begun. Its notes are written by the Open that follows, where they would have come.
void PrepareAhead();

// Opens the first of `candidates` that can be had to show `pixels` (which must outlive
// the display) under the window caption `caption`, and puts it on view. A display made
// ready by PrepareAhead for the same candidates and caption is waited for and revealed;
// one for others is closed. Returns false when none can be had.
bool Open(std::span<const Driver* const> candidates, const screen::Pixels& pixels,
          std::string_view caption);

// Notes that the screen has changed; it is shown at the next key wait.
void MarkChanged();

// Shows the screen now if it changed since it was last shown.
void Present();

// Closes the open display; does nothing when none is open.
void Close();

// True when the open display delivers keys of its own (a window).
bool HasInput();

// Shows any change, then blocks until one of `handles` is ready or the display has
// delivered input (keys go to the console's buffer). With no display with input of its
// own this is a plain wait on `handles`.
void WaitInput(std::span<const waiting::Handle> handles);

} // namespace display

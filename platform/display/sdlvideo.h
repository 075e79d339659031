// Inside the platform: the screen shown full-screen through SDL's video subsystem and its
// software renderer, for the Windows window. SDL runs for video only, with its signal
// handlers off (the console owns SIGINT). Keys go to the console's keyboard buffer;
// Ctrl+Pause requests Ctrl-Break; closing the window counts as a key.
#pragma once

#include "displays.h"
#include "platform/screen.h"
#include "platform/waiting.h"

#include <span>
#include <string>
#include <string_view>

namespace sdlvideo {

// Starts SDL video with exactly the driver `driver` ("windows") and opens a full-screen,
// pointer-less window titled `caption` covering the first display. When that cannot be
// had, SDL is shut down again and the outcome says why. `where` names the session in the
// outcome, if any.
display::Outcome Open(const char* driver, std::string_view caption, const std::string& where = "");

// Shows the screen at the largest whole-number scale that fits, centred on black.
void Show(const screen::Pixels& pixels);

// Closes the window and shuts SDL down.
void Close();

// Handles window events (redraws on expose and resize) until a key, a Ctrl-Break or a
// close request arrives or one of `handles` is ready. Blocks without waking up.
void WaitInput(std::span<const waiting::Handle> handles);

} // namespace sdlvideo

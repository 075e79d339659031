// Inside the platform: the screen shown full-screen through SDL's video subsystem, for the
// window display (Wayland, X11). SDL runs for video only, with its signal
// handlers off (the console owns SIGINT). Keys go to the console's keyboard buffer;
// Ctrl+Pause requests Ctrl-Break; closing the window counts as a key.
#pragma once

#include "platform/screen.h"

#include <string>
#include <string_view>

namespace sdlvideo {

// Starts SDL video with exactly the driver `driver` ("x11", "wayland") and opens
// a full-screen, pointer-less window titled `caption` covering the first display. Returns false,
// with SDL shut down again, when that cannot be had. `session` (e.g. "DISPLAY=:0") goes into the
// FONTDEMO_DEBUG notes.
bool Open(const char* driver, std::string_view caption, const std::string& session = "");

// Shows the screen at the largest whole-number scale that fits, centred on black.
void Show(const screen::Pixels& pixels);

// Closes the window and shuts SDL down.
void Close();

// Handles window events (redraws on expose and resize) until a key, a Ctrl-Break or a
// close request arrives or one of `fds` becomes readable. Blocks without waking up.
void WaitInput(const int* fds, int count);

} // namespace sdlvideo

// Inside the platform: the notes that FONTDEMO_DEBUG=1 in the environment turns on, one
// line each on standard error, saying which displays were tried and why each was or was
// not taken. Without it nothing is written, and the program's output is unchanged. Notes
// made while a display is made ready in the background can be held and written later, in
// the order they were made, from any thread.
#pragma once

#include <string_view>

namespace diagnostics {

// True when FONTDEMO_DEBUG is set to anything but empty or "0".
bool On();

// Writes "fontdemo: ", `line` and a line end on standard error when On; else nothing.
void Note(std::string_view line);

// From now on keeps the notes in memory instead of writing them.
void Hold();

// Writes the notes kept since Hold, in order, and writes notes at once again.
void Release();

} // namespace diagnostics

// Inside the platform: what the runtime, the graphics library and the displays need of
// the console. Not for the program's own modules.
#pragma once

#include "termreply.h"

#include <cstdint>
#include <string_view>

namespace console {

// Writes every byte to the console (the controlling terminal, else the standard output),
// retrying after interruptions and full buffers. Returns false on a write error.
bool Write(std::string_view bytes);

// Notes that the standard output was closed when the program started: console output
// that would go there fails as a write error.
void NoteStandardOutputClosed();

// The controlling terminal, or -1 when the process has none.
int TerminalFd();

// Gives the terminal its settings back; safe to call more than once and from a signal
// handler.
void Restore();

// Acts on a pending Ctrl-Break: discards pending keys, writes "^C" and a line end, and
// ends the program with exit code 255. Returns when none is pending.
void ActOnBreak();

// Marks Ctrl-Break pending (Ctrl+Pause in a display). Async-signal-safe.
void RequestBreak();

// Reads the terminal until it has answered the device-attributes query, or `timeoutMs`
// has passed, and returns what its answers said. Keys typed meanwhile stay keys; answers
// are never taken for keys, also when they come late.
termreply::Answers AwaitTerminalAnswers(int timeoutMs);

// Notes that the terminal's cursor is hidden, so that it is shown again however the
// program ends.
void SetCursorHidden(bool hidden);

// Adds a key to the keyboard buffer: `code`, and for an extended key (code 0) `scan`.
void PushKey(std::uint8_t code, std::uint8_t scan);

} // namespace console

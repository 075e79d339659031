// Inside the console: the byte source, the part of the console that differs per system:
// where console output goes, where typed bytes come from, how the keyboard is taken over
// and given back, and how the system's interrupt reaches console::RequestBreak. POSIX:
// console_posix.cpp; a web page: console_web.cpp. Keeps no keyboard buffer.
#pragma once

#include "platform/termreply.h"
#include "platform/waiting.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace consolesource {

// Binds console output and takes over the keyboard; the interrupt goes to
// console::RequestBreak, and the end signals give the terminal back before they end the
// process. Call once.
void Start();

// Writes every byte to the text screen; false on a write error.
bool Write(std::string_view bytes);

// Notes that the standard output was closed at start: output that would go there fails.
void NoteStandardOutputClosed();

// The terminal that typed bytes come from, or waiting::NoHandle.
waiting::Handle Terminal();

// Appends to `bytes` what the terminal has sent, without blocking; a source whose keys
// arrive as keys hands them to console::PushKey instead (and a Ctrl-Break to
// console::RequestBreak). Returns false once nothing more can come.
bool Read(std::string& bytes);

// Reads the terminal until `answers` holds its device-attributes answer or `timeoutMs`
// has passed (see ttyio::AwaitAnswers). Returns false once it has hung up.
bool AwaitAnswers(int timeoutMs, std::string& pending, termreply::Answers& answers,
                  std::string& keys);

// Throws away what has been typed and not yet read (Ctrl-Break).
void DiscardInput();

// Notes that the terminal's cursor is hidden, so that Restore shows it.
void SetCursorHidden(bool hidden);

// Gives the terminal back what Start took (console::Restore runs the displays' steps
// first). Async-signal-safe; safe to call more than once.
void Restore();

// Gives the terminal back and ends the process with exit status `code`.
[[noreturn]] void Exit(std::uint8_t code);

} // namespace consolesource

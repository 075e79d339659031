// Inside the platform: the text screen and the keyboard buffer that the runtime, the
// console library, the graphics library and the displays share. Not for the program's own
// modules.
//
// The text screen is the controlling terminal, or the standard output when the process has
// none. Start takes over the terminal's keyboard (non-canonical, no echo, signal keys off)
// and gives it back on every way the program ends. Ctrl-Break (Ctrl+Pause in a display, or
// SIGINT) only sets a flag; ActOnBreak acts on it. This module neither draws nor waits for
// a display.
//
// The keyboard buffer, the telling of typed bytes from a terminal's answers and the
// Ctrl-Break flag are the same on every system (console.cpp); where the bytes come from and
// go to is the byte source (consolesource.h), one file per system.
#pragma once

#include "platform/keys.h"
#include "platform/termreply.h"
#include "platform/waiting.h"

#include <cstdint>
#include <string_view>

namespace console {

// Binds console output and takes over the keyboard; sets up Ctrl-Break and the restore on
// the end signals. Call once.
void Start();

// Writes every byte to the console (the controlling terminal, else the standard output),
// retrying after interruptions and full buffers. Returns false on a write error.
bool Write(std::string_view bytes);

// Notes that the standard output was closed when the program started: console output
// that would go there fails as a write error.
void NoteStandardOutputClosed();

// The controlling terminal, or waiting::NoHandle when the process has none.
waiting::Handle Terminal();

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// From here on reads the terminal, a Linux virtual console, as key numbers through its own
// keymap (vtconsole.h), so that Ctrl+Pause is seen whatever the keymap: what it has sent
// until now is read into the keyboard buffer first. Should the console refuse the mode, its
// bytes stay bytes. Its keyboard mode is given back by vtconsole::GiveModesBack, which the
// display that asks for this registers as a restore step.
void ReadKeyNumbers();

// Reads the terminal's bytes again, the key numbers not read thrown away (they are no
// bytes for the shell); does nothing while it sends bytes.
void ReadBytes();
#endif

// Registers `step` to run whenever the console gives the terminal back (Restore, Exit, the
// end signals, the normal end), before its own settings: how a display that changes the
// terminal's modes (a virtual console's keyboard and display modes) gives them back on
// every way out. `step` must be async-signal-safe and do nothing once nothing is changed;
// registering it again does nothing. At most four steps.
void AddRestoreStep(void (*step)());

// Runs the registered steps, then gives the terminal its settings back; safe to call more
// than once and from a signal handler.
void Restore();

// Gives the terminal back and ends the process with `code`.
[[noreturn]] void Exit(std::uint8_t code);

// Acts on a pending Ctrl-Break: discards pending keys, writes "^C" and a line end, and
// ends the program with exit code 255. Returns when none is pending.
void ActOnBreak();

// Marks Ctrl-Break pending and wakes a key wait. Async-signal-safe.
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

// Hands a decided key press to the console: a key into the keyboard buffer, a Ctrl-Break
// request, or nothing (keys::Kind::Ignored). True when it was something.
bool Take(const keys::Press& press);

// Moves what the terminal has sent into the keyboard buffer, without taking answers for
// keys; an unfinished escape sequence waits a moment for the rest of its bytes.
void ReadTerminal();

// Takes the first byte of the keyboard buffer into `key`; false when the buffer is empty.
bool PopKey(std::uint8_t& key);

// True once the terminal has hung up: no key can come from it any more.
bool TerminalGone();

// What a key wait watches: the Ctrl-Break wake-up and the terminal (those that exist).
// Writes them to `handles` and returns how many (at most 2).
int WaitHandles(waiting::Handle handles[2]);

// Makes the Ctrl-Break wake-up not ready again, after a wait.
void ClearWake();

} // namespace console

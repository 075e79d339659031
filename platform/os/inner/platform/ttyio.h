// Inside the platform: the terminal I/O that the console and the tools share. A terminal's
// input is switched to raw for a while (non-canonical, no echo, signal keys off) and given
// back however the process ends; a terminal's answers are awaited up to a deadline, with the
// keys typed meanwhile kept apart; every byte is written, whatever the descriptor. POSIX
// version: ttyio_posix.cpp. Knows nothing of displays or the keyboard buffer.
#pragma once

#include "platform/termreply.h"
#include "platform/waiting.h"

#include <string>
#include <string_view>

namespace ttyio {

// The process's controlling terminal, opened for reading and writing, or waiting::NoHandle
// when it has none.
waiting::Handle OpenControllingTerminal();

// Switches `terminal`'s input to raw and keeps its settings, so that LeaveRaw gives them
// back; keys typed ahead stay pending. One terminal at a time. False when it is not a
// terminal (nothing changed).
bool EnterRaw(waiting::Handle terminal);

// Gives back the settings that EnterRaw kept; does nothing when none are kept. Safe to
// call more than once and from a signal handler.
void LeaveRaw();

#ifdef __linux__
// Switches `terminal`'s input, raw already, further to every byte as it came: no flow
// control, no line-end translation, no stripping, a break no byte (a virtual console's
// key numbers). Keeps the settings before it for LeaveBytesAsSent. False when it is not a
// terminal.
bool EnterBytesAsSent(waiting::Handle terminal);

// Gives back the settings that EnterBytesAsSent kept; does nothing when none are kept.
void LeaveBytesAsSent();
#endif

// The signal that `key` stands for under the kept settings (Ctrl-C: interrupt, ...), or 0
// when the kept settings had signal keys off or the key is none of them.
int SignalOfKey(char key);

// The process's standard error, for notes.
waiting::Handle StandardError();

// Writes every byte of `bytes` to `out`, retrying after interruptions, partial writes and a
// full non-blocking descriptor; on Windows a console gets them as UTF-16 text (UTF-8 given,
// whatever the console's code page). Returns 0, or the system's error number.
int WriteAll(waiting::Handle out, std::string_view bytes);

// Appends to `bytes` what `in` has to read now, without blocking. Returns false once it
// has hung up (end of input or a read error).
bool ReadAvailable(waiting::Handle in, std::string& bytes);

// Reads `terminal` until `answers` holds its device-attributes answer, `timeoutMs` has
// passed or it hangs up. Bytes read that are not answers are appended to `keys`; bytes
// that may still become an answer stay in `pending`. Returns false once it has hung up.
bool AwaitAnswers(waiting::Handle terminal, int timeoutMs, std::string& pending,
                  termreply::Answers& answers, std::string& keys);

} // namespace ttyio

// How a tool was started and how it speaks to a person: its arguments as UTF-8, whether it
// has a console of its own (on Windows, a program started from Explorer gets a console that
// closes with it), a note shown where a person started it, and its help and messages on
// standard output or error. Reads no options and prints nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace toolstart {

// The program's arguments after its name, as UTF-8: on POSIX `argv` as given; on Windows
// the command line as the system keeps it (UTF-16), whatever the process's code page.
std::vector<std::string> Arguments(int argc, char** argv);

// True when the process's console is its own and ends with it (on Windows: no other
// process shares it, as when Explorer starts the program); never on POSIX.
bool HasOwnConsole();

// Shows `text` (UTF-8) titled `title` where a person sees it and waits until it is read:
// on Windows a message box; elsewhere the standard error.
void ShowNote(std::string_view title, std::string_view text);

// Writes `text` (UTF-8, for a person: help, errors, notes) to standard output (`fd` 1) or
// standard error (2): on a Windows console as UTF-16, whatever its code page; elsewhere its
// bytes through the C library's stream (on Windows in text mode: a line feed becomes CR
// LF), flushed. Returns false when it could not be written.
bool WriteText(int fd, std::string_view text);

} // namespace toolstart

// A tool's input and output: a file is written whole or not at all, a descriptor gets
// every byte, and a descriptor or a file is read to its end, byte for byte (never as text with its
// line ends changed). Errors come back as text (the system's message); nothing is printed.
#pragma once

#include <string>
#include <string_view>

namespace atomicfile {

// Writes `bytes` to the file `path`: into a new file in the same directory, synced, then
// renamed onto `path`, which keeps the mode of a file it replaces. On failure returns false
// with `error` set, and neither a new file nor a change to `path` is left behind; a signal
// that ends the process meanwhile removes the new file first. A `path` that exists and is
// not a regular file (a pipe, a device) is written in place instead; through a symbolic
// link, the file it names is replaced. On Windows a read-only file is not written over
// (false, with `error` saying it is read-only), and a file replaced keeps its attributes.
bool Write(const std::string& path, std::string_view bytes, std::string& error);

// Writes every byte to descriptor `fd` (on Windows a console gets them as UTF-8 text), retrying
// after interruptions, partial writes and a
// full non-blocking descriptor. On failure returns false with `error` set.
bool WriteAll(int fd, std::string_view bytes, std::string& error);

// Appends everything descriptor `fd` holds, up to its end, to `out`, byte for byte; on
// Windows a console's typed text instead, read as UTF-16 and appended as UTF-8, up to a
// Ctrl+Z (or the console's end), whatever the console's code page. On failure returns
// false with `error` set.
bool ReadAll(int fd, std::string& out, std::string& error);

// Appends the bytes of the file `path` (UTF-8) to `out`, byte for byte. On failure returns
// false with `error` set.
bool ReadFile(const std::string& path, std::string& out, std::string& error);

} // namespace atomicfile

// The console (`Crt`): the text screen is the controlling terminal, or the standard output
// when the process has none. Console start-up takes over the terminal's keyboard
// (non-canonical, no echo, signal keys off) and gives it back on every way the program
// ends. Ctrl-Break (Ctrl+Pause in a graphics display, or SIGINT) only sets a flag; the
// console acts on it at its next output or key wait: pending keys are discarded, "^C" and
// a line end are written, and the program ends with exit code 255.
//
// The console does not draw graphics and does not open displays; it reads keys from the
// terminal and, while one is open, from the graphics display.
#pragma once

#include <cstdint>
#include <string_view>

// Console start-up: binds console output and takes over the keyboard. Call once, after
// the runtime's start-up and before anything is written.
void CrtInit();

// Sleeps about `ms` milliseconds; signals neither end nor shorten it. Touches neither the
// screen nor the keyboard.
void Delay(std::uint16_t ms);

// Waits, blocking, for one key and returns it. An extended key (function, cursor, ...)
// returns 0 first and its scan code on the next call. Acts on a pending Ctrl-Break first.
char ReadKey();

// Asking the terminal that a tool's output goes to whether it shows pixel graphics, with the
// graphics library's own query (termreply::GraphicsQuery), for a program that does not run
// the console. For the round trip the terminal's input is switched to non-canonical, no
// echo, signal keys off, so that the answer is neither shown nor held back for a line end;
// its settings come back afterwards, also when a signal ends the process meanwhile.
//
// Keys typed during the round trip are consumed; Ctrl-C, Ctrl-\ and Ctrl-Z among them are
// delivered as their signals once the settings are back.
#pragma once

#include "platform/termreply.h"

namespace termquery {

// Asks the terminal on descriptor `fd` and waits up to termreply::GraphicsAnswerMs for its
// answer. Asks nothing, and returns no graphics, when `fd` is not a terminal or the process
// is not in the terminal's foreground (a background job would be stopped by the switch).
termreply::Answers Ask(int fd);

// True when descriptor `fd` is a terminal (on Windows: a console; the null device is none).
bool IsTerminal(int fd);

// True when the terminal on descriptor `fd` obeys escape sequences (colours, images): any
// POSIX terminal; on Windows a console that takes VT processing (Windows 10 and later,
// unless its legacy mode is chosen), asked and left as it was.
bool TakesEscapes(int fd);

} // namespace termquery

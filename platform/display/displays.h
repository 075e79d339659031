// Inside the display layer: what each real display offers the seam. A display is one file
// that defines its Driver, and one entry in the list in display.cpp.
#pragma once

#include "platform/screen.h"

#include <string_view>

namespace display {

struct Driver {
    const char* name;
    // Opens the display; false when it cannot be had, leaving nothing behind.
    bool (*open)(std::string_view caption);
    // Puts the whole screen on view.
    void (*show)(const screen::Pixels& pixels);
    void (*close)();
    // Blocks until one of `fds` is readable or the display delivered input; nullptr for a
    // display without input of its own.
    void (*waitInput)(const int* fds, int count);
};

extern const Driver WaylandDisplay;  // a Wayland compositor, full-screen (wayland.cpp)
extern const Driver WindowDisplay;   // X11 (also Xwayland), full-screen through SDL (window.cpp)
extern const Driver KernelDisplay;   // the Linux kernel display, on a virtual console (kernel.cpp)
extern const Driver TerminalDisplay; // a terminal that shows pixel graphics (terminal.cpp)

} // namespace display

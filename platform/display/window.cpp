#include "displays.h"

#include "sdlvideo.h"

#include <cstdlib>
#include <string_view>

namespace window {

// Asks only for a window system that the session has: probing Wayland without one makes
// its library complain on the terminal.
bool Open(std::string_view caption) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland != nullptr && *wayland != '\0' && sdlvideo::Open("wayland", caption)) return true;
    return x11 != nullptr && *x11 != '\0' && sdlvideo::Open("x11", caption);
}

void Show(const screen::Pixels& pixels) { sdlvideo::Show(pixels); }
void Close() { sdlvideo::Close(); }
void WaitInput(const int* fds, int count) { sdlvideo::WaitInput(fds, count); }

} // namespace window

namespace display {
extern const Driver WindowDisplay = {"window", window::Open, window::Show, window::Close,
                                     window::WaitInput};
} // namespace display

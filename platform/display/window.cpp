#include "displays.h"

#include "platform/diagnostics.h"
#include "sdlvideo.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace window {

// Asks only for a window system that the session has: probing Wayland without one makes
// its library complain on the terminal. Wayland first; X11 (also Xwayland) after it.
bool Open(std::string_view caption) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland == nullptr || *wayland == '\0') {
        diagnostics::Note("display wayland: not tried: WAYLAND_DISPLAY is not set");
    } else if (sdlvideo::Open("wayland", caption, std::string("WAYLAND_DISPLAY=") + wayland)) {
        return true;
    }
    if (x11 == nullptr || *x11 == '\0') {
        diagnostics::Note("display x11: not tried: DISPLAY is not set");
        return false;
    }
    return sdlvideo::Open("x11", caption, std::string("DISPLAY=") + x11);
}

} // namespace window

namespace display {
extern const Driver WindowDisplay = {"window", window::Open, sdlvideo::Show, sdlvideo::Close,
                                     sdlvideo::WaitInput};
} // namespace display

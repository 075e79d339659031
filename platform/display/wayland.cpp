// The Wayland display: a full-screen window on the session's compositor, in device pixels.
#include "displays.h"

#include "sdlvideo.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace wayland {

// Asks only when the session has a compositor: probing Wayland without one makes its
// library complain on the terminal.
display::Outcome Open(std::string_view caption) {
    const char* compositor = std::getenv("WAYLAND_DISPLAY");
    if (compositor == nullptr || *compositor == '\0')
        return display::NotTried("WAYLAND_DISPLAY is not set");
    return sdlvideo::Open("wayland", caption, std::string("WAYLAND_DISPLAY=") + compositor);
}

} // namespace wayland

namespace display {
extern const Driver WaylandDisplay = {"wayland", wayland::Open, sdlvideo::Show, sdlvideo::Close,
                                      sdlvideo::WaitInput};
} // namespace display

// The X11 display: a full-screen window on the session's X server (also Xwayland), drawn
// by SDL's software renderer straight into the window.
#include "displays.h"

#include "sdlvideo.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace x11 {

display::Outcome Open(std::string_view caption) {
    const char* server = std::getenv("DISPLAY");
    if (server == nullptr || *server == '\0') return display::NotTried("DISPLAY is not set");
    return sdlvideo::Open("x11", caption, std::string("DISPLAY=") + server);
}

} // namespace x11

namespace display {
extern const Driver X11Display = {"x11", x11::Open, sdlvideo::Show, sdlvideo::Close,
                                  sdlvideo::WaitInput};
} // namespace display

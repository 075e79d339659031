#include "displays.h"

#include "platform/diagnostics.h"
#include "sdlvideo.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace window {

// X11 (also Xwayland), tried after Wayland; only when the session has an X server.
bool Open(std::string_view caption) {
    const char* x11 = std::getenv("DISPLAY");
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

#include "displays.h"

#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/vtconsole.h"
#include "sdlvideo.h"

#include <string_view>

namespace kernel {

// Only when the controlling terminal is a Linux virtual console: then the kernel display
// belongs to the person at this terminal, never to a remote login. The console gives the
// virtual console its keyboard and display modes back however the program ends, should
// SDL not get to it.
bool Open(std::string_view caption) {
    const int tty = console::TerminalFd();
    if (tty < 0) {
        diagnostics::Note("display kmsdrm: not tried: no controlling terminal");
        return false;
    }
    if (!vtconsole::OnVirtualConsole(tty)) {
        diagnostics::Note("display kmsdrm: not tried: the controlling terminal (device " +
                          vtconsole::DeviceName(tty) + ") is not a Linux virtual console");
        return false;
    }
    return sdlvideo::Open("kmsdrm", caption);
}

} // namespace kernel

namespace display {
extern const Driver KernelDisplay = {"kernel", kernel::Open, sdlvideo::Show, sdlvideo::Close,
                                     sdlvideo::WaitInput};
} // namespace display

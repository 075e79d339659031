// The Linux kernel display (KMS/DRM), only from a virtual console.
#include "displays.h"

#include "platform/console.h"
#include "platform/vtconsole.h"
#include "sdlvideo.h"

#include <string_view>

namespace kernel {

// Only when the controlling terminal is a Linux virtual console: then the kernel display
// belongs to the person at this terminal, never to a remote login. The console gives the
// virtual console its keyboard and display modes back however the program ends, should
// SDL not get to it.
display::Outcome Open(std::string_view caption) {
    const waiting::Handle tty = console::Terminal();
    if (tty == waiting::NoHandle) return display::NotTried("no controlling terminal");
    if (!vtconsole::OnVirtualConsole(tty))
        return display::NotTried("the controlling terminal (device " + vtconsole::DeviceName(tty) +
                                 ") is not a Linux virtual console");
    return sdlvideo::Open("kmsdrm", caption);
}

} // namespace kernel

namespace display {
extern const Driver KernelDisplay = {"kmsdrm", kernel::Open, sdlvideo::Show, sdlvideo::Close,
                                     sdlvideo::WaitInput};
} // namespace display

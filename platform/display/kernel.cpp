#include "displays.h"

#include "platform/console.h"
#include "sdlvideo.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

namespace kernel {
namespace {

// True when the controlling terminal is a Linux virtual console, /dev/ttyN: only then does
// the kernel display belong to the person at this terminal.
bool OnVirtualConsole() {
    int tty = console::TerminalFd();
    if (tty < 0) return false;
    const char* name = ttyname(tty);
    if (name == nullptr || std::strncmp(name, "/dev/tty", 8) != 0 || name[8] == '\0') return false;
    for (const char* p = name + 8; *p != '\0'; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

} // namespace

bool Open(std::string_view caption) {
    return OnVirtualConsole() && sdlvideo::Open("kmsdrm", caption);
}
void Show(const screen::Pixels& pixels) { sdlvideo::Show(pixels); }
void Close() { sdlvideo::Close(); }
void WaitInput(const int* fds, int count) { sdlvideo::WaitInput(fds, count); }

} // namespace kernel

namespace display {
extern const Driver KernelDisplay = {"kernel", kernel::Open, kernel::Show, kernel::Close,
                                     kernel::WaitInput};
} // namespace display

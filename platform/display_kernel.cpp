#include "display_kinds.h"

#include "console.h"
#include "diagnostics.h"
#include "sdlvideo.h"
#include "vtconsole.h"

#include <csignal>
#include <sys/ioctl.h>

#ifdef __linux__
#include <linux/kd.h>
#endif

namespace kernel {
namespace {

// The console's keyboard and display modes from before SDL took them (-1: none saved).
// SDL gives them back when it shuts down; a fatal signal gives no time for that.
volatile std::sig_atomic_t consoleFd = -1;
volatile std::sig_atomic_t savedKeyboardMode = -1;
volatile std::sig_atomic_t savedDisplayMode = -1;

void SaveConsoleModes(int fd) {
#ifdef __linux__
    int keyboard = 0;
    int display = 0;
    if (ioctl(fd, KDGKBMODE, &keyboard) == 0) savedKeyboardMode = keyboard;
    if (ioctl(fd, KDGETMODE, &display) == 0) savedDisplayMode = display;
    consoleFd = fd;
#else
    (void)fd;
#endif
}

} // namespace

// Only when the controlling terminal is a Linux virtual console: then the kernel display
// belongs to the person at this terminal, never to a remote login.
bool Open() {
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
    SaveConsoleModes(tty);
    if (sdlvideo::Open("kmsdrm")) return true;
    RestoreConsoleModes();
    return false;
}

void Show(const screen::Pixels& pixels) { sdlvideo::Show(pixels); }

void Close() {
    sdlvideo::Close();
    RestoreConsoleModes();
}

void WaitInput(const int* fds, int count) { sdlvideo::WaitInput(fds, count); }

void RestoreConsoleModes() {
#ifdef __linux__
    const int fd = consoleFd;
    if (fd < 0) return;
    if (savedKeyboardMode >= 0) ioctl(fd, KDSKBMODE, static_cast<int>(savedKeyboardMode));
    if (savedDisplayMode >= 0) ioctl(fd, KDSETMODE, static_cast<int>(savedDisplayMode));
#endif
}

} // namespace kernel

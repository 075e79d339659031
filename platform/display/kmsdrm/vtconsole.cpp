#include "platform/vtconsole.h"

#include <sys/ioctl.h>
#include <unistd.h>

#ifdef __linux__
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/vt.h>
#include <sys/sysmacros.h>
#endif

namespace vtconsole {
namespace {

constexpr unsigned VirtualConsoleMajor = 4; // TTY_MAJOR: tty0 .. tty63, then ttyS0 ...
constexpr unsigned LastVirtualConsole = 63; // MAX_NR_CONSOLES

// The modes that KeepModes kept (-1: none), the descriptor they were read from, and the
// console's own device, for its modes after a hang-up.
volatile std::sig_atomic_t keyboardBefore = -1, displayBefore = -1, modesFd = -1;
char consolePath[32] = {};

// The device number of the terminal behind `fd` (not that of /dev/tty); false when the
// kernel cannot tell it.
bool TerminalDevice(int fd, unsigned& major, unsigned& minor) {
#if defined(__linux__) && defined(TIOCGDEV)
    unsigned int device = 0;
    if (fd < 0 || ioctl(fd, TIOCGDEV, &device) != 0) return false;
    major = ::major(device);
    minor = ::minor(device);
    return true;
#else
    (void)fd;
    (void)major;
    (void)minor;
    return false;
#endif
}

} // namespace

bool IsVirtualConsole(unsigned major, unsigned minor) {
    return major == VirtualConsoleMajor && minor >= 1 && minor <= LastVirtualConsole;
}

bool OnVirtualConsole(int fd) {
    if (fd < 0 || !isatty(fd)) return false;
    unsigned major = 0, minor = 0;
    if (TerminalDevice(fd, major, minor)) return IsVirtualConsole(major, minor);
#ifdef __linux__
    vt_stat state{};
    return ioctl(fd, VT_GETSTATE, &state) == 0; // only the virtual-console driver knows it
#else
    return false;
#endif
}

std::string DeviceName(int fd) {
    unsigned major = 0, minor = 0;
    if (!TerminalDevice(fd, major, minor)) return "unknown";
    return std::to_string(major) + ":" + std::to_string(minor);
}

void ReadKeymap(int fd, vtkeys::Keymap& keymap, vtkeys::State& state) {
    for (auto& table : keymap)
        table.fill(K_HOLE);
    for (int t = 0; t < vtkeys::Tables; ++t) {
        for (int k = 0; k < vtkeys::KeyNumbers; ++k) {
            kbentry e{static_cast<unsigned char>(t), static_cast<unsigned char>(k), 0};
            if (ioctl(fd, KDGKBENT, &e) != 0) break;
            if (e.kb_value == K_NOSUCHMAP) break; // the table is not allocated
            keymap[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] = e.kb_value;
        }
    }
    unsigned char flags = 0;
    state = {};
    if (ioctl(fd, KDGKBLED, &flags) == 0) {
        state.capsLock = (flags & K_CAPSLOCK) != 0;
        state.numLock = (flags & K_NUMLOCK) != 0;
    }
}

void KeepModes(int fd) {
    int mode = 0;
    modesFd = fd;
    if (ioctl(fd, KDGKBMODE, &mode) == 0) keyboardBefore = mode;
    if (ioctl(fd, KDGETMODE, &mode) == 0) displayBefore = mode;
    unsigned int device = 0;
    if (ioctl(fd, TIOCGDEV, &device) == 0)
        std::snprintf(consolePath, sizeof consolePath, "/dev/tty%u", ::minor(device));
}

void GiveModesBack() {
    const int tty = modesFd, keyboard = keyboardBefore, shown = displayBefore;
    keyboardBefore = -1;
    displayBefore = -1;
    int fd = tty;
    if (keyboard >= 0 && ioctl(fd, KDSKBMODE, keyboard) != 0 && consolePath[0] != '\0' &&
        (fd = open(consolePath, O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0)
        ioctl(fd, KDSKBMODE, keyboard);
    if (shown >= 0 && fd >= 0) ioctl(fd, KDSETMODE, shown);
    if (fd != tty && fd >= 0) close(fd);
}

} // namespace vtconsole

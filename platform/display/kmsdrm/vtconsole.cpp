#include "platform/vtconsole.h"

#include <sys/ioctl.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/vt.h>
#include <sys/sysmacros.h>
#endif

namespace vtconsole {
namespace {

constexpr unsigned VirtualConsoleMajor = 4; // TTY_MAJOR: tty0 .. tty63, then ttyS0 ...
constexpr unsigned LastVirtualConsole = 63; // MAX_NR_CONSOLES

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

} // namespace vtconsole

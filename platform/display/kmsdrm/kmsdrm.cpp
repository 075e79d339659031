// The Linux console's display, "kmsdrm": the kernel's mode setting (KMS/DRM) through a dumb
// buffer (dumbbuffer.h), only from a virtual console, whose keys it reads itself (vtkeys.h)
// and whose modes it gives back on every way out.
#include "displays.h"

#include "dumbbuffer.h"
#include "platform/console.h"
#include "platform/ttyio.h"
#include "platform/vtconsole.h"
#include "platform/vtkeys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace kmsdrm {
namespace {

vtkeys::Keymap keymap{};
vtkeys::State keyState;
bool opened = false;
bool keysTaken = false;  // the keyboard mode has been chosen (at the first key wait)
bool keyNumbers = false; // the console sends key numbers, read here
// The virtual console's modes before the display changed them (-1: none kept), its
// descriptor, and its own device, for its modes after a hang-up.
volatile std::sig_atomic_t keyboardBefore = -1, displayBefore = -1, modesTty = -1;
char consolePath[32] = {};

// Gives the virtual console its keyboard and display modes back, once. A hung-up terminal
// takes no more requests; the console's own device still does. Async-signal-safe (ioctl,
// open, close): the console runs it on every way out.
void GiveModesBack() {
    const int tty = modesTty, keyboard = keyboardBefore, shown = displayBefore;
    keyboardBefore = -1;
    displayBefore = -1;
    int fd = tty;
    if (keyboard >= 0 && ioctl(fd, KDSKBMODE, keyboard) != 0 && consolePath[0] != '\0' &&
        (fd = open(consolePath, O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0)
        ioctl(fd, KDSKBMODE, keyboard);
    if (shown >= 0 && fd >= 0) ioctl(fd, KDSETMODE, shown);
    if (fd != tty && fd >= 0) close(fd);
}

// Keeps the virtual console's modes and registers their return with the console.
void KeepModes(int tty) {
    int mode = 0;
    modesTty = tty;
    if (ioctl(tty, KDGKBMODE, &mode) == 0) keyboardBefore = mode;
    if (ioctl(tty, KDGETMODE, &mode) == 0) displayBefore = mode;
    unsigned int device = 0;
    if (ioctl(tty, TIOCGDEV, &device) == 0)
        std::snprintf(consolePath, sizeof consolePath, "/dev/tty%u", minor(device));
    console::AddRestoreStep(GiveModesBack);
}

// The virtual console's keymap, for the tables that exist (the rest stay holes).
void ReadKeymap(int tty) {
    for (auto& table : keymap)
        table.fill(K_HOLE);
    for (int t = 0; t < vtkeys::Tables; ++t) {
        for (int k = 0; k < vtkeys::KeyNumbers; ++k) {
            kbentry e{static_cast<unsigned char>(t), static_cast<unsigned char>(k), 0};
            if (ioctl(tty, KDGKBENT, &e) != 0) break;
            if (e.kb_value == K_NOSUCHMAP) break; // the table is not allocated
            keymap[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] = e.kb_value;
        }
    }
    unsigned char flags = 0;
    keyState = {};
    if (ioctl(tty, KDGKBLED, &flags) == 0) {
        keyState.capsLock = (flags & K_CAPSLOCK) != 0;
        keyState.numLock = (flags & K_NUMLOCK) != 0;
    }
}

// Keys typed so far are the terminal's bytes, for the console; from here on the virtual
// console sends key numbers, read through its own keymap, so that Ctrl+Pause is seen
// whatever the keymap. Done once the picture is on view: it takes a few hundred requests.
// Should the console refuse the mode, its bytes stay the console's to read.
void TakeKeys(int tty) {
    keysTaken = true;
    console::ReadTerminal();
    ReadKeymap(tty);
    // Every byte the terminal reads is one key number or another. The console puts the
    // settings back on every way out.
    ttyio::EnterBytesAsSent(tty);
    keyNumbers = ioctl(tty, KDSKBMODE, K_MEDIUMRAW) == 0;
    if (keyNumbers) {
        console::SetTerminalReadByDisplay(true);
    } else {
        ttyio::LeaveBytesAsSent();
    }
}

// The display or the virtual console went away: the demo ends, the console given back
// (after a hang-up through its device opened anew).
[[noreturn]] void Gone() {
    dumbbuffer::Close();
    console::Exit(1);
}

// Reads the key numbers that the virtual console has for us into the keyboard buffer.
// Returns true when a key or a Ctrl-Break came.
bool ReadKeys(int tty) {
    bool any = false;
    for (;;) {
        waiting::Watched input{tty};
        waiting::ForAnyOf({&input, 1}, {}, 0);
        if (!input.readable) return any;
        char buf[256];
        const ssize_t n = read(tty, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) Gone();
        if (n <= 0) continue;
        std::vector<vtkeys::Key> keys;
        vtkeys::Feed(keyState, keymap, std::string_view(buf, static_cast<std::size_t>(n)), keys);
        for (const vtkeys::Key& k : keys) {
            if (k.isBreak) {
                console::RequestBreak();
            } else {
                console::PushKey(k.code, k.scan);
            }
            any = true;
        }
    }
}

} // namespace

void Close();

// Only when the controlling terminal is a Linux virtual console: then the kernel display
// belongs to the person at this terminal, never to a remote login. The virtual console
// gets its keyboard and display modes back however the program ends (GiveModesBack).
display::Outcome Open(std::string_view /*caption*/) {
    const int tty = console::Terminal();
    if (tty < 0) return display::NotTried("no controlling terminal");
    if (!vtconsole::OnVirtualConsole(tty))
        return display::NotTried("the controlling terminal (device " + vtconsole::DeviceName(tty) +
                                 ") is not a Linux virtual console");
    std::string details, why;
    if (!dumbbuffer::Open(details, why)) return display::NotTaken(why);
    KeepModes(tty);
    opened = true;
    keysTaken = keyNumbers = false;
    if (ioctl(tty, KDSETMODE, KD_GRAPHICS) != 0) {
        Close();
        return display::NotTaken("the virtual console keeps its text mode");
    }
    static bool closeAtExit = false; // runs before the console gives back the terminal
    if (!closeAtExit) closeAtExit = std::atexit(Close) == 0;
    return display::Taken(details);
}

void Show(const screen::Pixels& pixels) { dumbbuffer::Show(pixels); }

void Close() {
    if (!opened) return;
    opened = false;
    dumbbuffer::Close();
    const int tty = console::Terminal();
    if (keyNumbers) tcflush(tty, TCIFLUSH); // key numbers not read are no bytes for the shell
    GiveModesBack();
    ttyio::LeaveBytesAsSent();
    console::SetTerminalReadByDisplay(false);
}

// Waits for a key from the virtual console, one of `handles` (the console's wake-up), or
// the device going away; the terminal itself among `handles` is read here.
void WaitInput(std::span<const waiting::Handle> handles) {
    const int tty = console::Terminal();
    if (!keysTaken) {
        TakeKeys(tty);
        return; // keys typed until now are in the console's buffer: the caller looks first
    }
    // The terminal is read here while it sends key numbers; else the console reads it.
    std::vector<waiting::Handle> others;
    for (waiting::Handle h : handles)
        if (h != tty || !keyNumbers) others.push_back(h);
    waiting::Watched own[] = {
        {dumbbuffer::Fd()}, {dumbbuffer::DeviceEventsFd()}, {keyNumbers ? tty : waiting::NoHandle}};
    for (;;) {
        if (keyNumbers && ReadKeys(tty)) return;
        const waiting::Woken woken = waiting::ForAnyOf(own, others);
        if (woken.failed) Gone();
        if ((own[0].readable || own[1].readable) && !dumbbuffer::ReadEvents()) Gone();
        if (own[2].hungUp) Gone();
        if (woken.others) return;
    }
}

} // namespace kmsdrm

namespace display {
extern const Driver KmsdrmDisplay = {"kmsdrm", kmsdrm::Open, kmsdrm::Show, kmsdrm::Close,
                                     kmsdrm::WaitInput};
} // namespace display

// The Linux console's display, "kmsdrm": the kernel's mode setting (KMS/DRM) through a dumb
// buffer (dumbbuffer.h), only from a virtual console, whose keys it reads itself (vtkeys.h)
// and whose modes it gives back on every way out.
#include "displays.h"

#include "dumbbuffer.h"
#include "libs/libs.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/ttyio.h"
#include "platform/vtconsole.h"
#include "platform/vtkeys.h"

#include <cerrno>
#include <cstdlib>
#include <linux/kd.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace kmsdrm {
namespace {

// The display's state, reset by Close.
struct Console {
    vtkeys::Keymap keymap{};
    vtkeys::State keyState;
    bool opened = false;
    bool lit = false;        // the mode is set, with the first picture
    bool keysTaken = false;  // the keyboard mode has been chosen (at the first key wait)
    bool keyNumbers = false; // the console sends key numbers, read here
};
Console vt;

// Keys typed so far are the terminal's bytes, for the console; from here on the virtual
// console sends key numbers, read through its own keymap, so that Ctrl+Pause is seen
// whatever the keymap. Done once the picture is on view: it takes a few hundred requests.
// Should the console refuse the mode, its bytes stay the console's to read.
void TakeKeys(int tty) {
    vt.keysTaken = true;
    console::ReadTerminal();
    vtconsole::ReadKeymap(tty, vt.keymap, vt.keyState);
    // Every byte the terminal reads is one key number or another. The console puts the
    // settings back on every way out.
    ttyio::EnterBytesAsSent(tty);
    vt.keyNumbers = ioctl(tty, KDSKBMODE, K_MEDIUMRAW) == 0;
    if (vt.keyNumbers) {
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
        vtkeys::Feed(vt.keyState, vt.keymap, std::string_view(buf, static_cast<std::size_t>(n)),
                     keys);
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
// belongs to the person at this terminal, never to a remote login. Finds the card, its
// mode and makes the buffer, makes sure the display is the demo's to set (DRM master) and
// keeps the virtual console's modes to give back; nothing is on view until Reveal.
display::Outcome Open(std::string_view /*caption*/) {
    const int tty = console::Terminal();
    if (tty < 0) return display::NotTried("no controlling terminal");
    if (!vtconsole::OnVirtualConsole(tty))
        return display::NotTried("the controlling terminal (device " + vtconsole::DeviceName(tty) +
                                 ") is not a Linux virtual console");
    std::string details, why;
    if (!libs::LoadDrm(why) || !dumbbuffer::Open(details, why)) return display::NotTaken(why);
    if (!dumbbuffer::CanLight(why)) {
        dumbbuffer::Close();
        return display::NotTaken(why);
    }
    vtconsole::KeepModes(tty);
    return display::Taken(details);
}

// Takes the virtual console's display mode, which Open left alone (it may run while the
// console still reads the terminal); the mode is set by the first Show. The virtual
// console gets its keyboard and display modes, as Open kept them, back however the
// program ends (vtconsole::GiveModesBack).
display::Outcome Reveal(std::string_view /*caption*/) {
    const int tty = console::Terminal();
    console::AddRestoreStep(vtconsole::GiveModesBack);
    vt.opened = true;
    if (ioctl(tty, KDSETMODE, KD_GRAPHICS) != 0) {
        Close();
        return display::NotTaken("the virtual console keeps its text mode");
    }
    static bool closeAtExit = false; // runs before the console gives back the terminal
    if (!closeAtExit) closeAtExit = std::atexit(Close) == 0;
    return display::Taken("");
}

// Draws the screen; the first time, then sets the mode, so that the console goes from its
// text straight to the picture.
void Show(const screen::Pixels& pixels) {
    dumbbuffer::Show(pixels);
    if (vt.lit) return;
    std::string why;
    if (!dumbbuffer::Light(why)) {
        diagnostics::Note("display kmsdrm: " + why);
        Gone();
    }
    vt.lit = true;
}

void Close() {
    if (!vt.opened) {
        dumbbuffer::Close(); // opened and not revealed
        return;
    }
    dumbbuffer::Close();
    const int tty = console::Terminal();
    if (vt.keyNumbers) tcflush(tty, TCIFLUSH); // key numbers not read are no bytes for the shell
    vtconsole::GiveModesBack();
    ttyio::LeaveBytesAsSent();
    console::SetTerminalReadByDisplay(false);
    vt = Console{};
}

// Waits for a key from the virtual console, one of `handles` (the console's wake-up), or
// the device going away; the terminal itself among `handles` is read here.
void WaitInput(std::span<const waiting::Handle> handles) {
    const int tty = console::Terminal();
    if (!vt.keysTaken) {
        TakeKeys(tty);
        return; // keys typed until now are in the console's buffer: the caller looks first
    }
    // The terminal is read here while it sends key numbers; else the console reads it.
    std::vector<waiting::Handle> others;
    for (waiting::Handle h : handles)
        if (h != tty || !vt.keyNumbers) others.push_back(h);
    waiting::Watched own[] = {{dumbbuffer::Fd()},
                              {dumbbuffer::DeviceEventsFd()},
                              {vt.keyNumbers ? tty : waiting::NoHandle}};
    for (;;) {
        if (vt.keyNumbers && ReadKeys(tty)) return;
        const waiting::Woken woken = waiting::ForAnyOf(own, others);
        if (woken.failed) Gone();
        if ((own[0].readable || own[1].readable) && !dumbbuffer::ReadEvents()) Gone();
        if (own[2].hungUp) Gone();
        if (woken.others) return;
    }
}

} // namespace kmsdrm

namespace display {
extern const Driver KmsdrmDisplay = {"kmsdrm",      kmsdrm::Open,      kmsdrm::Show,
                                     kmsdrm::Close, kmsdrm::WaitInput, kmsdrm::Reveal};
} // namespace display

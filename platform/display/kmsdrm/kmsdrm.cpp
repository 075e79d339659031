// The Linux console's display, "kmsdrm": the kernel's mode setting (KMS/DRM) through a dumb
// buffer (dumbbuffer.h), only from a virtual console, whose keys the console reads as key
// numbers (console::ReadKeyNumbers) once the picture is on view, and whose modes are given
// back on every way out.
#include "driver.h"

#include "dumbbuffer.h"
#include "libs/libs.h"
#include "platform/console.h"
#include "platform/vtconsole.h"

#include <linux/kd.h>
#include <string_view>
#include <sys/ioctl.h>

namespace kmsdrm {
namespace {

// The display's state, reset by Close.
struct Console {
    bool opened = false;
    bool lit = false;       // the mode is set, with the first picture
    bool keysTaken = false; // the keyboard mode has been chosen (at the first key wait)
};
Console vt;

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
// console still reads the terminal); the mode is set by the first picture. The virtual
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
    return display::Taken("");
}

bool Target(display::Target& t, bool) { return dumbbuffer::Target(t); }

// Puts the picture on view; the first time, then sets the mode, so that the console goes
// from its text straight to the picture.
void Present(const display::Target&, screen::Placement at) {
    dumbbuffer::Changed(at);
    if (vt.lit) return;
    std::string why;
    if (!dumbbuffer::Light(why)) display::Lost(why);
    vt.lit = true;
}

void Close() {
    dumbbuffer::Close();
    if (!vt.opened) return; // opened and not revealed
    vtconsole::GiveModesBack();
    console::ReadBytes();
    vt = Console{};
}

// The first key wait, with the picture on view: keys typed until now are the terminal's
// bytes, in the console's buffer, which the caller looks at first; from here on the
// console reads key numbers. A virtual console that has hung up ends the program.
void Pending() {
    if (!vt.keysTaken) {
        vt.keysTaken = true;
        console::ReadKeyNumbers();
        display::EndWait();
        return;
    }
    if (console::TerminalGone()) display::Lost("the virtual console hung up");
}

// The device's events, and the kernel's announcements of devices that come and go.
void Handles(display::Wait& wait) {
    wait.own[wait.count++].handle = dumbbuffer::Fd();
    wait.own[wait.count++].handle = dumbbuffer::DeviceEventsFd();
}

void DispatchFound(const display::Wait& wait) {
    if ((wait.own[0].readable || wait.own[1].readable) && !dumbbuffer::ReadEvents())
        display::Lost("the display device went away");
}

} // namespace
} // namespace kmsdrm

namespace display {
extern const Driver KmsdrmDisplay = {.name = "kmsdrm",
                                     .open = kmsdrm::Open,
                                     .close = kmsdrm::Close,
                                     .reveal = kmsdrm::Reveal,
                                     .target = kmsdrm::Target,
                                     .present = kmsdrm::Present,
                                     .pending = kmsdrm::Pending,
                                     .handles = kmsdrm::Handles,
                                     .dispatch = kmsdrm::DispatchFound};
} // namespace display

// The terminal display: the screen pixel for pixel on a terminal that shows pixel
// graphics (kitty graphics or sixel), asked, never guessed from TERM.
#include "driver.h"

#include "platform/console.h"
#include "platform/termimage.h"
#ifndef _WIN32
#include "libs/libs.h"
#endif

#include <string>

namespace terminal {
namespace {

enum class Protocol { Sixel, Kitty };
Protocol protocol = Protocol::Sixel;

constexpr std::string_view EnterGraphics = "\x1b[?25l\x1b[H\x1b[2J"; // hide cursor, clear
constexpr std::string_view Home = "\x1b[H";
constexpr std::string_view DeleteKittyImages = "\x1b_Ga=d,d=A,q=2\x1b\\";
constexpr std::string_view LeaveGraphics = "\x1b[H\x1b[2J\x1b[?25h"; // clear, show cursor

// Kitty images are compressed: zlib is loaded for them (linked in on Windows). False, with
// `why`, when it cannot be had.
bool CanCompress(std::string& why) {
#ifdef _WIN32
    (void)why;
    return true;
#else
    return libs::LoadZlib(why);
#endif
}

} // namespace

display::Outcome Open(std::string_view /*caption*/) {
    if (console::Terminal() == waiting::NoHandle)
        return display::NotTried("no controlling terminal");
    if (!console::Write(termreply::GraphicsQuery))
        return display::NotTaken("the graphics query could not be written");
    termreply::Answers answers = console::AwaitTerminalAnswers(termreply::GraphicsAnswerMs);
    std::string noZlib;
    if (answers.kitty && CanCompress(noZlib)) {
        protocol = Protocol::Kitty; // exact RGB, compressed
    } else if (answers.sixel) {
        protocol = Protocol::Sixel;
    } else if (!noZlib.empty()) {
        return display::NotTaken("kitty graphics, but " + noZlib);
    } else {
        return display::NotTaken(answers.deviceAttributes
                                     ? "device attributes " + answers.attributes +
                                           " without 4 (sixel), and no kitty graphics answer"
                                     : "no answer to the graphics query within " +
                                           std::to_string(termreply::GraphicsAnswerMs) + " ms");
    }
    console::SetCursorHidden(true);
    console::Write(EnterGraphics);
    return display::Taken(protocol == Protocol::Kitty
                              ? "kitty graphics"
                              : "sixel (device attributes " + answers.attributes + ")");
}

void Show(const screen::Pixels& pixels) {
    std::string out(Home);
    out += protocol == Protocol::Kitty ? termimage::Kitty(pixels) : termimage::Sixel(pixels);
    console::Write(out);
}

void Close() {
    if (protocol == Protocol::Kitty) console::Write(DeleteKittyImages);
    console::Write(LeaveGraphics);
    console::SetCursorHidden(false);
}

} // namespace terminal

namespace display {
// Opened whole when revealed: its query reads the terminal.
extern const Driver TerminalDisplay = {.name = "terminal",
                                       .staysAtExit = true,
                                       .close = terminal::Close,
                                       .reveal = terminal::Open,
                                       .show = terminal::Show};
} // namespace display

/*
 * Draws the screen inside a terminal that understands Kitty or Sixel graphics. Open queries the
 * terminal and records the protocol its answers allow; Show encodes each frame for that protocol,
 * and Close consults it when restoring the terminal. Show and Close therefore count on an Open
 * that returned true.
 */
#include "display_kinds.h"

#include "console.h"
#include "termimage.h"

#include <string>

namespace terminal {
namespace {

enum class Protocol { Sixel, Kitty };
Protocol protocol = Protocol::Sixel;

constexpr std::string_view EnterGraphics = "\x1b[?25l\x1b[H\x1b[2J"; // hide cursor, clear
constexpr std::string_view Home = "\x1b[H";
constexpr std::string_view DeleteKittyImages = "\x1b_Ga=d,d=A,q=2\x1b\\";
constexpr std::string_view LeaveGraphics = "\x1b[H\x1b[2J\x1b[?25h"; // clear, show cursor

} // namespace

bool Open() {
    if (console::TerminalFd() < 0 || !console::Write(termreply::GraphicsQuery)) return false;
    termreply::Answers answers = console::AwaitTerminalAnswers(termreply::GraphicsAnswerMs);
    // Kitty wins when the terminal reports both.
    if (answers.kitty) {
        protocol = Protocol::Kitty; // exact RGB, compressed
    } else if (answers.sixel) {
        protocol = Protocol::Sixel;
    } else {
        // Nothing has been hidden or cleared yet, so there is nothing to undo.
        return false;
    }
    console::SetCursorHidden(true);
    console::Write(EnterGraphics);
    return true;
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

#include "displays.h"

#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/termimage.h"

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

bool Open(std::string_view /*caption*/) {
    if (console::TerminalFd() < 0) {
        diagnostics::Note("display terminal: not tried: no controlling terminal");
        return false;
    }
    if (!console::Write(termreply::GraphicsQuery)) {
        diagnostics::Note("display terminal: not taken: the graphics query could not be written");
        return false;
    }
    termreply::Answers answers = console::AwaitTerminalAnswers(termreply::GraphicsAnswerMs);
    if (answers.kitty) {
        protocol = Protocol::Kitty; // exact RGB, compressed
    } else if (answers.sixel) {
        protocol = Protocol::Sixel;
    } else {
        diagnostics::Note(answers.deviceAttributes
                              ? "display terminal: not taken: device attributes " +
                                    answers.attributes +
                                    " without 4 (sixel), and no kitty graphics answer"
                              : "display terminal: not taken: no answer to the graphics query "
                                "within " +
                                    std::to_string(termreply::GraphicsAnswerMs) + " ms");
        return false;
    }
    diagnostics::Note(protocol == Protocol::Kitty
                          ? "display terminal: taken, kitty graphics"
                          : "display terminal: taken, sixel (device attributes " +
                                answers.attributes + ")");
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

namespace display {
extern const Driver TerminalDisplay = {"terminal", terminal::Open, terminal::Show, terminal::Close,
                                       nullptr};
} // namespace display

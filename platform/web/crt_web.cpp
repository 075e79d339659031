// The console (`Crt`) on a web page. The text screen is the page's text area; the keyboard
// is the page's (key presses while it has focus, modifier and lock keys alone ignored; a
// tap or a click counts as a key); Ctrl+Pause is Ctrl-Break, which only sets a flag that
// the console acts on at its next output or key wait. Delay and the key wait yield to the
// browser: they await a timer or an event, never poll.
//
// The page's side (the text area, the keyboard buffer, the listeners) lives in page.js;
// this file only moves bytes and keys across. There is no terminal to take over or give
// back, and no standard output: console output always reaches the text area.

#include "platform/console.h"
#include "platform/crt.h"
#include "platform/diagnostics.h"
#include "platform/display.h"

#include <cstdlib>
#include <emscripten.h>

namespace {

// clang-format off
// Writes `length` bytes, one character each, on the page's text screen.
EM_JS(void, PageWrite, (const char* bytes, int length), {
    Module.page.write(HEAPU8.subarray(bytes, bytes + length));
});
// Returns at once when a key or Ctrl-Break is pending, else when the next one arrives.
EM_ASYNC_JS(void, PageAwaitKey, (), { await Module.page.keyOrBreak(); });
// The next byte of the keyboard buffer, or -1 when it is empty.
EM_JS(int, PageTakeKey, (), { return Module.page.takeKey(); });
// 1 when Ctrl-Break is pending, and clears it and the keyboard buffer; 0 otherwise.
EM_JS(int, PageTakeBreak, (), { return Module.page.takeBreak(); });
// clang-format on

} // namespace

void CrtInit() {} // the page has bound its text screen and keyboard before the program starts

void Delay(std::uint16_t ms) { emscripten_sleep(ms); }

char ReadKey() {
    display::Present(); // what has been drawn is on view before any key counts
    for (;;) {
        console::ActOnBreak();
        const int key = PageTakeKey();
        if (key >= 0) return static_cast<char>(key);
        PageAwaitKey();
    }
}

namespace console {

bool Write(std::string_view bytes) {
    PageWrite(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

void NoteStandardOutputClosed() {} // console output never goes to a standard output here

void Restore() {} // nothing of the page's to give back

void Exit(std::uint8_t code) { std::exit(code); }

void ActOnBreak() {
    if (!PageTakeBreak()) return; // the page has discarded the pending keys
    Write("^C\r\n");
    Exit(255);
}

} // namespace console

// A page has no environment to ask for notes and no standard error to write them on.
namespace diagnostics {
bool On() { return false; }
void Note(std::string_view) {}
} // namespace diagnostics

// The console's byte source on a web page: the text screen is the page's text area, and
// the keyboard is the page's (key presses while it has focus, modifier and lock keys alone
// ignored; a tap or a click counts as a key; Ctrl+Pause is Ctrl-Break). The page keeps its
// keys as keyboard-buffer bytes already (page.js); there is no terminal to take over or give
// back, and no standard output: console output always reaches the text area.
#include "consolesource.h"

#include "platform/console.h"

#include <cstdint>
#include <cstdlib>
#include <emscripten.h>

namespace consolesource {
namespace {

// clang-format off
// Writes `length` bytes, one character each, on the page's text screen.
EM_JS(void, PageWrite, (const char* bytes, int length), {
    Module.page.write(HEAPU8.subarray(bytes, bytes + length));
});
// The next byte of the keyboard buffer, or -1 when it is empty.
EM_JS(int, PageTakeKey, (), { return Module.page.takeKey(); });
// 1 when Ctrl-Break is pending, and clears it and the keyboard buffer; 0 otherwise.
EM_JS(int, PageTakeBreak, (), { return Module.page.takeBreak(); });
// Tells the page that the program ends with exit code `code`.
EM_JS(void, PageExit, (int code), { Module.page.exit(code); });
// clang-format on

} // namespace

void Start() {} // the page has bound its text screen and keyboard before the program starts

bool Write(std::string_view bytes) {
    PageWrite(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

void NoteStandardOutputClosed() {}

waiting::Handle Terminal() { return waiting::NoHandle; }

bool Read(std::string&) {
    if (PageTakeBreak()) console::RequestBreak();
    for (int key; (key = PageTakeKey()) >= 0;) {
        if (key != 0) {
            console::PushKey(static_cast<std::uint8_t>(key), 0);
        } else { // an extended key: 0, then its scan code
            const int scan = PageTakeKey();
            console::PushKey(0, static_cast<std::uint8_t>(scan < 0 ? 0 : scan));
        }
    }
    return true;
}

bool AwaitAnswers(int, std::string&, termreply::Answers&, std::string&) { return true; }

void DiscardInput() {} // the page has discarded its keys with the Ctrl-Break

void SetCursorHidden(bool) {}

void Restore() {}

// The end throws the exit status out of the wasm stack. From a timer task the runtime
// catches it as the normal end; straight from a resumed key wait or paint (a promise's
// callback) it would reject that promise, which the browser reports as an error. The page
// has no standard streams to flush and no files to close: the program ends at once, the
// page told its exit code first.
void Exit(std::uint8_t code) {
    emscripten_sleep(0);
    PageExit(code);
    std::_Exit(code);
}

} // namespace consolesource

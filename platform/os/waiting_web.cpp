// The wait on a web page: the page has no handles to wait on; a wait awaits the page's next
// key or Ctrl-Break (asyncify lets the program await it), a sleep yields to the browser,
// counted from when the output before it was on view.
// There are no wake-ups: Ctrl-Break is a page event, which ends the wait itself.
#include "platform/waiting.h"

#include <emscripten.h>

namespace waiting {
namespace {

// clang-format off
// Returns at once when a key or Ctrl-Break is pending, else when the next one arrives.
EM_ASYNC_JS(void, PageAwaitKey, (), { await Module.page.keyOrBreak(); });
// The ms by which the program's last output was on view before the program wrote it (the
// page shows the first run's banner from its markup), once; 0 for output shown as written.
EM_JS(double, PageShownEarly, (), { return Module.page.shownEarly(); });
// clang-format on

} // namespace

int ForAny(std::span<const Handle>, int) {
    PageAwaitKey();
    return -1; // the caller looks at what has arrived
}

bool Open(Wake&) { return false; }
void Set(const Wake&) {}
void Clear(const Wake&) {}
void Close(Wake&) {}

// A pause that follows output counts from when that output was on view: the time the page
// showed it before the program wrote it is taken off.
void SleepUntil(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now() -
        std::chrono::duration<double, std::milli>(PageShownEarly()));
    if (left.count() > 0) emscripten_sleep(static_cast<unsigned>(left.count()));
}

} // namespace waiting

#include "platform/display.h"

#include "displays.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace display {
namespace {

// The real displays, in the order they are tried.
constexpr const Driver* Displays[] = {&WaylandDisplay, &WindowDisplay, &KernelDisplay,
                                      &TerminalDisplay};

const Driver* open = nullptr; // the real display on view, if any
const screen::Pixels* shown = nullptr;
bool changed = false;

} // namespace

bool Open(bool memoryOnly, const screen::Pixels& pixels, std::string_view caption) {
    Close();
    shown = &pixels;
    changed = true;
    if (memoryOnly) return true;
    for (const Driver* d : Displays) {
        if (d->open(caption)) {
            open = d;
            return true;
        }
    }
    return false;
}

void MarkChanged() { changed = true; }

void Present() {
    if (!changed) return;
    changed = false;
    if (open != nullptr) open->show(*shown);
}

void Close() {
    if (open != nullptr) open->close();
    open = nullptr;
}

bool HasInput() { return open != nullptr && open->waitInput != nullptr; }

void WaitInput(const int* fds, int count) {
    Present();
    if (HasInput()) {
        open->waitInput(fds, count);
        return;
    }
    std::vector<pollfd> set;
    for (int i = 0; i < count; ++i)
        set.push_back({fds[i], POLLIN, 0});
    while (poll(set.data(), set.size(), -1) < 0 && errno == EINTR) {
    }
}

} // namespace display

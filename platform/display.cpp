/*
 * Opens one display and routes later calls to it through `open`. MarkChanged only sets a flag, so
 * several changes cost a single Show at the next Present, and WaitInput presents before it blocks.
 * Memory and None show nothing.
 */
#include "display.h"

#include "display_kinds.h"
#include "graph.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace display {
namespace {
Kind open = Kind::None;
bool changed = false;
} // namespace

Kind Open(bool memoryOnly) {
    // Lets the first Present show the screen even if nothing is marked afterwards.
    changed = true;
    if (memoryOnly) return open = Kind::Memory;
    // The first kind that opens wins; the rest are not tried.
    if (window::Open()) return open = Kind::Window;
    if (kernel::Open()) return open = Kind::Kernel;
    if (terminal::Open()) return open = Kind::Terminal;
    return open = Kind::None;
}

void MarkChanged() { changed = true; }

void Present() {
    if (!changed) return;
    changed = false;
    switch (open) {
    case Kind::Window: window::Show(ScreenPixels()); break;
    case Kind::Kernel: kernel::Show(ScreenPixels()); break;
    case Kind::Terminal: terminal::Show(ScreenPixels()); break;
    case Kind::None:
    case Kind::Memory: break;
    }
}

void Close() {
    switch (open) {
    case Kind::Window: window::Close(); break;
    case Kind::Kernel: kernel::Close(); break;
    case Kind::Terminal: terminal::Close(); break;
    case Kind::None:
    case Kind::Memory: break;
    }
    open = Kind::None;
}

void RestoreConsoleModes() { kernel::RestoreConsoleModes(); }

// Terminal keys come through the caller's descriptors, so Kind::Terminal gives false; ReadKey
// relies on this to stop waiting once the terminal has hung up.
bool HasInput() { return open == Kind::Window || open == Kind::Kernel; }

void WaitInput(const int* fds, int count) {
    Present();
    switch (open) {
    case Kind::Window: window::WaitInput(fds, count); return;
    case Kind::Kernel: kernel::WaitInput(fds, count); return;
    case Kind::None:
    case Kind::Memory:
    case Kind::Terminal: break;
    }
    std::vector<pollfd> set;
    for (int i = 0; i < count; ++i)
        set.push_back({fds[i], POLLIN, 0});
    // No timeout: a signal only restarts the wait.
    while (poll(set.data(), set.size(), -1) < 0 && errno == EINTR) {
    }
}

} // namespace display

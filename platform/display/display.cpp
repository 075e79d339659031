#include "platform/display.h"

#include "displays.h"
#include "platform/console.h"
#include "platform/diagnostics.h"

#include <string>

namespace display {

// The real displays, in the order they are tried, each defined in a file of its own.
#ifdef __EMSCRIPTEN__
extern const Driver WebDisplay; // the page's canvas (web.cpp)
#elif defined(_WIN32)
extern const Driver WindowsDisplay;  // a window on the Windows desktop (windows.cpp)
extern const Driver TerminalDisplay; // a console that shows pixel graphics (terminal.cpp)
#else
extern const Driver WaylandDisplay;  // the session's Wayland compositor (wayland/)
extern const Driver X11Display;      // the session's X server (x11.cpp)
extern const Driver KmsdrmDisplay;   // the Linux console: KMS/DRM, from a virtual console (kmsdrm/)
extern const Driver TerminalDisplay; // a terminal that shows pixel graphics (terminal.cpp)
#endif

namespace {

#ifdef __EMSCRIPTEN__
constexpr const Driver* Displays[] = {&WebDisplay};
#elif defined(_WIN32)
constexpr const Driver* Displays[] = {&WindowsDisplay, &TerminalDisplay};
#else
constexpr const Driver* Displays[] = {&WaylandDisplay, &X11Display, &KmsdrmDisplay,
                                      &TerminalDisplay};
#endif

const Driver* open = nullptr; // the display on view, if any
const screen::Pixels* shown = nullptr;
bool changed = false;

void NoteOutcome(const Driver& d, const Outcome& o) {
    if (!diagnostics::On()) return;
    std::string line = "display " + std::string(d.name);
    if (!o.where.empty()) line += " (" + o.where + ")";
    switch (o.kind) {
    case Outcome::Kind::Taken: line += ": taken, "; break;
    case Outcome::Kind::NotTried: line += ": not tried: "; break;
    case Outcome::Kind::NotTaken: line += ": not taken: "; break;
    }
    diagnostics::Note(line + o.text);
}

Outcome OpenMemory(std::string_view) { return Taken("shows nothing"); }
void ShowNothing(const screen::Pixels&) {}
void CloseNothing() {}

} // namespace

extern const Driver MemoryDisplay = {"memory", OpenMemory, ShowNothing, CloseNothing, nullptr};

bool Deliver(const keys::Press& press) {
    switch (press.kind) {
    case keys::Kind::Ignored: return false;
    case keys::Kind::Break: console::RequestBreak(); return true;
    case keys::Kind::Key: console::PushKey(press.code, press.scan); return true;
    }
    return false;
}

std::span<const Driver* const> RealDisplays() { return Displays; }

bool Open(std::span<const Driver* const> candidates, const screen::Pixels& pixels,
          std::string_view caption) {
    Close();
    shown = &pixels;
    changed = true;
    for (const Driver* d : candidates) {
        const Outcome o = d->open(caption);
        if (d != &MemoryDisplay) NoteOutcome(*d, o);
        if (o.kind == Outcome::Kind::Taken) {
            open = d;
            return true;
        }
    }
    return false;
}

void MarkChanged() { changed = true; }

// Kept a function of its own: on a web page the display's show awaits the browser, and the
// page's build names this caller of it (the await crosses the call through the table).
[[gnu::noinline]] void Present() {
    if (!changed || open == nullptr) return;
    changed = false;
    open->show(*shown);
}

void Close() {
    if (open != nullptr) open->close();
    open = nullptr;
}

bool HasInput() { return open != nullptr && open->waitInput != nullptr; }

void WaitInput(std::span<const waiting::Handle> handles) {
    Present();
    if (HasInput()) {
        open->waitInput(handles);
    } else {
        waiting::ForAny(handles);
    }
}

} // namespace display

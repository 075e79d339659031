#include "platform/display.h"

#include "displays.h"
#include "platform/background.h"
#include "platform/console.h"
#include "platform/diagnostics.h"

#include <algorithm>
#include <string>
#include <vector>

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

// The displays expected by the next Open, and what making them ready ahead came to. The
// background job writes `tried`, `ready` and `readyOutcome`; Open reads them after
// joining it.
struct Ahead {
    std::vector<const Driver*> candidates;
    screen::Pixels* pixels = nullptr;
    std::string caption;
    bool begun = false;
    std::size_t tried = 0;         // the candidates the job is done with
    const Driver* ready = nullptr; // the one it opened, to be revealed
    Outcome readyOutcome{Outcome::Kind::NotTried, ""};
};
Ahead ahead;

void Note(const Driver& d, const Outcome& o) {
    if (&d != &MemoryDisplay) NoteOutcome(d, o);
}

// Opens the expected displays in order, up to the first that is taken or one that is
// opened only when revealed; the notes of those not taken are held until Open.
void PrepareJob() {
    if (ahead.pixels != nullptr) screen::Fill(*ahead.pixels, 0);
    for (; ahead.tried < ahead.candidates.size(); ++ahead.tried) {
        const Driver& d = *ahead.candidates[ahead.tried];
        if (d.open == nullptr) return;
        Outcome o = d.open(ahead.caption);
        if (o.kind == Outcome::Kind::Taken) {
            ahead.ready = &d;
            ahead.readyOutcome = std::move(o);
            ++ahead.tried;
            return;
        }
        Note(d, o);
    }
}

// Reveals `d`, which `opened` says was opened (as far as it opens before its reveal).
// The outcome is the open's unless the reveal refused it.
Outcome Reveal(const Driver& d, Outcome opened, std::string_view caption) {
    if (d.reveal == nullptr) return opened;
    Outcome revealed = d.reveal(caption);
    if (d.open == nullptr) return revealed;
    if (revealed.kind == Outcome::Kind::Taken) return opened;
    if (revealed.where.empty()) revealed.where = opened.where;
    return revealed;
}

// Opens `d` and reveals it, on this thread.
Outcome OpenWhole(const Driver& d, std::string_view caption) {
    Outcome o = d.open != nullptr ? d.open(caption) : Taken("");
    if (o.kind != Outcome::Kind::Taken) return o;
    return Reveal(d, std::move(o), caption);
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

void Expect(std::span<const Driver* const> candidates, screen::Pixels& pixels,
            std::string_view caption) {
    if (ahead.begun) return; // the job reads them: Open compares its own with them
    ahead.candidates.assign(candidates.begin(), candidates.end());
    ahead.pixels = &pixels;
    ahead.caption = caption;
}

void PrepareAhead() {
    if (ahead.begun || ahead.candidates.empty()) return;
    ahead.begun = true;
    diagnostics::Hold();
    background::Start(PrepareJob);
}

bool Open(std::span<const Driver* const> candidates, const screen::Pixels& pixels,
          std::string_view caption) {
    Close();
    shown = &pixels;
    changed = true;
    std::size_t from = 0;
    if (ahead.begun) {
        background::Join();
        diagnostics::Release();
        const Driver* ready = ahead.ready;
        const bool same = std::equal(candidates.begin(), candidates.end(), ahead.candidates.begin(),
                                     ahead.candidates.end()) &&
                          caption == ahead.caption;
        Outcome readyOutcome = std::move(ahead.readyOutcome);
        if (same) from = ahead.tried;
        ahead = Ahead{};
        if (ready != nullptr && !same) ready->close();
        if (ready != nullptr && same) {
            const Outcome o = Reveal(*ready, std::move(readyOutcome), caption);
            Note(*ready, o);
            if (o.kind == Outcome::Kind::Taken) {
                open = ready;
                return true;
            }
        }
    }
    for (const Driver* d : candidates.subspan(from)) {
        const Outcome o = OpenWhole(*d, caption);
        Note(*d, o);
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

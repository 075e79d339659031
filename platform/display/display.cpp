// The display seam: the displays tried in order and the one on view, and every policy that
// is no display's protocol, written once (driver.h): the key rule, a close as Alt+F4, a
// lost server's note and exit code, the one close at exit, the one key wait on the
// display's handles and the console's, and the picture placed, copied into the display's
// target, drawn again when asked and noted where it is shown. Also the memory-only display.
#include "platform/display.h"

#include "driver.h"
#include "platform/background.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#ifndef __EMSCRIPTEN__
#include "platform/ttyio.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
extern const Driver X11Display;      // the session's X server (x11/)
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

const Driver* open = nullptr;   // the display on view, if any
const Driver* trying = nullptr; // the display being opened, if any
const screen::Pixels* shown = nullptr;
bool changed = false;

// What the seam keeps of the display on view: the picture and its drawing, the wait.
// Reset when a display is opened.
struct Shown {
    bool hasPicture = false;  // a picture was shown
    bool drawPending = false; // a picture is to be drawn: a new one, or a redraw asked for
    bool newPending = false;  // the picture to be drawn is a new one
    std::string noted;        // the placement last said in a note
    // The targets drawn into, and their size: their margins are black, as the seam left
    // them (a target of another size at the same pixels is another buffer).
    struct Drawn {
        const std::byte* pixels;
        int width, height;
        std::size_t pitch;
    };
    std::vector<Drawn> drawn;
    bool ended = false;   // a key, Ctrl-Break or close request has ended the current wait
    bool closing = false; // the display is being closed
};
Shown state;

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
        trying = &d;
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
    trying = &d;
    Outcome revealed = d.reveal(caption);
    if (d.open == nullptr) return revealed;
    if (revealed.kind == Outcome::Kind::Taken) return opened;
    if (revealed.where.empty()) revealed.where = opened.where;
    return revealed;
}

// Opens `d` and reveals it, on this thread.
Outcome OpenWhole(const Driver& d, std::string_view caption) {
    trying = &d;
    Outcome o = d.open != nullptr ? d.open(caption) : Taken("");
    if (o.kind != Outcome::Kind::Taken) return o;
    return Reveal(d, std::move(o), caption);
}

Outcome OpenMemory(std::string_view) { return Taken("shows nothing"); }
void ShowNothing(const screen::Pixels&) {}
void CloseNothing() {}

} // namespace

extern const Driver MemoryDisplay = {
    .name = "memory", .open = OpenMemory, .close = CloseNothing, .show = ShowNothing};

namespace {

// True when `t` is a target that the seam drew into last at its size: its margins black.
bool MarginsDrawn(const Target& t) {
    return std::any_of(state.drawn.begin(), state.drawn.end(), [&](const Shown::Drawn& d) {
        return d.pixels == t.pixels && d.width == t.width && d.height == t.height &&
               d.pitch == t.pitch;
    });
}

// Remembers that `t` has its margins black, in place of what was known of its pixels.
void KeepDrawn(const Target& t) {
    std::erase_if(state.drawn, [&](const Shown::Drawn& d) { return d.pixels == t.pixels; });
    state.drawn.push_back({t.pixels, t.width, t.height, t.pitch});
}

// True when the picture at `at` lies whole inside `width` x `height`.
bool Inside(screen::Placement at, int width, int height) {
    return at.left >= 0 && at.top >= 0 && at.left + screen::Width * at.scale <= width &&
           at.top + screen::Height * at.scale <= height;
}

// Where the picture goes in `t`: fitted into and centred on its area where it has one and
// the picture lies whole inside the target there; else fitted into the whole target.
screen::Placement Place(const Target& t) {
    const screen::Placement whole = screen::Fit(t.width, t.height);
    if (t.areaWidth <= 0 || t.areaHeight <= 0) return whole;
    screen::Placement on = screen::Fit(t.areaWidth, t.areaHeight);
    on.left += t.areaLeft;
    on.top += t.areaTop;
    return Inside(on, t.width, t.height) ? on : whole;
}

// Says, once for each place and size, where the picture is shown and at what scale, and
// for an area smaller than the screen how it is cut; for a target with an area of its
// own, also where in the target the picture is.
void NotePlacement(const Target& t, screen::Placement at) {
    if (!diagnostics::On()) return;
    std::string where = t.where.empty()
                            ? std::to_string(t.width) + " x " + std::to_string(t.height) + " pixels"
                            : t.where;
    if (t.areaWidth > 0)
        where +=
            ", the picture at " + std::to_string(at.left) + "," + std::to_string(at.top) + " of it";
    if (where == state.noted) return;
    state.noted = where;
    const std::string prefix = "display " + std::string(open->name) + ": ";
    diagnostics::Note(prefix + where + ", the picture at " + std::to_string(at.scale) + "x");
    const std::string cut = screen::CutNote(t.width, t.height);
    if (!cut.empty()) diagnostics::Note(prefix + cut);
}

// Puts `source` at `at` a strip at a time, from the top down, on a display that puts
// strips.
void DrawStrips(const screen::Pixels& source, screen::Placement at) {
    Target strip;
    if (open->strip == nullptr || !open->strip(at, strip) || strip.height <= 0) return;
    const int rows = screen::Height * at.scale;
    for (strip.top = 0; strip.top < rows; strip.top += strip.height) {
        screen::CopyScaled(source, strip.colours, {at.scale, 0, -strip.top},
                           {strip.pixels, strip.width, strip.height, strip.pitch});
        open->present(strip, at);
    }
}

// Draws `source`, the screen, on the open display.
void Draw(const screen::Pixels& source) {
    const bool fresh = state.newPending;
    state.drawPending = false;
    if (open->show != nullptr) {
        open->show(source);
        state.newPending = false;
        return;
    }
    Target t;
    if (open->target == nullptr || !open->target(t, fresh)) return;
    state.newPending = false;
    const screen::Placement at = Place(t);
    NotePlacement(t, at);
    if (t.pixels == nullptr) {
        DrawStrips(source, at);
        return;
    }
    const screen::Margins margins = t.black                      ? screen::Margins::OnBlack
                                    : t.keeps && MarginsDrawn(t) ? screen::Margins::Keep
                                                                 : screen::Margins::Fill;
    screen::CopyScaled(source, t.colours, at, {t.pixels, t.width, t.height, t.pitch}, margins);
    KeepDrawn(t);
    open->present(t, at);
}

// Draws what is pending: the new screen, or the last one again. Redraws are drawn from
// the screen itself, which is the one last shown: they are drawn only in the key wait,
// which shows any change first, and nothing draws on the screen while it waits.
void DrawPending() { Draw(*shown); }

} // namespace

namespace {

// Hands `press` to the console: a key into its keyboard buffer, a Ctrl-Break request, or
// nothing; anything ends the wait.
void Deliver(const keys::Press& press) {
    if (console::Take(press)) state.ended = true;
}

} // namespace

void KeyPressed(const keys::Pressed& key, bool ctrl, bool shift) {
    Deliver(keys::Decide(key, ctrl, shift));
}

void CloseRequested() { Deliver({keys::Kind::Key, 0, keys::AltF4}); }

void Lost(std::string_view why) {
    const Driver* d = open != nullptr ? open : trying;
    diagnostics::Note("display " + std::string(d != nullptr ? d->name : "") + ": " +
                      std::string(why));
    // Inside Close, perhaps within exit already, exit again would run the exit handlers
    // twice: the program ends at once, with the terminal given back.
    if (state.closing) {
        console::Restore();
        std::_Exit(1);
    }
    console::Exit(1);
}

void Redraw() { state.drawPending = true; }

void EndWait() { state.ended = true; }

void Fault(std::string_view what) {
#ifndef __EMSCRIPTEN__
    const waiting::Handle err = ttyio::StandardError();
    if (err != waiting::NoHandle) ttyio::WriteAll(err, "fontdemo: " + std::string(what) + "\n");
#else
    (void)what;
#endif
    console::Exit(1);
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

namespace {

// However the program ends through exit (Ctrl-Break, a graphics error, the server gone),
// the display on view is closed, before the console gives the terminal back.
void CloseAtExit() {
    if (open != nullptr && !open->staysAtExit) Close();
}

// Takes `d` as the display on view.
bool Taking(const Driver* d) {
    open = d;
    static bool closeAtExit = false;
    if (!closeAtExit) closeAtExit = std::atexit(CloseAtExit) == 0;
    return true;
}

} // namespace

bool Open(std::span<const Driver* const> candidates, const screen::Pixels& pixels,
          std::string_view caption) {
    Close();
    shown = &pixels;
    changed = true;
    state = Shown{};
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
            if (o.kind == Outcome::Kind::Taken) return Taking(ready);
        }
    }
    for (const Driver* d : candidates.subspan(from)) {
        const Outcome o = OpenWhole(*d, caption);
        Note(*d, o);
        if (o.kind == Outcome::Kind::Taken) return Taking(d);
    }
    return false;
}

void MarkChanged() { changed = true; }

// Kept a function of its own, which calls the display's show itself: on a web page the
// display's show awaits the browser, and the page's build names this caller of it (the
// await crosses the call through the table).
[[gnu::noinline]] void Present() {
    if (!changed || open == nullptr) return;
    changed = false;
    state.hasPicture = true;
    if (open->show != nullptr) {
        state.drawPending = state.newPending = false;
        open->show(*shown);
        return;
    }
    state.drawPending = state.newPending = true;
    DrawPending();
}

void Close() {
    if (open == nullptr || state.closing) return;
    state.closing = true;
    open->close();
    open = nullptr;
    state = Shown{};
}

bool HasInput() { return open != nullptr && open->handles != nullptr; }

void WaitInput(std::span<const waiting::Handle> handles) {
    Present();
    if (!HasInput()) {
        waiting::ForAny(handles);
        return;
    }
#ifndef __EMSCRIPTEN__
    state.ended = false;
    for (;;) {
        open->pending(); // what has come, without blocking
        if (state.ended) return;
        if (state.drawPending && state.hasPicture) {
            // Drawing may take in events (Xlib reads while it writes): handled first.
            DrawPending();
            continue;
        }
        state.drawPending = false;
        Wait wait;
        open->handles(wait);
        waiting::Woken woken;
        if (!state.ended && !state.drawPending) {
            woken =
                waiting::ForAnyOf(std::span(wait.own).first(wait.count), handles, wait.timeoutMs);
            if (woken.failed) Lost(std::string("the wait failed: ") + std::strerror(errno));
        }
        open->dispatch(wait);
        if (state.ended || woken.others) return;
    }
#endif
}

} // namespace display

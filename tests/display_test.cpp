// The display seam: displays made ready ahead, in the background, and revealed by Open;
// what is tried where, in which order, and the notes, with fake displays.
#include "../platform/display/driver.h"
#include "platform/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// How a fake display's open and reveal answer: 'T' taken, 'N' not taken, '-' not tried
// (open only).
struct Behaviour {
    char open = 'T';
    char reveal = 'T';
};
std::array<Behaviour, 4> behaviour;
std::string log; // "a.open@bg b.reveal@main ...", in order
std::thread::id mainThread;

std::string Where() { return std::this_thread::get_id() == mainThread ? "@main" : "@bg"; }

display::Outcome Answer(char kind, const std::string& what) {
    switch (kind) {
    case 'T': return display::Taken(what);
    case 'N': return display::NotTaken(what + " refused");
    default: return display::NotTried(what + " not here");
    }
}

template <int N>
display::Outcome Open(std::string_view) {
    const std::string name(1, static_cast<char>('a' + N));
    log += name + ".open" + Where() + " ";
    return Answer(behaviour[N].open, name + " opened");
}
template <int N>
display::Outcome Reveal(std::string_view) {
    const std::string name(1, static_cast<char>('a' + N));
    log += name + ".reveal" + Where() + " ";
    return Answer(behaviour[N].reveal, name + " revealed");
}
template <int N>
void Close() {
    log += std::string(1, static_cast<char>('a' + N)) + ".close ";
}
void Show(const screen::Pixels&) {}

// a, b and c open ahead and are revealed; d has no open, as a display whose opening reads
// the terminal.
const display::Driver A{
    .name = "a", .open = Open<0>, .close = Close<0>, .reveal = Reveal<0>, .show = Show};
const display::Driver B{
    .name = "b", .open = Open<1>, .close = Close<1>, .reveal = Reveal<1>, .show = Show};
const display::Driver C{.name = "c", .open = Open<2>, .close = Close<2>, .show = Show};
const display::Driver D{.name = "d", .close = Close<3>, .reveal = Reveal<3>, .show = Show};

screen::Pixels pixels{};

// Runs `candidates` through Expect, PrepareAhead (when `ahead`) and Open, with the notes
// on; returns what Open said, with `notesBeforeOpen` and `notes` what standard error got
// before Open and in all.
bool OpenThrough(std::vector<const display::Driver*> candidates, bool ahead,
                 std::string& notesBeforeOpen, std::string& notes,
                 std::vector<const display::Driver*> opened = {}) {
    if (opened.empty()) opened = candidates;
    mainThread = std::this_thread::get_id();
    log.clear();
    setenv("FONTDEMO_DEBUG", "1", 1);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    const int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    auto drain = [&] {
        std::string got;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        return got;
    };
    display::Expect(candidates, pixels, "caption");
    if (ahead) {
        display::PrepareAhead();
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the pause
    }
    notesBeforeOpen = drain();
    const bool taken = display::Open(opened, pixels, "caption");
    display::Close();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    notes = notesBeforeOpen + drain();
    close(fds[0]);
    unsetenv("FONTDEMO_DEBUG");
    return taken;
}

TEST(DisplaySeam, TheFirstDisplayIsMadeReadyAheadAndRevealedByOpenWithItsNotesThen) {
    struct Case {
        const char* what;
        std::array<Behaviour, 4> behaviour;
        std::vector<const display::Driver*> candidates;
        bool taken;
        std::string log;
        std::string notes;
    };
    const Case cases[] = {
        {"the first taken",
         {{{'T', 'T'}}},
         {&A, &B},
         true,
         "a.open@bg a.reveal@main a.close ",
         "fontdemo: display a: taken, a opened\n"},
        {"one not tried, one refused, then one taken",
         {{{'-'}, {'N'}, {'T'}}},
         {&A, &B, &C},
         true,
         "a.open@bg b.open@bg c.open@bg c.close ",
         "fontdemo: display a: not tried: a opened not here\nfontdemo: display b: not taken: b "
         "opened refused\nfontdemo: display c: taken, c opened\n"},
        {"a refused reveal: the next opened after the pause",
         {{{'T', 'N'}, {'T', 'T'}}},
         {&A, &B},
         true,
         "a.open@bg a.reveal@main b.open@main b.reveal@main b.close ",
         "fontdemo: display a: not taken: a revealed refused\nfontdemo: display b: taken, b "
         "opened\n"},
        {"one opened only when revealed stops the work ahead",
         {{{'N'}, {}, {}, {'T', 'T'}}},
         {&A, &D, &B},
         true,
         "a.open@bg d.reveal@main d.close ",
         "fontdemo: display a: not taken: a opened refused\nfontdemo: display d: taken, d "
         "revealed\n"},
        {"none can be had",
         {{{'N'}, {}, {}, {'T', 'N'}}},
         {&A, &D},
         false,
         "a.open@bg d.reveal@main ",
         "fontdemo: display a: not taken: a opened refused\nfontdemo: display d: not taken: d "
         "revealed refused\n"},
    };
    for (const Case& c : cases) {
        behaviour = c.behaviour;
        std::string before, notes;
        EXPECT_EQ(OpenThrough(c.candidates, true, before, notes), c.taken) << c.what;
        EXPECT_EQ(log, c.log) << c.what;
        EXPECT_EQ(before, "") << c.what << ": notes before Open";
        EXPECT_EQ(notes, c.notes) << c.what;
    }
}

TEST(DisplaySeam, WithoutPrepareAheadOrForOtherCandidatesOpenDoesItAllItself) {
    behaviour = {{{'T', 'T'}, {'T', 'T'}}};
    std::string before, notes;
    EXPECT_TRUE(OpenThrough({&A, &B}, false, before, notes));
    EXPECT_EQ(log, "a.open@main a.reveal@main a.close ");
    // Made ready for a and b, then opened for b alone: a is closed, b opened anew.
    EXPECT_TRUE(OpenThrough({&A, &B}, true, before, notes, {&B}));
    EXPECT_EQ(log, "a.open@bg a.close b.open@main b.reveal@main b.close ");
}

} // namespace

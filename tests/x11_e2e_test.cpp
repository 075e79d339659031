// The real fontdemo binary with a real X server (Xvfb), on a pseudo-terminal.
#include "candidates.h"
#include "harness/pty.h"
#include "harness/xserver.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace {

using namespace harness;

constexpr int ScreenW = 1920, ScreenH = 1080;
constexpr Placement Shown{ScreenW, ScreenH, 2}; // centred at (320, 60)

// The demo on a private X server of ScreenW x ScreenH, with or without a window manager.
class OnXServer : public OnPseudoTerminal {
  protected:
    virtual bool WithWindowManager() const = 0;
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        ASSERT_TRUE(StartX(x, ScreenW, ScreenH, WithWindowManager()))
            << "cannot start Xvfb/openbox";
    }
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        StopX(x);
    }

    // Launches the demo and waits until its window shows the drawn screen (the title's
    // first lit pixel), as a person would before pressing a key. Returns when that was.
    std::chrono::system_clock::time_point LaunchAndWaitForScreen(DemoRun& run,
                                                                 LaunchOptions options = {}) {
        options.display = x.display;
        Launch(run, pty, options);
        bool drawn = WaitUntil(
            [&] {
                return !run.Running() || (DemoWindowShown(x) && TitleLit(GrabScreen(x), Shown));
            },
            StartLimit);
        auto seen = std::chrono::system_clock::now();
        if (!drawn || !run.Running())
            ADD_FAILURE() << "no drawn window; terminal: " << run.Output();
        return seen;
    }

    // Sends `key`, then expects the run to end with `code` (or to go on, for -1).
    void ExpectKeyEnds(DemoRun& run, const std::string& key, int code) {
        SendKey(x, key);
        if (code < 0) {
            EXPECT_TRUE(StillRunningAfter(run, Ms(300))) << key << " alone ended the wait";
            return;
        }
        auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << key << " did not end the wait";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code)) << key;
    }

    // Waits until the screen shows one of `candidates` placed as `p` in its top-left
    // `p.width` x `p.height` pixels, and returns what it showed last.
    std::vector<std::uint8_t> WaitForPicture(const std::vector<screen::Pixels>& candidates,
                                             const Placement& p) {
        std::vector<std::uint8_t> shown;
        WaitUntil(
            [&] {
                shown = TopLeft(GrabScreen(x), p.width, p.height);
                return std::any_of(candidates.begin(), candidates.end(),
                                   [&](const auto& c) { return ShowsExactly(shown, p, c); });
            },
            Ms(5000));
        return shown;
    }

    // The top-left `width` x `height` pixels of a picture of the whole screen.
    std::vector<std::uint8_t> TopLeft(const std::vector<std::uint8_t>& rgb, int width,
                                      int height) const {
        if (rgb.size() != static_cast<std::size_t>(x.width) * x.height * 3) return {};
        std::vector<std::uint8_t> part;
        for (int y = 0; y < height; ++y) {
            const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y) * x.width * 3;
            part.insert(part.end(), row, row + static_cast<std::ptrdiff_t>(width) * 3);
        }
        return part;
    }

    XServer x;
};

class WindowDemo : public OnXServer, public ::testing::WithParamInterface<bool> {
  protected:
    bool WithWindowManager() const override { return GetParam(); }
};

// On a bare server, where nothing but the test changes the window's size.
class BareWindowDemo : public OnXServer {
  protected:
    bool WithWindowManager() const override { return false; }
};

class ManagedWindowDemo : public OnXServer {
  protected:
    bool WithWindowManager() const override { return true; }
};

TEST_P(WindowDemo, ShowsExactlyTheScreenOfItsOwnSeed) {
    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    std::string atWindow = run.Output();
    EXPECT_EQ(atWindow, Banner) << "the banner, one line, before the window";
    // Every hundredth between launch and the drawn window is a candidate seed.
    ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, seen);
    ExpectKeyEnds(run, "a", 0);
    EXPECT_EQ(run.Output(), Banner) << "nothing but the banner on the terminal";
}

// Run after run on the same X server (and window manager): each run shows the screen of
// its own seed exactly and ends as its key says.
// The window is made during the banner's pause but mapped only when it ends: the banner
// comes first, and no window is on view until the pause has passed.
TEST_P(WindowDemo, TheBannerComesFirstAndTheWindowAfterThePause) {
    DemoRun run;
    LaunchOptions options;
    options.display = x.display;
    Launch(run, pty, options);
    // The banner came after the start of the last look that missed it, the window was on
    // view by the end of the look that found it: their difference is the most the gap can
    // have been, however long a look takes on a loaded machine.
    Clock::time_point bannerAfter = Clock::now();
    std::optional<Clock::time_point> bannerBy, windowBy;
    WaitUntil(
        [&] {
            if (!windowBy && DemoWindowShown(x)) windowBy = Clock::now();
            const auto look = Clock::now();
            if (!bannerBy && run.Output().find(Banner) != std::string::npos)
                bannerBy = Clock::now();
            else if (!bannerBy)
                bannerAfter = look;
            return (bannerBy && windowBy) || !run.Running();
        },
        StartLimit);
    ASSERT_TRUE(bannerBy && windowBy) << "terminal: " << run.Output();
    const auto most = std::chrono::duration_cast<Ms>(*windowBy - bannerAfter);
    EXPECT_GE(most.count(), 90) << "the window came at most " << most.count()
                                << " ms after the banner";
    SendKey(x, "a");
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 0");
}

// Under openbox, which minimises windows, the window is taken in minimised during the pause
// and off the taskbar; once shown it is full screen and on the taskbar like any window.
TEST_F(ManagedWindowDemo, TheShownWindowIsFullScreenAndOnTheTaskbar) {
    DemoRun run;
    const auto seen = LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFatalFailure());
    ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, seen);
    EXPECT_EQ(DemoWindowStates(x), std::vector<std::string>{"_NET_WM_STATE_FULLSCREEN"});
    ExpectKeyEnds(run, "a", 0);
}

// A window manager that says it minimises windows, but maps the demo's at once: the demo
// withdraws it at once, maps it again when the pause has passed, full-screen (its state
// written again after the manager deleted it at the withdrawal), asks for the keyboard once
// mapped, and shows its screen there.
TEST_F(BareWindowDemo, AManagerThatShowsTheMinimisedWindowGetsItWithdrawnUntilThePauseEnds) {
    RecordingWindowManager* wm = StartRecordingWindowManager(x, true);
    ASSERT_NE(wm, nullptr) << "the test's window manager did not start";
    DemoRun run;
    LaunchOptions options;
    options.display = x.display;
    Launch(run, pty, options);
    // The banner came after the start of the last look that missed it.
    auto bannerAfter = Clock::now();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto look = Clock::now();
            if (run.Output().find(Banner) != std::string::npos) return true;
            bannerAfter = look;
            return false;
        },
        Ms(5000)));
    bool drawn =
        WaitUntil([&] { return !run.Running() || TitleLit(GrabScreen(x), Shown); }, StartLimit);
    EXPECT_TRUE(drawn && run.Running()) << "no drawn window; terminal: " << run.Output();
    ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, std::chrono::system_clock::now());
    const std::vector<WindowChange> changes = MapsAndUnmaps(wm);
    std::string order;
    for (const WindowChange& c : changes)
        order += c.what + " ";
    EXPECT_EQ(order, "map withdraw map activate ");
    if (changes.size() == 4) {
        // The map is stamped when the manager took it: the most the gap can have been.
        const auto late = std::chrono::duration_cast<Ms>(changes[2].at - bannerAfter).count();
        EXPECT_GE(late, 90) << "mapped again at most " << late << " ms after the banner";
        EXPECT_TRUE(changes[2].fullScreen) << "mapped again without the full-screen state";
    }
    ExpectKeyEnds(run, "a", 0);
    StopRecordingWindowManager(wm);
}

// A window manager that maps the window 21 pixels lower and taller than the monitor (as
// awesome puts its title bar's rows above a window full-screen at its first map): the
// picture is centred on the monitor all the same, where the window covers it, and the note
// says where the manager put the window.
TEST_F(BareWindowDemo, APictureOnTheMonitorWhereAManagerPutsTheWindowLower) {
    RecordingWindowManager* wm = StartRecordingWindowManager(x, false, 21);
    ASSERT_NE(wm, nullptr) << "the test's window manager did not start";
    DemoRun run;
    LaunchOptions options;
    options.display = x.display;
    options.extraEnv = {"FONTDEMO_DEBUG=1"};
    options.stderrToFile = true;
    Launch(run, pty, options);
    ASSERT_TRUE(
        WaitUntil([&] { return !run.Running() || TitleLit(GrabScreen(x), Shown); }, StartLimit) &&
        run.Running())
        << "no picture centred on the monitor; terminal: " << run.Output();
    const auto seen = std::chrono::system_clock::now();
    // The rows the window covers, as far below the picture as above it: 21 to 1058.
    const Placement covered{ScreenW, ScreenH - 2 * 21, 2};
    std::vector<std::uint8_t> rows;
    const auto rgb = GrabScreen(x);
    if (rgb.size() == static_cast<std::size_t>(ScreenW) * ScreenH * 3)
        rows.assign(rgb.begin() + 21 * ScreenW * 3, rgb.begin() + (ScreenH - 21) * ScreenW * 3);
    ExpectShowsItsOwnScreen(rows, covered, run.launched, seen);
    ExpectKeyEnds(run, "a", 0);
    std::ifstream in(run.stderrPath);
    const std::string notes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(notes.find("window 1920 x 1101 at 0,21 as the window manager placed it, the picture "
                         "at 320,39 of it, the picture at 2x\n"),
              std::string::npos)
        << notes;
    StopRecordingWindowManager(wm);
}

TEST_P(WindowDemo, RunAfterRunInOneSessionEachShowsItsOwnScreen) {
    struct Case {
        std::string key;
        int code;
    };
    const Case cases[] = {
        {"a", 0},      {"Return", 0},       {"Escape", 0}, {"F1", 0},      {"Down", 0},
        {"ctrl+c", 0}, {"ctrl+Pause", 255}, {"space", 0},  {"shift+z", 0}, {"Delete", 0},
        {"7", 0},      {"Tab", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DemoRun run;
        auto seen = LaunchAndWaitForScreen(run);
        ASSERT_FALSE(HasFatalFailure());
        ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, seen);
        ExpectKeyEnds(run, c.key, c.code);
        EXPECT_EQ(run.Output(), c.code == 255 ? Banner + "^C\r\n" : Banner);
    }
}

// A keymap whose Break is a key of its own, Break at its first level (here a spare keycode
// given it), not the Pause key's level with Ctrl: Ctrl with that key is Ctrl-Break too.
TEST_P(WindowDemo, CtrlWithAKeymapsOwnBreakKeyIsCtrlBreak) {
    const int breakKey = MapSpareKeycode(x, "Break");
    ASSERT_NE(breakKey, 0) << "no free keycode for Break";
    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFatalFailure());
    ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, seen);
    ExpectKeyEnds(run, "ctrl+" + std::to_string(breakKey), 255);
    EXPECT_EQ(run.Output(), Banner + "^C\r\n");
}

TEST_P(WindowDemo, KeyTypedOnTheTerminalBeforeTheWindowEndsTheRunOnceDrawn) {
    DemoRun run;
    LaunchOptions options;
    options.display = x.display;
    Launch(run, pty, options);
    ASSERT_TRUE(run.WaitForOutput(Banner, Ms(5000)));
    ASSERT_EQ(write(pty.master, "x", 1), 1); // during the banner's pause
    auto status = run.Wait(Ms(10000));
    ASSERT_TRUE(status.has_value()) << "the typed-ahead key did not end the run";
    EXPECT_EQ(Describe(*status), "exit 0");
    EXPECT_EQ(run.Output(), Banner);
}

TEST_P(WindowDemo, RedirectedStandardOutputGetsNothingOfTheBanner) {
    DemoRun run;
    LaunchOptions options;
    options.stdoutToFile = true;
    LaunchAndWaitForScreen(run, options);
    ExpectKeyEnds(run, "space", 0);
    EXPECT_EQ(run.Output(), Banner);
    FILE* f = std::fopen(run.stdoutPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), EOF) << "standard output is not empty";
    std::fclose(f);
}

TEST_P(WindowDemo, IsDrawnAgainWhenAnotherWindowHasCoveredIt) {
    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    const auto candidates = CandidateScreens(run.launched, seen);
    ASSERT_TRUE(CoverAndUncover(x)) << "the covering window never showed";
    ExpectShowsItsOwnScreen(WaitForPicture(candidates, Shown), Shown, run.launched, seen);
    ExpectKeyEnds(run, "a", 0);
}

TEST_F(BareWindowDemo, IsDrawnAgainAtTheLargestScaleOfEachNewSize) {
    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    const auto candidates = CandidateScreens(run.launched, seen);
    const Placement sizes[] = {
        {1000, 700, 1},
        {1300, 1000, 2},
        {600, 400, 1}, // smaller than the screen: its middle part, centred
        Shown,
    };
    for (const Placement& p : sizes) {
        SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
        ResizeDemoWindow(x, p.width, p.height);
        ExpectShowsItsOwnScreen(WaitForPicture(candidates, p), p, run.launched, seen);
    }
    ExpectKeyEnds(run, "a", 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowDemo, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "WithWindowManager" : "BareServer";
});

} // namespace

namespace {

using namespace harness;

// Launches the demo on `x`'s display with its notes (FONTDEMO_DEBUG) in a file, apart from
// the terminal's output.
void LaunchWithNotes(DemoRun& run, Pty& pty, const XServer& x) {
    LaunchOptions options;
    options.display = x.display;
    options.extraEnv = {"FONTDEMO_DEBUG=1"};
    options.stderrToFile = true;
    Launch(run, pty, options);
}

// The notes the run wrote on standard error.
std::string Notes(const DemoRun& run) {
    std::ifstream in(run.stderrPath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// X screens whose default visual is not TrueColor.
class OtherVisual : public OnPseudoTerminal {
  protected:
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        StopX(x);
    }
    XServer x;
};

// With no TrueColor visual of depth 24 the X11 display is not taken, with its reason, and
// the next display is tried: here the terminal, which shows the screen.
TEST_F(OtherVisual, PseudoColorIsRefusedAndTheNextDisplayShows) {
    ASSERT_TRUE(StartX(x, 1024, 768, false, 8)) << "cannot start Xvfb";
    DemoRun run;
    LaunchWithNotes(run, pty, x);
    ASSERT_TRUE(AnswerQuery(run, pty, SixelAnswer)) << run.Output();
    ASSERT_FALSE(WaitForImage(run, Ms(10000)).empty()) << run.Output();
    ASSERT_EQ(write(pty.master, "k", 1), 1);
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 0");
    const std::string out = Notes(run);
    const std::string refused = "fontdemo: display x11 (DISPLAY=" + x.display +
                                "): not taken: the screen's visual is PseudoColor of depth 8, "
                                "and it has no TrueColor visual of depth 24\n";
    const auto at = out.find(refused);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("fontdemo: display terminal: taken", at), std::string::npos) << out;
    EXPECT_FALSE(DemoWindowShown(x));
}

// A default visual of another class, with a TrueColor one of depth 24 beside it: the
// window is made in that one, and the picture is exact.
TEST_F(OtherVisual, ATrueColorVisualBesideTheDefaultOneIsUsed) {
    ASSERT_TRUE(StartX(x, ScreenW, ScreenH, false, 24, {"-cc", "5"})) << "cannot start Xvfb";
    DemoRun run;
    LaunchOptions options;
    options.display = x.display;
    Launch(run, pty, options);
    bool drawn = WaitUntil(
        [&] { return !run.Running() || (DemoWindowShown(x) && TitleLit(GrabScreen(x), Shown)); },
        StartLimit);
    auto seen = std::chrono::system_clock::now();
    ASSERT_TRUE(drawn && run.Running()) << "no drawn window; terminal: " << run.Output();
    ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, seen);
    SendKey(x, "a");
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 0");
    EXPECT_EQ(run.Output(), Banner);
}

} // namespace

namespace {

using namespace harness;

// A monitor's rectangle on the X screen.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part `r` of a picture of the whole screen (`x`'s size).
std::vector<std::uint8_t> Crop(const std::vector<std::uint8_t>& rgb, const XServer& x, Rect r) {
    std::vector<std::uint8_t> part;
    if (rgb.size() != static_cast<std::size_t>(x.width) * x.height * 3) return part;
    for (int y = r.y; y < r.y + r.height; ++y) {
        const auto row = rgb.begin() + (static_cast<std::ptrdiff_t>(y) * x.width + r.x) * 3;
        part.insert(part.end(), row, row + static_cast<std::ptrdiff_t>(r.width) * 3);
    }
    return part;
}

// The monitors of an arrangement, left to right along the top edge.
std::vector<Rect> Rects(const std::vector<MonitorSize>& monitors) {
    std::vector<Rect> rects;
    int left = 0;
    for (const MonitorSize& m : monitors) {
        rects.push_back({left, 0, m.width, m.height});
        left += m.width;
    }
    return rects;
}

// The demo on Xorg's dummy driver, whose monitors each test arranges, with openbox or on a
// bare server.
class Monitors : public OnPseudoTerminal, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        ASSERT_TRUE(StartXorg(x, GetParam())) << "cannot start Xorg (dummy driver)/openbox";
    }
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        StopX(x);
    }

    void Arrange(const std::vector<MonitorSize>& monitors) {
        std::string why;
        ASSERT_TRUE(ArrangeMonitors(x, monitors, why)) << why;
    }

    // Launches the demo (its notes into a file) and waits until the monitor `on` shows
    // something of the picture. Returns when that was.
    std::chrono::system_clock::time_point LaunchAndWait(DemoRun& run, Rect on) {
        LaunchWithNotes(run, pty, x);
        const bool drawn = WaitUntil(
            [&] {
                if (!run.Running()) return true;
                const auto part = Crop(GrabScreen(x), x, on);
                return DemoWindowShown(x) &&
                       std::any_of(part.begin(), part.end(), [](std::uint8_t v) { return v; });
            },
            StartLimit);
        const auto seen = std::chrono::system_clock::now();
        if (!drawn || !run.Running())
            ADD_FAILURE() << "nothing drawn on the monitor; terminal: " << run.Output()
                          << "; notes: " << Notes(run);
        return seen;
    }

    // Expects the monitor `on` to show one of `candidates` at the largest whole-number scale
    // that fits it (waiting for it to come, up to 5 s), and every other monitor in `others`
    // black: nothing drawn there.
    void ExpectPictureOn(const DemoRun& run, const std::vector<screen::Pixels>& candidates, Rect on,
                         const std::vector<Rect>& others,
                         std::chrono::system_clock::time_point seen) {
        const Placement p{on.width, on.height,
                          std::max(1, std::min(on.width / 640, on.height / 480))};
        std::vector<std::uint8_t> screenRgb, shown;
        WaitUntil(
            [&] {
                screenRgb = GrabScreen(x);
                shown = Crop(screenRgb, x, on);
                return std::any_of(candidates.begin(), candidates.end(),
                                   [&](const auto& c) { return ShowsExactly(shown, p, c); });
            },
            Ms(5000));
        ExpectShowsItsOwnScreen(shown, p, run.launched, seen);
        for (const Rect& r : others) {
            const auto part = Crop(screenRgb, x, r);
            EXPECT_TRUE(std::all_of(part.begin(), part.end(), [](std::uint8_t v) { return !v; }))
                << "something drawn on the monitor at " << r.x << "," << r.y;
        }
    }

    // Ends the run with `key` and expects `code`, and on the terminal the banner (and "^C"
    // after Ctrl-Break).
    void ExpectEndsWith(DemoRun& run, const std::string& key, int code) {
        SendKey(x, key);
        const auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << key << " did not end the wait";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code)) << key;
        EXPECT_EQ(run.Output(), code == 255 ? Banner + "^C\r\n" : Banner) << key;
    }

    XServer x;
};

// With two monitors, the window is full-screen on the primary one, left or right, of the
// same size as the other or not (with none primary, on the one under the pointer): the
// whole picture there, at that monitor's scale, and nothing on the other; a key ends the
// run with 0, Ctrl+Pause with Ctrl-Break.
TEST_P(Monitors, TwoMonitorsThePictureOnThePrimaryOneAlone) {
    struct Case {
        const char* what;
        std::vector<MonitorSize> monitors;
        std::size_t chosen;
        const char* why;  // as the note says it
        int pointerX = 0; // where the pointer is, on the top edge
    };
    const Case cases[] = {
        {"same sizes, primary left", {{1920, 1080, true}, {1920, 1080}}, 0, "primary of 2"},
        {"same sizes, primary right", {{1920, 1080}, {1920, 1080, true}}, 1, "primary of 2"},
        {"different sizes, primary left", {{2560, 1440, true}, {1920, 1080}}, 0, "primary of 2"},
        {"different sizes, primary right", {{1920, 1200}, {1280, 1024, true}}, 1, "primary of 2"},
        {"none primary, the pointer right",
         {{1920, 1080}, {1280, 1024}},
         1,
         "under the pointer of 2",
         2500},
        {"none primary, the pointer left",
         {{1920, 1080}, {1280, 1024}},
         0,
         "under the pointer of 2",
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange(c.monitors);
        ASSERT_FALSE(HasFatalFailure());
        MovePointer(x, c.pointerX, 10);
        const std::vector<Rect> rects = Rects(c.monitors);
        std::vector<Rect> others = rects;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(c.chosen));
        for (const auto& [key, code] : {std::pair{"a", 0}, std::pair{"ctrl+Pause", 255}}) {
            SCOPED_TRACE(key);
            DemoRun run;
            const auto seen = LaunchAndWait(run, rects[c.chosen]);
            ASSERT_FALSE(HasFatalFailure());
            ExpectPictureOn(run, CandidateScreens(run.launched, seen), rects[c.chosen], others,
                            seen);
            const std::string name = "DUMMY" + std::to_string(c.chosen);
            EXPECT_NE(Notes(run).find("display x11: on monitor " + name + " (" + c.why + ")"),
                      std::string::npos)
                << Notes(run);
            ExpectEndsWith(run, key, code);
        }
    }
}

// Sizes of one monitor, from smaller than the screen (the picture at 1x, centred, cut
// equally on every side, and a note saying so) to upright and very large ones.
TEST_P(Monitors, EverySizeShowsTheLargestWholeScaleCentred) {
    struct Case {
        int width, height;
        const char* note; // a line the notes hold
    };
    const Case cases[] = {
        {320, 240,
         "display x11: 320 x 240 is smaller than 640 x 480: the picture at 1x, centred, cut 160 "
         "left, 160 right, 120 top, 120 bottom\n"},
        {600, 400,
         "display x11: 600 x 400 is smaller than 640 x 480: the picture at 1x, centred, cut 20 "
         "left, 20 right, 40 top, 40 bottom\n"},
        {640, 480, "window 640 x 480, the picture at 1x\n"},
        {1080, 1920, "window 1080 x 1920, the picture at 1x\n"},
        {3440, 1440, "window 3440 x 1440, the picture at 3x\n"},
        {3840, 2160, "window 3840 x 2160, the picture at 4x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Arrange({{c.width, c.height, true}});
        ASSERT_FALSE(HasFatalFailure());
        const Rect whole{0, 0, c.width, c.height};
        for (const auto& [key, code] : {std::pair{"a", 0}, std::pair{"ctrl+Pause", 255}}) {
            SCOPED_TRACE(key);
            DemoRun run;
            const auto seen = LaunchAndWait(run, whole);
            ASSERT_FALSE(HasFatalFailure());
            ExpectPictureOn(run, CandidateScreens(run.launched, seen), whole, {}, seen);
            EXPECT_NE(Notes(run).find(c.note), std::string::npos) << Notes(run);
            ExpectEndsWith(run, key, code);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, Monitors, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "WithWindowManager" : "BareServer";
});

// On a bare server, nobody but the demo moves its window: it follows RandR's changes of
// the screen while it waits, onto the monitor chosen anew, at that monitor's scale.
class BareMonitors : public Monitors {};

TEST_P(BareMonitors, ScreenChangesWhileTheDemoWaitsAreFollowed) {
    const std::vector<MonitorSize> first = {{1920, 1080, true}};
    Arrange(first);
    ASSERT_FALSE(HasFatalFailure());
    DemoRun run;
    const auto seen = LaunchAndWait(run, Rects(first)[0]);
    ASSERT_FALSE(HasFatalFailure());
    const auto candidates = CandidateScreens(run.launched, seen);
    const std::vector<std::vector<MonitorSize>> changes = {
        {{1280, 1024, true}},               // shrunk: 2x still, the whole picture
        {{2560, 1440, true}},               // grown: 3x, centred on the larger screen
        {{1920, 1080}, {1920, 1080, true}}, // a second monitor, primary: moved onto it
        {{600, 400, true}},                 // smaller than the screen: cut equally
    };
    for (const auto& arrangement : changes) {
        const std::vector<Rect> rects = Rects(arrangement);
        const auto chosen =
            static_cast<std::size_t>(std::find_if(arrangement.begin(), arrangement.end(),
                                                  [](const MonitorSize& m) { return m.primary; }) -
                                     arrangement.begin());
        SCOPED_TRACE(std::to_string(rects[chosen].width) + " x " +
                     std::to_string(rects[chosen].height) + " of " +
                     std::to_string(arrangement.size()));
        Arrange(arrangement);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<Rect> others = rects;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(chosen));
        ExpectPictureOn(run, candidates, rects[chosen], others, seen);
    }
    ExpectEndsWith(run, "a", 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, BareMonitors, ::testing::Values(false),
                         [](const auto&) { return "BareServer"; });

// Under a window manager that supports _NET_WM_FULLSCREEN_MONITORS, the demo asks it for
// the chosen monitor's Xinerama head alone, on every edge.
class FullScreenMonitors : public Monitors {
  protected:
    void TearDown() override {
        StopRecordingWindowManager(wm);
        Monitors::TearDown();
    }
    RecordingWindowManager* wm = nullptr;
};

TEST_P(FullScreenMonitors, TheChosenMonitorIsAskedFor) {
    const std::vector<MonitorSize> monitors = {{1920, 1080}, {1280, 1024, true}};
    Arrange(monitors);
    ASSERT_FALSE(HasFatalFailure());
    wm = StartRecordingWindowManager(x);
    ASSERT_NE(wm, nullptr) << "the test's window manager did not start";
    const std::vector<Rect> rects = Rects(monitors);
    const long head = XineramaHeadAt(x, rects[1].x, rects[1].y);
    ASSERT_GE(head, 0) << "Xinerama shows no head at the primary monitor";
    DemoRun run;
    const auto seen = LaunchAndWait(run, rects[1]);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPictureOn(run, CandidateScreens(run.launched, seen), rects[1], {rects[0]}, seen);
    EXPECT_EQ(FullScreenMonitorsRequests(wm),
              (std::vector<std::vector<long>>{{head, head, head, head}}));
    ExpectEndsWith(run, "a", 0);
}

// A server whose heads only Xinerama tells of (Xvfb's Xinerama over two screens, where
// RandR shows one monitor): the heads are the monitors, and the window fills the one under
// the pointer, exactly.
class XineramaOnly : public OnPseudoTerminal {
  protected:
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        StopX(x);
    }
    XServer x;
};

TEST_F(XineramaOnly, ItsHeadsAreTheMonitors) {
    ASSERT_TRUE(StartX(x, 1280, 1024, false, 24, {"+xinerama", "-screen", "1", "1024x768x24"}))
        << "cannot start Xvfb with Xinerama";
    const Placement p{1280, 1024, 2};
    DemoRun run;
    LaunchWithNotes(run, pty, x);
    const bool drawn = WaitUntil(
        [&] { return !run.Running() || (DemoWindowShown(x) && TitleLit(GrabScreen(x), p)); },
        StartLimit);
    const auto seen = std::chrono::system_clock::now();
    ASSERT_TRUE(drawn && run.Running()) << "no drawn window; terminal: " << run.Output();
    ExpectShowsItsOwnScreen(GrabScreen(x), p, run.launched, seen);
    SendKey(x, "a");
    const auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 0");
    const std::string out = Notes(run);
    EXPECT_NE(out.find("display x11: on monitor Xinerama 0 (under the pointer of 2) at 0,0, "
                       "window 1280 x 1024, the picture at 2x\n"),
              std::string::npos)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Desktop, FullScreenMonitors, ::testing::Values(false),
                         [](const auto&) { return "TestsOwnWindowManager"; });

} // namespace

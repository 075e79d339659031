// The real fontdemo binary with a real X server (Xvfb), on a pseudo-terminal.
#include "candidates.h"
#include "harness/pty.h"
#include "harness/xserver.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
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
            Ms(10000));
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

TEST_P(WindowDemo, KeysEndTheWaitAndModifiersAloneDoNot) {
    struct Case {
        std::vector<std::string> ignored;
        std::string key;
        int code;
    };
    const Case cases[] = {
        {{"shift", "ctrl"}, "a", 0},
        {{}, "F1", 0},
        {{}, "Left", 0},
        {{"Caps_Lock"}, "ctrl+c", 0},
    };
    for (const Case& c : cases) {
        DemoRun run;
        LaunchAndWaitForScreen(run);
        for (const std::string& key : c.ignored)
            ExpectKeyEnds(run, key, -1);
        ExpectKeyEnds(run, c.key, c.code);
        EXPECT_EQ(run.Output(), Banner);
    }
}

TEST_P(WindowDemo, ClosingTheWindowEndsTheWaitLikeAKey) {
    DemoRun run;
    LaunchAndWaitForScreen(run);
    CloseDemoWindow(x);
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value()) << "closing the window did not end the wait: " << run.Output();
    EXPECT_EQ(Describe(*status), "exit 0");
    EXPECT_EQ(run.Output(), Banner);
}

TEST_P(WindowDemo, CtrlPauseAndSigintAreCtrlBreak) {
    for (bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGINT" : "Ctrl+Pause");
        DemoRun run;
        LaunchAndWaitForScreen(run);
        if (signal) {
            ASSERT_TRUE(WaitForInputWait(run, Ms(5000))) << "no key wait";
            kill(run.pid, SIGINT);
        } else {
            SendKey(x, "ctrl+Pause");
        }
        auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << "Ctrl-Break did not end the run";
        EXPECT_EQ(Describe(*status), "exit 255");
        EXPECT_EQ(run.Output(), Banner + "^C\r\n");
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

// The X server ending under the waiting demo ends the run with exit code 1, the terminal
// given back (the fixture checks its settings) and nothing written on it.
TEST_P(WindowDemo, AnXServerThatGoesAwayEndsTheRun) {
    DemoRun run;
    LaunchAndWaitForScreen(run);
    ASSERT_TRUE(WaitForInputWait(run, Ms(5000))) << "no key wait";
    StopX(x);
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value()) << "the demo went on without its X server";
    EXPECT_EQ(Describe(*status), "exit 1");
    EXPECT_EQ(run.Output(), Banner);
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowDemo, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "WithWindowManager" : "BareServer";
});

} // namespace

namespace {

using namespace harness;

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
    LaunchOptions options;
    options.display = x.display;
    options.extraEnv = {"FONTDEMO_DEBUG=1"};
    options.stderrToFile = true; // the notes, apart from the terminal's image
    Launch(run, pty, options);
    ASSERT_TRUE(AnswerQuery(run, pty, SixelAnswer)) << run.Output();
    ASSERT_FALSE(WaitForImage(run, Ms(10000)).empty()) << run.Output();
    ASSERT_EQ(write(pty.master, "k", 1), 1);
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 0");
    std::ifstream notes(run.stderrPath);
    const std::string out((std::istreambuf_iterator<char>(notes)),
                          std::istreambuf_iterator<char>());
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
        Ms(10000));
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

// The real fontdemo binary with a real X server (Xvfb), on a pseudo-terminal.
#include "candidates.h"
#include "e2e/pty.h"
#include "e2e/xserver.h"

#include <csignal>
#include <unistd.h>

namespace {

using namespace e2e;

constexpr int ScreenW = 1920, ScreenH = 1080;
// The margins follow from the screen size: 1920 - 2 * 320 = 1280 and 1080 - 2 * 60 = 960 pixels
// are left for the picture.
constexpr Placement Shown{ScreenW, ScreenH, 2}; // centred at (320, 60)

// Each test runs once per value of the bool parameter, which StartX takes to choose between a
// server with a window manager and a bare one.
class WindowDemo : public OnPseudoTerminal, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        // A fatal failure here skips the test's body but not TearDown, so StopX also gets an x
        // whose start failed.
        ASSERT_TRUE(StartX(x, ScreenW, ScreenH, GetParam())) << "cannot start Xvfb/openbox";
    }
    void TearDown() override {
        // The reverse of SetUp: the base's part is taken down while the X server is still up.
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
                // The end of the run also stops the wait, so an early exit is reported at once and
                // not after ten seconds. The screen is grabbed only once the window is there.
                return !run.Running() || (DemoWindowShown(x) && TitleLit(GrabScreen(x), Shown));
            },
            Ms(10000));
        // Taken after the drawing was seen, so it is a late bound for the time from which the seed
        // came.
        auto seen = std::chrono::system_clock::now();
        // A run that has ended also makes the wait succeed, hence the second test of Running. The
        // failure is not fatal, as the fatal macros need a function returning void.
        if (!drawn || !run.Running())
            ADD_FAILURE() << "no drawn window; terminal: " << run.Output();
        return seen;
    }

    // Sends `key`, then expects the run to end with `code` (or to go on, for -1).
    void ExpectKeyEnds(DemoRun& run, const std::string& key, int code) {
        SendKey(x, key);
        if (code < 0) {
            // The run is left going, so the caller can send it further keys.
            EXPECT_TRUE(StillRunningAfter(run, Ms(300))) << key << " alone ended the wait";
            return;
        }
        auto status = run.Wait(Ms(5000));
        // This leaves only the helper, before the empty status is read; the calling test goes on.
        ASSERT_TRUE(status.has_value()) << key << " did not end the wait";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code)) << key;
    }

    XServer x;
};

TEST_P(WindowDemo, ShowsExactlyTheScreenOfItsOwnSeed) {
    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    // Copied before any key is sent, so that output which comes later cannot hide a banner that
    // was late.
    std::string atWindow = run.Output();
    EXPECT_EQ(atWindow, Banner) << "the banner, one line, before the window";
    // Every hundredth between launch and the drawn window is a candidate seed.
    ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, seen);
    ExpectKeyEnds(run, "a", 0);
    EXPECT_EQ(run.Output(), Banner) << "nothing but the banner on the terminal";
}

TEST_P(WindowDemo, KeysEndTheWaitAndModifiersAloneDoNot) {
    struct Case {
        std::vector<std::string> ignored;
        std::string key;
        int code;
    };
    // In the first row shift and ctrl must each leave the run waiting, then "a" ends it with 0. In
    // the last, ctrl+c counts as an ordinary key with status 0, not as Ctrl-Break with its 255.
    const Case cases[] = {
        {{"shift", "ctrl"}, "a", 0},
        {{}, "F1", 0},
        {{}, "Left", 0},
        {{"Caps_Lock"}, "ctrl+c", 0},
    };
    for (const Case& c : cases) {
        // The last key of a case ends its run, so each case needs a new one; the X server and the
        // terminal are shared.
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
            // A drawn window does not prove that the key wait has begun, so the signal is held
            // back until it has.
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

TEST_P(WindowDemo, KeyTypedOnTheTerminalBeforeTheWindowEndsTheRunOnceDrawn) {
    DemoRun run;
    LaunchOptions options;
    options.display = x.display;
    // LaunchAndWaitForScreen would return too late here: the key has to be typed before the window
    // shows.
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
    // The run has ended by now, so nothing more can be added to the file.
    FILE* f = std::fopen(run.stdoutPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), EOF) << "standard output is not empty";
    std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowDemo, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "WithWindowManager" : "BareServer";
});

} // namespace

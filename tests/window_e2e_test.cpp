// The real fontdemo binary with a real X server (Xvfb), on a pseudo-terminal.
#include "candidates.h"
#include "e2e.h"

#include <csignal>
#include <unistd.h>

namespace {

using namespace e2e;

constexpr int ScreenW = 1920, ScreenH = 1080; // scale 2, centred at (320, 60)

// True when the grabbed X screen is exactly `screen`, in the palette's RGB, scaled by 2
// and centred on black.
bool ShowsExactly(const std::vector<std::uint8_t>& grab, const screen::Pixels& screen) {
    std::vector<std::uint8_t> expected(640 * 480 * 3);
    screen::ToRgb(screen, expected.data());
    const int scale = 2, left = (ScreenW - 640 * scale) / 2, top = (ScreenH - 480 * scale) / 2;
    if (grab.size() != static_cast<std::size_t>(ScreenW) * ScreenH * 3) return false;
    for (int y = 0; y < ScreenH; ++y) {
        for (int x = 0; x < ScreenW; ++x) {
            const std::uint8_t* got = &grab[(static_cast<std::size_t>(y) * ScreenW + x) * 3];
            int sx = (x - left) / scale, sy = (y - top) / scale;
            bool inside = x >= left && y >= top && sx < 640 && sy < 480;
            const std::uint8_t black[3] = {0, 0, 0};
            const std::uint8_t* want =
                inside ? &expected[(static_cast<std::size_t>(sy) * 640 + sx) * 3] : black;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) return false;
        }
    }
    return true;
}

class WindowDemo : public OnPseudoTerminal, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        ASSERT_TRUE(StartX(x, ScreenW, ScreenH, GetParam())) << "cannot start Xvfb/openbox";
    }
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        StopX(x);
    }

    // Launches the demo and waits until its window shows the drawn screen (the title's
    // first white pixel), as a person would before pressing a key. Returns when that was.
    std::chrono::system_clock::time_point LaunchAndWaitForScreen(DemoRun& run,
                                                                 LaunchOptions options = {}) {
        options.display = x.display;
        Launch(run, pty, options);
        auto end = Clock::now() + Ms(10000);
        while (Clock::now() < end && run.Running()) {
            if (DemoWindowShown(x) && Drawn(GrabScreen(x))) return std::chrono::system_clock::now();
            std::this_thread::sleep_for(Ms(5));
        }
        ADD_FAILURE() << "no drawn window; terminal: " << run.Output();
        return std::chrono::system_clock::now();
    }

    // True when some pixel of the title block is lit.
    static bool Drawn(const std::vector<std::uint8_t>& grab) {
        for (std::size_t y = 60; y < 60 + 62 && grab.size() == std::size_t{ScreenW} * ScreenH * 3;
             ++y)
            for (std::size_t x = 320; x < 320 + 320; ++x)
                if (grab[(y * ScreenW + x) * 3] != 0) return true;
        return false;
    }

    // Sends `key`, then expects the run to end with `code` (or to go on, for -1).
    void ExpectKeyEnds(DemoRun& run, const std::string& key, int code) {
        SendKey(x, key);
        if (code < 0) {
            std::this_thread::sleep_for(Ms(300));
            EXPECT_TRUE(run.Running()) << key << " alone ended the wait";
            return;
        }
        auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << key << " did not end the wait";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code)) << key;
    }

    XServer x;
};

TEST_P(WindowDemo, ShowsExactlyTheScreenOfItsOwnSeed) {
    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    std::string atWindow = run.Output();
    EXPECT_EQ(atWindow, Banner) << "the banner, one line, before the window";
    // Every hundredth between launch and the drawn window is a candidate seed.
    std::vector<screen::Pixels> candidates = CandidateScreens(run.launched, seen);
    std::vector<std::uint8_t> grab = GrabScreen(x);
    int matches = 0;
    for (const screen::Pixels& candidate : candidates)
        matches += ShowsExactly(grab, candidate);
    EXPECT_EQ(matches, 1) << candidates.size() << " candidate seeds";
    ExpectKeyEnds(run, "a", 0);
    EXPECT_EQ(run.Output(), Banner) << "nothing but the banner on the terminal";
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

TEST_P(WindowDemo, CtrlPauseIsCtrlBreak) {
    DemoRun run;
    LaunchAndWaitForScreen(run);
    std::this_thread::sleep_for(Ms(100));
    ExpectKeyEnds(run, "ctrl+Pause", 255);
    EXPECT_EQ(run.Output(), Banner + "^C\r\n");
}

TEST_P(WindowDemo, SigintIsCtrlBreak) {
    DemoRun run;
    LaunchAndWaitForScreen(run);
    std::this_thread::sleep_for(Ms(100));
    kill(run.pid, SIGINT);
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 255");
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

INSTANTIATE_TEST_SUITE_P(Desktop, WindowDemo, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "WithWindowManager" : "BareServer";
});

} // namespace

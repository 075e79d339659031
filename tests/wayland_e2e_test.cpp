// The real fontdemo binary in a real Wayland compositor (headless sway, with grim for the
// output's picture and wtype for keys), on a pseudo-terminal.
#include "candidates.h"
#include "harness/compositor.h"
#include "harness/pty.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace harness;

class WaylandDemo : public OnPseudoTerminal {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        switch (StartSway(sway, Output(), WithXwayland(), why)) {
        case SwayStart::Started: break;
        case SwayStart::NoUser:
            FAIL() << "sway refuses to run as root, and " << why
                   << " (scripts/setup test installs useradd)";
        case SwayStart::Failed: FAIL() << "cannot start sway: " << why;
        }
    }
    void TearDown() override {
        if (sway.compositor.Pid() > 0) {
            EXPECT_FALSE(sway.compositor.Wait(Ms(0)).has_value()) << "sway ended during the test:\n"
                                                                  << SwayLog(sway);
        }
        OnPseudoTerminal::TearDown();
        StopSway(sway);
    }
    virtual SwayOutput Output() const { return {1920, 1080, 1}; }
    virtual bool WithXwayland() const { return false; }
    Placement Shown() const { return {sway.output.width, sway.output.height, 2}; }

    // Launches the demo with a fresh virtual keyboard and waits until the output shows its
    // drawn screen, as a person would before pressing a key. Returns when that was.
    std::chrono::system_clock::time_point LaunchAndWaitForScreen(DemoRun& run,
                                                                 LaunchOptions options) {
        EXPECT_TRUE(NewKeyboard(sway)) << "no virtual keyboard";
        Launch(run, pty, options);
        const bool drawn = WaitForDrawnWindow(
            sway, run, [&](const auto& rgb) { return TitleLit(rgb, Shown()); }, StartLimit);
        auto seen = std::chrono::system_clock::now();
        if (!drawn) {
            ADD_FAILURE() << "no drawn window; terminal: " << run.Output() << "\nsway:\n"
                          << SwayLog(sway);
        }
        return seen;
    }
    std::chrono::system_clock::time_point LaunchAndWaitForScreen(DemoRun& run) {
        return LaunchAndWaitForScreen(run, OnSway(sway));
    }

    // Types `keys` with wtype, then expects the run to end with `code` (or to go on, for -1).
    void ExpectTypingEnds(DemoRun& run, const std::vector<std::string>& keys, int code) {
        const std::string what = ::testing::PrintToString(keys);
        ASSERT_TRUE(Type(sway, keys)) << what;
        if (code < 0) {
            EXPECT_TRUE(StillRunningAfter(run, Ms(300))) << what << " alone ended the wait";
            return;
        }
        auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << what << " did not end the wait";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code)) << what;
    }

    // The windows of the run: each must be a full-screen Wayland window titled VELDIX06.
    void ExpectOneFullScreenWaylandWindow(const DemoRun& run) {
        int windows = 0;
        for (const SwayView& view : Views(sway)) {
            if (view.pid != run.pid) continue;
            ++windows;
            EXPECT_EQ(view.shell, "xdg_shell") << "a window through Xwayland, not Wayland";
            EXPECT_EQ(view.title, "VELDIX06");
            EXPECT_TRUE(view.fullscreen);
        }
        EXPECT_EQ(windows, 1) << "windows of the demo in sway's tree";
    }

    Sway sway;
};

// Both outputs show the screen at 2 device pixels per screen pixel: at scale 1 since
// 1920 x 1080 fits 2 and no more; at scale 2 since the picture is drawn in device pixels,
// not as a 960 x 540 logical picture that the compositor enlarges (and, on most renderers,
// blurs). Sway's headless renderer enlarges without blending, so the window's own
// requests, the size of the buffer it last made, tell the two apart.
class WaylandOutputs : public WaylandDemo, public ::testing::WithParamInterface<OutputCase> {
  protected:
    SwayOutput Output() const override { return GetParam().output; }
};

// The size of the last buffer that a client made in a WAYLAND_DEBUG log
// (wl_shm_pool.create_buffer(id, offset, width, height, ...)), "none" when it made none.
std::string LastBufferSize(const std::string& log) {
    const std::size_t at = log.rfind(".create_buffer(");
    if (at == std::string::npos) return "none";
    int offset = 0, width = 0, height = 0;
    const std::size_t fields = log.find(", ", at);
    if (fields == std::string::npos ||
        std::sscanf(log.c_str() + fields, ", %d, %d, %d", &offset, &width, &height) != 3)
        return "unreadable";
    return std::to_string(width) + " x " + std::to_string(height);
}

TEST_P(WaylandOutputs, ShowsExactlyTheScreenOfItsOwnSeedFullScreen) {
    DemoRun run;
    LaunchOptions options = OnSway(sway);
    options.stderrToFile = true;
    options.extraEnv.push_back("WAYLAND_DEBUG=client");
    auto seen = LaunchAndWaitForScreen(run, options);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(run.Output(), Banner) << "the banner, one line, before the window";
    ExpectOneFullScreenWaylandWindow(run);
    ExpectShowsItsOwnScreen(GrabScreen(sway), Shown(), run.launched, seen);
    ExpectTypingEnds(run, {"-k", "a"}, 0);
    EXPECT_EQ(run.Output(), Banner) << "nothing but the banner on the terminal";
    EXPECT_EQ(LastBufferSize(ReadFile(run.stderrPath)),
              std::to_string(sway.output.width) + " x " + std::to_string(sway.output.height))
        << "the window's buffers are not in device pixels";
}

INSTANTIATE_TEST_SUITE_P(Sway, WaylandOutputs, ::testing::ValuesIn(ScaleOneAndTwo),
                         [](const auto& info) { return std::string(info.param.name); });

// With both WAYLAND_DISPLAY and DISPLAY (sway's Xwayland) set, the window is a Wayland one.
class WaylandWithXwayland : public WaylandDemo {
  protected:
    bool WithXwayland() const override { return true; }
};

TEST_F(WaylandWithXwayland, TheWindowIsAWaylandWindow) {
    // X11 is there to be had: a client of the session's user reaches Xwayland. The
    // compositor starts Xwayland for its first client, which on a busy machine can take a
    // while.
    Ran geometry;
    WaitUntil(
        [&] {
            geometry =
                RunInSession(sway, {"xdotool", "getdisplaygeometry"}, {"DISPLAY=" + sway.xDisplay});
            return geometry.status && *geometry.status == 0;
        },
        StartLimit);
    ASSERT_TRUE(geometry.status && *geometry.status == 0)
        << "Xwayland does not answer on " << sway.xDisplay;
    EXPECT_EQ(geometry.out, "1920 1080\n");

    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFailure());
    ExpectOneFullScreenWaylandWindow(run);
    ExpectShowsItsOwnScreen(GrabScreen(sway), Shown(), run.launched, seen);
    ExpectTypingEnds(run, {"-k", "Return"}, 0);
    EXPECT_EQ(run.Output(), Banner);
}

} // namespace

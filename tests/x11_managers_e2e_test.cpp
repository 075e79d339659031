// The real fontdemo binary under the window managers people run on X11, each on its own X
// server with its panel and a terminal window that has the keyboard before the run: the
// picture exact over the whole monitor (panels included), nothing of the window on view
// during the banner's pause, a key and Ctrl+Pause through the focused window, and the
// terminal as it was afterwards.
#include "candidates.h"
#include "harness/pty.h"
#include "harness/windowmanager.h"
#include "harness/xserver.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace harness;

// One row of the table: a window manager, on one monitor or on two.
struct ManagerCase {
    Manager manager;
    bool twoMonitors = false;
};

std::string NameOf(const ManagerCase& c) {
    std::string name = harness::NameOf(c.manager);
    name = name.substr(0, name.find('_')); // kwin_x11: kwin
    return name + (c.twoMonitors ? "OnTwoMonitors" : "");
}

void PrintTo(const ManagerCase& c, std::ostream* os) { *os << NameOf(c); }

// The part `r` of the screen's pixels as R G B bytes.
std::vector<std::uint8_t> RgbOf(const std::vector<std::uint32_t>& pixels, const XServer& x,
                                const Area& r) {
    std::vector<std::uint8_t> rgb;
    if (pixels.size() != static_cast<std::size_t>(x.width) * x.height) return rgb;
    rgb.reserve(static_cast<std::size_t>(r.width) * r.height * 3);
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int col = r.x; col < r.x + r.width; ++col) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * x.width + col];
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                        static_cast<std::uint8_t>(p)});
        }
    return rgb;
}

// What the pause left on view: for each pixel, the first and the last value seen that was not
// the one before the launch.
struct PauseRecord {
    std::vector<std::uint32_t> before, first, last;
    std::vector<bool> changed;
    int grabs = 0;

    void Add(const std::vector<std::uint32_t>& grab) {
        if (grab.size() != before.size()) return;
        if (changed.empty()) {
            first.assign(grab.size(), 0);
            last.assign(grab.size(), 0);
            changed.assign(grab.size(), false);
        }
        ++grabs;
        for (std::size_t i = 0; i < grab.size(); ++i)
            if ((grab[i] & 0xffffff) != (before[i] & 0xffffff)) {
                if (!changed[i]) first[i] = grab[i];
                changed[i] = true;
                last[i] = grab[i];
            }
    }
    // Pixels that changed during the pause and are not so once the run is over: something
    // was on view for a while. Their bounding box into `where`.
    long Transient(const std::vector<std::uint32_t>& after, int width, std::string& where) const {
        long count = 0;
        int x0 = width, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (std::size_t i = 0; i < changed.size() && i < after.size(); ++i) {
            if (!changed[i]) continue;
            const std::uint32_t a = after[i] & 0xffffff;
            if ((first[i] & 0xffffff) == a && (last[i] & 0xffffff) == a) continue;
            ++count;
            const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        where = count == 0 ? ""
                           : std::to_string(x0) + "," + std::to_string(y0) + " to " +
                                 std::to_string(x1) + "," + std::to_string(y1);
        return count;
    }
    // Writes the screen as the pause last showed it (the last changed value of each pixel)
    // and as it was before, as PPM files named after the test; says where.
    std::string Write(int width) const {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        const int height = static_cast<int>(before.size()) / width;
        for (const char* which : {"pause", "before"}) {
            std::ofstream out(name + "." + which + ".ppm", std::ios::binary);
            out << "P6\n" << width << " " << height << "\n255\n";
            for (std::size_t i = 0; i < before.size(); ++i) {
                const std::uint32_t p =
                    std::string_view(which) == "pause" && changed[i] ? last[i] : before[i];
                const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                                     static_cast<char>(p)};
                out.write(rgb, 3);
            }
        }
        return std::filesystem::absolute(name + ".pause.ppm").string();
    }
};

class UnderWindowManager : public OnPseudoTerminal,
                           public ::testing::WithParamInterface<ManagerCase> {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        if (GetParam().twoMonitors) {
            ASSERT_TRUE(StartXorg(x, false)) << "cannot start Xorg (dummy driver)";
            std::string why;
            // The primary one the smaller, on the left, where the panels go.
            ASSERT_TRUE(ArrangeMonitors(x, {{1280, 1024, true}, {1920, 1080}}, why)) << why;
            monitor = {0, 0, 1280, 1024};
        } else {
            ASSERT_TRUE(StartX(x, 1920, 1080, false)) << "cannot start Xvfb";
            monitor = {0, 0, 1920, 1080};
        }
        std::string why;
        ASSERT_TRUE(StartDesk(x, GetParam().manager, monitor, desk, why)) << why;
    }
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        StopDesk(desk);
        StopX(x);
    }

    Placement Shown() const {
        return {monitor.width, monitor.height,
                std::min(monitor.width / screen::Width, monitor.height / screen::Height)};
    }

    // One run from the terminal's focused window to the terminal's again, ended by `key`.
    void RunEndedBy(const std::string& key, int code) {
        std::string why;
        ASSERT_TRUE(FocusTerminal(x, desk, why)) << why;
        // The screen once the terminal's window is drawn as focused: two grabs alike (a
        // compositing manager repaints it a frame after the focus has moved).
        PauseRecord pause;
        std::vector<std::uint32_t> previous;
        WaitUntil(
            [&] {
                pause.before = GrabPixels(x);
                const bool settled = !pause.before.empty() && pause.before == previous;
                previous = pause.before;
                return settled;
            },
            Ms(5000));
        ASSERT_FALSE(pause.before.empty());
        DemoRun run;
        LaunchOptions options;
        options.display = x.display;
        Clock::time_point notYet = Clock::now(); // the banner comes after the launch
        Launch(run, pty, options);
        // The screen during the pause: the window is mapped 100 ms after the banner, which
        // came after the last look that did not find it. A grab counts when it ended within
        // 60 ms of that look (what the pause does with the window it does in its first 50 ms;
        // the rest is margin for a loaded machine, where the look may come late), and the
        // demo's window was not viewable after it (then the pause may be over).
        std::optional<Clock::time_point> banner;
        WaitUntil(
            [&] {
                const auto start = Clock::now();
                const bool written = run.Output().find(Banner) != std::string::npos;
                if (!written) notYet = start;
                if (written && !banner) banner = start;
                const auto grab = GrabPixels(x);
                if (written && (Clock::now() > notYet + Ms(60) || DemoWindowShown(x))) return true;
                pause.Add(grab);
                return !run.Running();
            },
            Ms(10000));
        ASSERT_TRUE(banner.has_value()) << "no banner: " << run.Output();

        const Placement p = Shown();
        std::vector<std::uint8_t> shown;
        const bool drawn = WaitUntil(
            [&] { return !run.Running() || TitleLit(RgbOf(GrabPixels(x), x, monitor), p); },
            Ms(10000));
        const auto seen = std::chrono::system_clock::now();
        ASSERT_TRUE(drawn && run.Running()) << "no picture; terminal: " << run.Output();
        const auto candidates = CandidateScreens(run.launched, seen);
        // Once placed by the manager, the whole monitor is the picture.
        WaitUntil(
            [&] {
                shown = RgbOf(GrabPixels(x), x, monitor);
                return std::any_of(candidates.begin(), candidates.end(),
                                   [&](const auto& c) { return ShowsExactly(shown, p, c); });
            },
            Ms(3000));
        ExpectShowsItsOwnScreen(shown, p, run.launched, seen);

        SendKey(x, key);
        const auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << key << " did not reach the demo's window";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code));
        EXPECT_EQ(run.Output(), code == 255 ? Banner + "^C\r\n" : Banner);

        // The screen once the window is gone, against what was seen during the pause.
        std::vector<std::uint32_t> after;
        WaitUntil(
            [&] {
                after = GrabPixels(x);
                const auto rgb = RgbOf(after, x, monitor);
                return !DemoWindowShown(x) &&
                       std::none_of(candidates.begin(), candidates.end(),
                                    [&](const auto& c) { return ShowsExactly(rgb, p, c); });
            },
            Ms(5000));
        std::string where;
        const long transient = pause.Transient(after, x.width, where);
        EXPECT_EQ(transient, 0) << "on view during the pause, at " << where << " (" << pause.grabs
                                << " grabs); the screen then is in "
                                << (transient > 0 ? pause.Write(x.width) : "");
    }

    XServer x;
    Desk desk;
    Area monitor;
};

// Under each manager, a run ended by a key and one by Ctrl+Pause, from the focused
// terminal's window each time.
TEST_P(UnderWindowManager, FullScreenOverThePanelsWithTheKeyboard) {
    for (const auto& [key, code] : {std::pair{"a", 0}, std::pair{"ctrl+Pause", 255}}) {
        SCOPED_TRACE(key);
        RunEndedBy(key, code);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, UnderWindowManager,
    ::testing::Values(ManagerCase{Manager::Openbox}, ManagerCase{Manager::Xfwm4},
                      ManagerCase{Manager::Kwin}, ManagerCase{Manager::Mutter},
                      ManagerCase{Manager::Metacity}, ManagerCase{Manager::Marco},
                      ManagerCase{Manager::I3}, ManagerCase{Manager::Awesome},
                      ManagerCase{Manager::Fluxbox}, ManagerCase{Manager::Icewm},
                      ManagerCase{Manager::Fvwm3}, ManagerCase{Manager::Kwin, true},
                      ManagerCase{Manager::Xfwm4, true}),
    [](const auto& info) { return NameOf(info.param); });

} // namespace

// The real fontdemo binary in one headless sway session, run after run, each run ended by
// a key from a keyboard attached to the seat just for it (tests/wayland/virtual_keyboard,
// a client of the virtual keyboard protocol), with other keyboards of other keymaps
// attached meanwhile; the window through changes of the output; and the compositor going
// away under a waiting demo. Then the demo under a compositor of the tests' own
// (tests/wayland/scripted_compositor), which sends its keyboards what sway does not on
// cue: modifiers before any keymap, no keymap, a keymap that cannot be read, several seats;
// and fractional scales, which sway 1.7 does not offer.
#include "candidates.h"
#include "harness/compositor.h"
#include "harness/process.h"
#include "harness/pty.h"
#include "wayland/scripted.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace harness;

class WaylandSession : public OnPseudoTerminal {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        switch (StartSway(sway, Output(), false, why)) {
        case SwayStart::Started: break;
        case SwayStart::NoUser:
            FAIL() << "sway refuses to run as root, and " << why
                   << " (scripts/setup test installs useradd)";
        case SwayStart::Failed: FAIL() << "cannot start sway: " << why;
        }
        // The session's user may not reach the build tree: it runs a copy of the keyboard.
        keyboardPath = sway.session.dir + "/virtual_keyboard";
        std::error_code error;
        std::filesystem::copy_file(VIRTUAL_KEYBOARD_PATH, keyboardPath, error);
        ASSERT_FALSE(error) << "cannot copy the virtual keyboard: " << error.message();
        ASSERT_EQ(chmod(keyboardPath.c_str(), 0755), 0);
    }
    void TearDown() override {
        held.clear();
        OnPseudoTerminal::TearDown();
        StopSway(sway);
    }
    virtual SwayOutput Output() const { return {1920, 1080, 1}; }
    // Both outputs of these tests fit the screen twice and no more.
    Placement Shown() const { return {sway.output.width, sway.output.height, zoom}; }

    // Launches the demo (its Wayland requests and events logged on standard error) and
    // waits until the output shows its drawn screen. Returns when that was.
    std::chrono::system_clock::time_point LaunchAndWaitForScreen(DemoRun& run) {
        LaunchOptions options = OnSway(sway);
        options.stderrToFile = true;
        options.extraEnv.push_back("WAYLAND_DEBUG=client");
        Launch(run, pty, options);
        return WaitForScreen(run);
    }
    std::chrono::system_clock::time_point WaitForScreen(DemoRun& run) {
        const bool drawn = WaitForDrawnWindow(
            sway, run, [&](const auto& rgb) { return TitleLit(rgb, Shown()); }, StartLimit);
        auto seen = std::chrono::system_clock::now();
        if (!drawn)
            ADD_FAILURE() << "no drawn window; terminal: " << run.Output() << "\nsway:\n"
                          << SwayLog(sway) << "\nthe demo's Wayland log:\n"
                          << ReadFile(run.stderrPath).substr(0, 6000);
        return seen;
    }

    // Runs a new virtual keyboard through `steps` (see virtual_keyboard.cpp), to its end.
    bool Keyboard(const std::vector<std::string>& steps) {
        std::vector<std::string> args = {keyboardPath};
        args.insert(args.end(), steps.begin(), steps.end());
        Ran ran = RunInSession(sway, args);
        return ran.status && *ran.status == 0;
    }

    // Attaches a keyboard of XKB layout `layout` that stays attached until the run's end,
    // and waits until the compositor has its keymap.
    bool HoldKeyboard(const std::string& layout) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        SpawnOptions options;
        options.account = sway.session.account;
        options.env = {"XDG_RUNTIME_DIR=" + sway.session.dir, "HOME=" + sway.session.dir,
                       "WAYLAND_DISPLAY=" + sway.socket};
        options.stdoutFd = out[1];
        held.push_back(Spawn({keyboardPath, "keymap:" + layout, "hold"}, options));
        close(out[1]);
        std::string said;
        pollfd p{out[0], POLLIN, 0};
        char buffer[64];
        while (said.find("held\n") == std::string::npos && poll(&p, 1, 10000) > 0) {
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        return said.find("held\n") != std::string::npos;
    }

    Sway sway;
    std::string keyboardPath;
    std::vector<Process> held; // the keyboards held during a run
    int zoom = 2;
};

// True when the log of a client's Wayland events (WAYLAND_DEBUG=client) shows its keyboard
// given a modifier state while a keymap was in force that another one then replaced:
// sway does so for every keyboard attached to the seat, before that keyboard's keymap.
bool ModifiersBeforeAKeymap(const std::string& log) {
    static const std::regex keymap(R"(wl_keyboard@\d+\.keymap\()");
    static const std::regex modifiers(R"(wl_keyboard@\d+\.modifiers\()");
    std::smatch first, last;
    if (!std::regex_search(log, first, keymap)) return false;
    std::size_t lastAt = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), keymap);
         it != std::sregex_iterator(); ++it)
        lastAt = static_cast<std::size_t>(it->position());
    const std::string between =
        log.substr(static_cast<std::size_t>(first.position()), lastAt - first.position());
    return std::regex_search(between, modifiers);
}

// evdev key codes, as the kernel numbers the keys of a PC keyboard.
enum Evdev : int {
    Esc = 1,
    Q = 16,
    Enter = 28,
    LeftCtrl = 29,
    A = 30,
    LeftShift = 42,
    Z = 44,
    C = 46,
    LeftAlt = 56,
    CapsLock = 58,
    F1 = 59,
    NumLock = 69,
    ScrollLock = 70,
    RightAlt = 100,
    Left = 105,
    Pause = 119,
    LeftMeta = 125
};

std::string Key(int code) { return "key:" + std::to_string(code); }

struct KeyCase {
    const char* what;
    std::vector<std::string> held;    // layouts of keyboards attached during the wait
    std::vector<std::string> ignored; // steps of a new keyboard that must not end the wait
    std::vector<std::string> keys;    // steps of a new keyboard whose key ends it
    int code;                         // the exit code
    std::string after;                // what the terminal shows after the banner
};

const KeyCase KeyCases[] = {
    {"a letter", {}, {}, {"keymap:us", Key(A)}, 0, ""},
    {"a letter of another keymap, two other keyboards attached",
     {"fr", "de"},
     {},
     {"keymap:de", Key(Z)},
     0,
     ""},
    {"modifiers and locks alone, then a key",
     {},
     {"keymap:fr", Key(LeftShift), Key(LeftCtrl), Key(LeftAlt), Key(RightAlt), Key(LeftMeta),
      Key(CapsLock), Key(NumLock), Key(ScrollLock)},
     {"keymap:fr", Key(Q)},
     0,
     ""},
    {"Ctrl+C", {"us"}, {}, {"keymap:us", "mods:4", Key(C)}, 0, ""},
    {"F1", {}, {}, {"keymap:gb", Key(F1)}, 0, ""},
    {"Left, with a keyboard of another keymap attached",
     {"fr"},
     {},
     {"keymap:us", Key(Left)},
     0,
     ""},
    {"Shift+Enter", {}, {}, {"keymap:us", "mods:1", Key(Enter)}, 0, ""},
    {"Esc", {"de"}, {}, {"keymap:fr", Key(Esc)}, 0, ""},
    {"Ctrl+Pause", {}, {}, {"keymap:us", "mods:4", Key(Pause)}, 255, "^C\r\n"},
};

class WaylandKeyboards : public WaylandSession, public ::testing::WithParamInterface<OutputCase> {
  protected:
    SwayOutput Output() const override { return GetParam().output; }
};

// Every case twice over, all in one compositor session: the same demo binary, run after
// run, each shows its own screen exactly and ends as its key says.
TEST_P(WaylandKeyboards, EveryRunEndsOnTheKeyOfANewKeyboard) {
    for (int round = 0; round < 2; ++round) {
        for (const KeyCase& c : KeyCases) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round + 1));
            DemoRun run;
            LaunchAndWaitForScreen(run);
            ASSERT_FALSE(HasFailure());
            for (const std::string& layout : c.held)
                ASSERT_TRUE(HoldKeyboard(layout)) << "no held keyboard of layout " << layout;
            if (!c.ignored.empty()) {
                ASSERT_TRUE(Keyboard(c.ignored));
                EXPECT_TRUE(StillRunningAfter(run, Ms(300))) << "a modifier alone ended the wait";
            }
            // The picture after the keymaps changed, as a person sees it before the key.
            auto seen = std::chrono::system_clock::now();
            ExpectShowsItsOwnScreen(GrabScreen(sway), Shown(), run.launched, seen);
            ASSERT_TRUE(Keyboard(c.keys));
            auto status = run.Wait(Ms(5000));
            ASSERT_TRUE(status.has_value()) << "the key did not end the wait";
            EXPECT_EQ(Describe(*status), "exit " + std::to_string(c.code));
            EXPECT_EQ(run.Output(), Banner + c.after);
            EXPECT_TRUE(ModifiersBeforeAKeymap(ReadFile(run.stderrPath)))
                << "the run never had modifiers before a keymap";
            held.clear();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sway, WaylandKeyboards, ::testing::ValuesIn(ScaleOneAndTwo),
                         [](const auto& info) { return std::string(info.param.name); });

// The window follows the output through changes of its size and scale: each time the
// same screen, exactly, at the largest whole-number scale that fits, in device pixels.
TEST_F(WaylandSession, ThePictureFollowsTheOutputThroughResizes) {
    DemoRun run;
    auto seen = LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFailure());
    ExpectShowsItsOwnScreen(GrabScreen(sway), Shown(), run.launched, seen);
    struct Change {
        int width, height, scale, zoom;
    };
    const Change changes[] = {{1280, 1024, 1, 2},
                              {1280, 1024, 2, 2},
                              {800, 600, 1, 1},
                              {2560, 1440, 2, 3},
                              {1920, 1080, 1, 2}};
    for (const Change& c : changes) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at scale " +
                     std::to_string(c.scale));
        Ran changed = RunInSession(sway, {"swaymsg", "output", "HEADLESS-1", "resolution",
                                          std::to_string(c.width) + "x" + std::to_string(c.height),
                                          "scale", std::to_string(c.scale)});
        ASSERT_TRUE(changed.status && *changed.status == 0) << changed.out;
        sway.output = {c.width, c.height, c.scale};
        zoom = c.zoom;
        // The picture may be seen while the compositor still shows the last frame: wait
        // until it is exact (or time runs out), then judge it.
        std::vector<std::uint8_t> picture;
        WaitUntil(
            [&] {
                picture = GrabScreen(sway);
                for (const screen::Pixels& s : CandidateScreens(run.launched, seen))
                    if (ShowsExactly(picture, Shown(), s)) return true;
                return false;
            },
            Ms(5000));
        ExpectShowsItsOwnScreen(picture, Shown(), run.launched, seen);
        EXPECT_TRUE(run.Running());
    }
    ASSERT_TRUE(Keyboard({"keymap:us", Key(A)}));
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value()) << "the key did not end the wait";
    EXPECT_EQ(Describe(*status), "exit 0");
    EXPECT_EQ(run.Output(), Banner);
}

// The demo as the only client of a scripted compositor: each case its output, its seats and
// the steps sent once the picture is up (see scripted_compositor.cpp), and how the run must
// end. Every run must also have shown its own screen exactly.
struct ScriptCase {
    const char* what;
    int width, height; // the output's device pixels
    const char* scale; // its integer scale, or fN: a fractional scale of N/120
    int seats;
    std::vector<std::string> steps;
    int code;
    std::string after; // what the terminal shows after the banner
};

const ScriptCase ScriptCases[] = {
    {"Ctrl before any keymap, then Pause: the default keymap reads both",
     1920,
     1080,
     "1",
     1,
     {"0/mods:4", "0/" + Key(Pause)},
     255,
     "^C\r\n"},
    {"modifiers before the keymap hold in it",
     1920,
     1080,
     "1",
     1,
     {"0/mods:4", "0/keymap:us", "0/" + Key(Pause)},
     255,
     "^C\r\n"},
    {"no keymap at all", 1280, 720, "1", 1, {"0/nokeymap", "0/" + Key(A)}, 0, ""},
    {"no keymap, Ctrl+Pause",
     1280,
     720,
     "1",
     1,
     {"0/nokeymap", "0/mods:4", "0/" + Key(Pause)},
     255,
     "^C\r\n"},
    {"a keymap that cannot be read",
     2000,
     1500,
     "1",
     1,
     {"0/keymap:garbage", "0/mods:4", "0/" + Key(Pause)},
     255,
     "^C\r\n"},
    {"keymaps changing, the last one counts",
     1366,
     768,
     "2",
     1,
     {"0/keymap:fr", "0/keymap:de", "0/" + Key(LeftShift), "0/mods:4", "0/" + Key(Pause)},
     255,
     "^C\r\n"},
    {"a modifier alone ignored, then a key",
     2560,
     1600,
     "2",
     1,
     {"0/keymap:us", "0/" + Key(LeftCtrl), "0/" + Key(CapsLock), "0/" + Key(Esc)},
     0,
     ""},
    {"a key from the second seat",
     1920,
     1080,
     "1",
     2,
     {"0/keymap:us", "1/keymap:fr", "1/" + Key(Q)},
     0,
     ""},
    {"each seat its own modifiers: Ctrl on one, Pause on the other",
     1920,
     1080,
     "1",
     2,
     {"0/keymap:us", "0/mods:4", "1/keymap:us", "1/" + Key(Pause)},
     0,
     ""},
    {"Ctrl+Pause on the second seat",
     1920,
     1080,
     "1",
     2,
     {"0/nokeymap", "1/keymap:gb", "1/mods:4", "1/" + Key(Pause)},
     255,
     "^C\r\n"},
    {"the window closed", 1920, 1080, "1", 1, {"close"}, 0, ""},
    {"fractional scale 1.5: one buffer pixel per device pixel",
     1920,
     1080,
     "f180",
     1,
     {"0/keymap:us", "0/" + Key(A)},
     0,
     ""},
    {"fractional scale 1.25", 2560, 1600, "f150", 1, {"0/keymap:us", "0/" + Key(A)}, 0, ""},
};

class ScriptedCompositor : public scripted::OnScriptedCompositor {};

TEST_F(ScriptedCompositor, EveryScriptedRunShowsItsScreenAndEndsAsItsKeysSay) {
    for (const ScriptCase& c : ScriptCases) {
        SCOPED_TRACE(c.what);
        const std::string picture = runtime + "/picture.ppm";
        std::filesystem::remove(picture);
        std::filesystem::remove(picture + ".commits");
        std::vector<std::string> args = {std::to_string(c.width) + "x" + std::to_string(c.height),
                                         c.scale, std::to_string(c.seats), picture};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        Process compositor;
        const std::string socket = Start(args, compositor);
        ASSERT_FALSE(socket.empty()) << "the compositor did not start";

        DemoRun run;
        LaunchClient(run, socket);
        auto status = run.Wait(Ms(10000));
        auto seen = std::chrono::system_clock::now();
        ASSERT_TRUE(status.has_value()) << "the steps did not end the run";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(c.code));
        EXPECT_EQ(run.Output(), Banner + c.after);
        auto ended = compositor.Wait(Ms(5000));
        EXPECT_TRUE(ended && *ended == 0) << "the compositor did not see its steps through";

        // The picture the demo committed first, in device pixels.
        const std::string ppm = ReadFile(picture);
        const std::string header =
            "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
        ASSERT_TRUE(ppm.starts_with(header)) << "no picture of the output's device pixels";
        const std::vector<std::uint8_t> rgb(
            ppm.begin() + static_cast<std::ptrdiff_t>(header.size()), ppm.end());
        const int zoom = std::min(c.width / 640, c.height / 480);
        ExpectShowsItsOwnScreen(rgb, {c.width, c.height, zoom}, run.launched, seen);
        // At a fractional scale, a buffer of scale 1 that a viewport shows at the logical
        // size; else the output's scale as the buffer's.
        const int fraction = c.scale[0] == 'f' ? std::atoi(c.scale + 1) : 0;
        const std::string shown =
            fraction > 0
                ? "buffer scale 1, destination " + std::to_string(c.width * 120 / fraction) +
                      " x " + std::to_string(c.height * 120 / fraction)
                : std::string("buffer scale ") + c.scale + ", destination -1 x -1";
        EXPECT_EQ(ReadFile(picture + ".txt"), shown + "\n");
        // Every buffer committed, the placeholder and any redraw too, opaque.
        const std::string commits = ReadFile(picture + ".commits");
        EXPECT_EQ(commits.find("not opaque"), std::string::npos) << commits;
    }
}

} // namespace

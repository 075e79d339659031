// What every display with input of its own shares, as one table of displays x behaviours:
// the real fontdemo binary on a pseudo-terminal, on a real server of each kind (X11 with
// and without a window manager; sway, weston, mutter and KWin), each behaviour one row. The
// rules behind them are written once, in the display seam: a key ends the wait, a modifier
// or lock key alone does not, closing the window is a key, Ctrl+Pause (and SIGINT) is
// Ctrl-Break (255 and "^C"), a server that goes away ends the run with 1 and its note, and an area
// smaller than the screen is said so, with how the picture is cut. Each display's own test file
// keeps only what is its protocol. The Windows display's rows run under Wine, in
// windows_e2e_test.cpp.
#include "candidates.h"
#include "harness/compositor.h"
#include "harness/desktop.h"
#include "harness/pty.h"
#include "harness/xserver.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace harness;

// True when `rgb`, a picture of `p.width` x `p.height`, shows the drawn screen as `p` places
// it: the title lit, or in an area smaller than the screen (the title cut away) anything.
bool Lit(const std::vector<std::uint8_t>& rgb, const Placement& p) {
    if (p.width >= 640 && p.height >= 480) return TitleLit(rgb, p);
    return rgb.size() == static_cast<std::size_t>(p.width) * p.height * 3 &&
           std::any_of(rgb.begin(), rgb.end(), [](std::uint8_t b) { return b != 0; });
}

// The placement of the screen in an area of `width` x `height`, as the tests expect it.
Placement PlacementIn(int width, int height) {
    return {width, height, std::max(1, std::min(width / 640, height / 480))};
}

// A server of one kind, started for one run of the demo, behind the few things the rows
// need.
struct Server {
    virtual ~Server() = default;
    // How the demo is launched into it.
    virtual LaunchOptions Launch() = 0;
    // True once the window of `run` shows its drawn screen.
    virtual bool Drawn(const DemoRun& run) = 0;
    // Types `key` ("a", "F1", "ctrl+Pause"); a modifier or lock alone as Modifier names it.
    virtual bool Key(const std::string& key) = 0;
    // The name of a modifier or lock key alone for Key ("shift", "ctrl", "Caps_Lock"), as
    // this server's key tool takes it; empty when it cannot press it alone.
    virtual std::string Modifier(const std::string& name) const { return name; }
    // Asks to close the demo's window as a person would; false when this server's harness
    // cannot.
    virtual bool Close(pid_t pid) = 0;
    // Ends the server at once.
    virtual void Lose() = 0;
    // The end of the server's log, for messages.
    virtual std::string Log() const { return ""; }
};

// Xvfb, with openbox or bare.
struct X11Server final : Server {
    XServer x;
    Placement shown;
    bool Start(int width, int height, bool windowManager, std::string& why) {
        shown = PlacementIn(width, height);
        if (StartX(x, width, height, windowManager)) return true;
        why = "cannot start Xvfb/openbox";
        return false;
    }
    ~X11Server() override { StopX(x); }
    LaunchOptions Launch() override {
        LaunchOptions options;
        options.display = x.display;
        return options;
    }
    bool Drawn(const DemoRun&) override { return DemoWindowShown(x) && Lit(GrabScreen(x), shown); }
    bool Key(const std::string& key) override {
        SendKey(x, key);
        return true;
    }
    bool Close(pid_t) override {
        CloseDemoWindow(x);
        return true;
    }
    void Lose() override { StopX(x); }
};

// Sway of its own, for its close request (the compositor's kill binding).
struct SwayServer final : Server {
    Sway sway;
    Placement shown;
    bool Start(int width, int height, std::string& why) {
        shown = PlacementIn(width, height);
        return StartSway(sway, SwayOutput{width, height, 1}, false, why) == SwayStart::Started;
    }
    ~SwayServer() override { StopSway(sway); }
    LaunchOptions Launch() override {
        NewKeyboard(sway);
        return OnSway(sway);
    }
    // The window in sway's tree, full-screen (and so focused), and drawn.
    bool Drawn(const DemoRun& run) override {
        const std::vector<SwayView> views = Views(sway);
        return std::any_of(views.begin(), views.end(),
                           [&](const SwayView& v) { return v.pid == run.pid && v.fullscreen; }) &&
               Lit(GrabScreen(sway), shown);
    }
    bool Key(const std::string& key) override {
        if (key == "shift" || key == "ctrl") return Type(sway, {"-M", key, "-m", key});
        return Type(sway, WtypeArgs(key));
    }
    bool Close(pid_t pid) override { return CloseWindowsOf(sway, pid); }
    void Lose() override { sway.compositor.Stop(); }
    std::string Log() const override { return SwayLog(sway); }
};

// Weston, mutter or KWin through the desktop interface, which has no close request.
struct DesktopServer final : Server {
    Compositor compositor;
    std::unique_ptr<Desktop> desktop;
    Placement shown;
    bool Start(Compositor which, int width, int height, std::string& why) {
        compositor = which;
        shown = PlacementIn(width, height);
        desktop = StartDesktop(which, {{width, height, 1}}, why);
        return desktop != nullptr;
    }
    LaunchOptions Launch() override {
        desktop->BeforeLaunch();
        return desktop->Launch();
    }
    bool Drawn(const DemoRun&) override {
        const std::optional<Image> image = desktop->Grab(0);
        return image && Lit(image->rgb, shown);
    }
    bool Key(const std::string& key) override { return desktop->Key(key); }
    std::string Modifier(const std::string& name) const override {
        if (compositor != Compositor::Weston) return name == "Caps_Lock" ? "" : name;
        // Weston's keys go through wtype, which names them by their keysyms.
        return name == "shift" ? "Shift_L" : name == "ctrl" ? "Control_L" : name;
    }
    bool Close(pid_t) override { return false; }
    void Lose() override { desktop->Kill(); }
    std::string Log() const override { return desktop->Log(); }
};

enum class Kind { X11Managed, X11Bare, Sway, Weston, Mutter, Kwin };

// One display of the table: the server's kind, and the name the display's notes use.
struct Display {
    const char* name;
    Kind kind;
    const char* notes; // "x11", "wayland"
};

void PrintTo(const Display& d, std::ostream* os) { *os << d.name; }

const Display Displays[] = {
    {"X11WithWindowManager", Kind::X11Managed, "x11"},
    {"X11BareServer", Kind::X11Bare, "x11"},
    {"Sway", Kind::Sway, "wayland"},
    {"Weston", Kind::Weston, "wayland"},
    {"Mutter", Kind::Mutter, "wayland"},
    {"Kwin", Kind::Kwin, "wayland"},
};

class Behaviour : public OnPseudoTerminal, public ::testing::WithParamInterface<Display> {
  protected:
    // Starts the display's server with an output of `width` x `height`.
    void StartServer(int width = 1920, int height = 1080) {
        std::string why;
        bool started = false;
        switch (GetParam().kind) {
        case Kind::X11Managed:
        case Kind::X11Bare: {
            auto x = std::make_unique<X11Server>();
            started = x->Start(width, height, GetParam().kind == Kind::X11Managed, why);
            server = std::move(x);
            break;
        }
        case Kind::Sway: {
            auto s = std::make_unique<SwayServer>();
            started = s->Start(width, height, why);
            server = std::move(s);
            break;
        }
        default: {
            const Compositor c = GetParam().kind == Kind::Weston   ? Compositor::Weston
                                 : GetParam().kind == Kind::Mutter ? Compositor::Mutter
                                                                   : Compositor::Kwin;
            auto d = std::make_unique<DesktopServer>();
            started = d->Start(c, width, height, why);
            server = std::move(d);
        }
        }
        ASSERT_TRUE(started) << "cannot start the server: " << why;
    }
    void TearDown() override {
        server.reset();
        OnPseudoTerminal::TearDown();
    }

    // Launches the demo, its notes in a file, and waits until its window shows the drawn
    // screen, as a person would before pressing a key.
    void LaunchAndWaitForScreen(DemoRun& run) {
        if (server == nullptr) StartServer();
        ASSERT_FALSE(HasFatalFailure());
        LaunchOptions options = server->Launch();
        options.stderrToFile = true;
        options.extraEnv.push_back("FONTDEMO_DEBUG=1");
        Launch(run, pty, options);
        // On Wayland a key reaches the window only once the compositor has given it the
        // keyboard, which may come after its first picture: the display notes it.
        const bool wayland = std::string(GetParam().notes) == "wayland";
        const auto hasKeyboard = [&] {
            return !wayland || ReadFile(run.stderrPath)
                                       .find("display wayland: the window has "
                                             "the keyboard") != std::string::npos;
        };
        const bool drawn = WaitUntil(
            [&] { return !run.Running() || (server->Drawn(run) && hasKeyboard()); }, StartLimit);
        ASSERT_TRUE(drawn && run.Running())
            << "no drawn window; terminal: " << run.Output() << "\nnotes:\n"
            << ReadFile(run.stderrPath) << "\n"
            << server->Log();
    }

    // Expects the run to end with `code` within a few seconds, the terminal holding the
    // banner and then `after`.
    void ExpectEnds(DemoRun& run, int code, const std::string& after, const std::string& what) {
        const auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << what << " did not end the wait\nnotes:\n"
                                        << ReadFile(run.stderrPath);
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code)) << what;
        EXPECT_EQ(run.Output(), Banner + after) << what;
    }

    std::unique_ptr<Server> server;
};

TEST_P(Behaviour, AKeyEndsTheWait) {
    for (const char* key : {"a", "F1", "Left"}) {
        SCOPED_TRACE(key);
        DemoRun run;
        LaunchAndWaitForScreen(run);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(server->Key(key)) << key;
        ExpectEnds(run, 0, "", key);
    }
}

TEST_P(Behaviour, ModifiersAndLocksAloneDoNotEndTheWaitCtrlWithALetterDoes) {
    DemoRun run;
    LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : {"shift", "ctrl", "Caps_Lock"}) {
        const std::string key = server->Modifier(name);
        if (key.empty()) continue; // this server's key tool cannot press it alone
        ASSERT_TRUE(server->Key(key)) << key;
        EXPECT_TRUE(StillRunningAfter(run, Ms(300))) << key << " alone ended the wait";
    }
    ASSERT_TRUE(server->Key("ctrl+c"));
    ExpectEnds(run, 0, "", "ctrl+c, an ordinary key in a window");
}

TEST_P(Behaviour, ClosingTheWindowIsAKey) {
    DemoRun run;
    LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFatalFailure());
    if (!server->Close(run.pid)) GTEST_SKIP() << "the harness cannot close a window here";
    ExpectEnds(run, 0, "", "closing the window");
}

TEST_P(Behaviour, CtrlPauseAndSigintAreCtrlBreak) {
    for (bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGINT" : "Ctrl+Pause");
        DemoRun run;
        LaunchAndWaitForScreen(run);
        ASSERT_FALSE(HasFatalFailure());
        if (signal) {
            ASSERT_TRUE(WaitForInputWait(run, Ms(5000))) << "no key wait";
            kill(run.pid, SIGINT);
        } else {
            ASSERT_TRUE(server->Key("ctrl+Pause"));
        }
        ExpectEnds(run, 255, "^C\r\n", signal ? "SIGINT" : "ctrl+Pause");
    }
}

TEST_P(Behaviour, AServerThatGoesAwayEndsTheRunWithOneAndItsNote) {
    DemoRun run;
    LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForInputWait(run, Ms(5000))) << "no key wait";
    server->Lose();
    ExpectEnds(run, 1, "", "the server gone");
    const std::string notes = ReadFile(run.stderrPath);
    const std::string last = notes.substr(notes.rfind('\n', notes.size() - 2) + 1);
    EXPECT_EQ(last.rfind("fontdemo: display " + std::string(GetParam().notes) + ": ", 0), 0u)
        << "the last note does not say why the display ended:\n"
        << notes;
}

TEST_P(Behaviour, AnAreaSmallerThanTheScreenIsSaidSoWithHowItIsCut) {
    StartServer(600, 400);
    ASSERT_FALSE(HasFatalFailure());
    DemoRun run;
    LaunchAndWaitForScreen(run);
    ASSERT_FALSE(HasFatalFailure());
    const std::string note = "fontdemo: display " + std::string(GetParam().notes) +
                             ": 600 x 400 is smaller than 640 x 480: the picture at 1x, "
                             "centred, cut 20 left, 20 right, 40 top, 40 bottom\n";
    const bool said = WaitUntil(
        [&] { return ReadFile(run.stderrPath).find(note) != std::string::npos; }, Ms(5000));
    EXPECT_TRUE(said) << "no note on the cut:\n" << ReadFile(run.stderrPath);
    const std::string notes = ReadFile(run.stderrPath);
    EXPECT_EQ(notes.find(note), notes.rfind(note)) << "said more than once:\n" << notes;
    ASSERT_TRUE(server->Key("a"));
    ExpectEnds(run, 0, "", "a");
}

INSTANTIATE_TEST_SUITE_P(Displays, Behaviour, ::testing::ValuesIn(Displays),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// KDE's compositor for the desktop tests: `kwin_wayland --virtual` in a session of its own
// (its user and folder, a D-Bus session bus), run from a plain copy of the packaged binary,
// whose file capability (cap_sys_resource) a test machine may refuse to grant. Its outputs
// all have one mode and one scale: KWin's virtual backend takes them in logical pixels, so
// the mode in device pixels divided by the scale must be whole. Pictures come through its
// ScreenShot2 D-Bus API (tests/desktops/kwin_screenshot.py), keys through its fake-input
// protocol (the tests' kwin_fake_keys client), both with KWin's permission checks off in
// its environment; a window is moved to another output by a KWin script over its Scripting
// D-Bus API. A live change of scale is not offered: KWin's virtual backend takes
// its scale at start-up only (a change would go through KDE's output management, which
// the tests do not drive).
#include "harness/answers.h"
#include "harness/desktop.h"
#include "harness/evdevkeys.h"
#include "harness/session.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace harness {

namespace {

constexpr const char* Socket = "wayland-0";

// The logical size KWin's virtual backend takes for `device` pixels at `scale`, or 0 when
// it is not whole.
int Logical(int device, double scale) {
    const double logical = device / scale;
    return logical == std::floor(logical) ? static_cast<int>(logical) : 0;
}

struct Kwin final : Desktop {
    Session session; // first: ended last, after every process below
    std::vector<DesktopOutput> outputs;
    std::string screenshot, keys; // the helpers in the session's folder
    std::vector<std::string> env;
    Process bus, compositor;

    ~Kwin() override {
        compositor.Stop();
        bus.Stop();
    }

    LaunchOptions Launch() const override {
        return DemoInSession(
            session, {"WAYLAND_DISPLAY=" + std::string(Socket), SessionBusAddress(session)});
    }

    // Runs a helper as the session's user; its standard output, or nullopt on failure.
    std::optional<std::string> Run(const std::vector<std::string>& args) const {
        std::vector<std::string> extra = env;
        extra.push_back("WAYLAND_DISPLAY=" + std::string(Socket));
        Ran ran = RunToEnd(args, AsSession(session, extra), Ms(30000));
        if (!ran.status || *ran.status != 0) return std::nullopt;
        return ran.out;
    }

    std::optional<Image> Grab(int output) override {
        if (output < 0 || output >= static_cast<int>(outputs.size())) return std::nullopt;
        const std::optional<std::string> ppm =
            Run({screenshot, "Virtual-" + std::to_string(output)});
        return ppm ? ParsePpm(*ppm) : std::nullopt;
    }

    bool Key(const std::string& key) override {
        const std::optional<std::vector<int>> codes = EvdevKeys(key);
        if (!codes) return false;
        std::vector<std::string> args = {keys};
        for (const std::string& step : PressAndRelease(*codes))
            args.push_back(step);
        return Run(args).has_value();
    }

    // Sends the window of `pid` to `output` through a KWin script, loaded, run and
    // unloaded over KWin's Scripting D-Bus API, and the pointer after it, as a person who
    // moves a window goes on there: KWin opens new windows on the output with the pointer.
    bool MoveTo(pid_t pid, int output) override {
        if (output < 0 || output >= static_cast<int>(outputs.size())) return false;
        const std::string script = SessionFile(session, "move.js");
        {
            std::ofstream out(script);
            out << "for (const c of workspace.clientList())\n    if (c.pid == " << pid
                << ") workspace.sendClientToScreen(c, " << output << ");\n";
        }
        const std::vector<std::string> gdbus = {"gdbus",  "call",         "--session",
                                                "--dest", "org.kde.KWin", "--object-path"};
        auto call = [&](const std::string& path, const std::vector<std::string>& method) {
            std::vector<std::string> args = gdbus;
            args.push_back(path);
            args.push_back("--method");
            args.insert(args.end(), method.begin(), method.end());
            return Run(args);
        };
        // The answer is "(N,)": the script's number, under which KWin 5.27 serves it at "/N".
        const std::optional<std::string> loaded =
            call("/Scripting", {"org.kde.kwin.Scripting.loadScript", script, "fontdemo-move"});
        const bool ran =
            loaded && loaded->size() > 1 && (*loaded)[0] == '(' &&
            call("/" + std::to_string(std::atoi(loaded->c_str() + 1)), {"org.kde.kwin.Script.run"});
        call("/Scripting", {"org.kde.kwin.Scripting.unloadScript", "fontdemo-move"});
        // The outputs stand side by side from left to right in logical pixels.
        const DesktopOutput& o = outputs[static_cast<std::size_t>(output)];
        const int width = Logical(o.width, o.scale), height = Logical(o.height, o.scale);
        return ran && Run({keys, "pointer:" + std::to_string(output * width + width / 2) + "," +
                                     std::to_string(height / 2)});
    }

    void Kill() override {
        if (compositor.Pid() > 0) ::kill(compositor.Pid(), SIGKILL);
    }

    std::string Log() const override {
        std::string text = ReadFile(session.dir + "/kwin.log");
        return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
    }
};

} // namespace

std::unique_ptr<Desktop> StartKwinDesktop(const std::vector<DesktopOutput>& outputs,
                                          std::string& why) {
    if (outputs.empty()) {
        why = "KWin needs at least one output";
        return nullptr;
    }
    const DesktopOutput& first = outputs.front();
    for (const DesktopOutput& o : outputs) {
        if (o.width != first.width || o.height != first.height || o.scale != first.scale) {
            why = "KWin's virtual outputs all have one mode and one scale";
            return nullptr;
        }
    }
    const int width = Logical(first.width, first.scale);
    const int height = Logical(first.height, first.scale);
    if (width == 0 || height == 0) {
        why = "KWin's virtual output takes a whole logical size, which " +
              std::to_string(first.width) + " x " + std::to_string(first.height) + " at scale " +
              std::to_string(first.scale) + " is not";
        return nullptr;
    }
    auto k = std::make_unique<Kwin>();
    k->outputs = outputs;
    if (StartSession(k->session, "kwin", why) != SessionStart::Started) return nullptr;
    const std::string dir = k->session.dir;
    const std::string binary = FindProgram({"kwin_wayland"}, PathFolders());
    const std::string kwin =
        binary.empty() ? "" : CopyIntoSession(k->session, binary, "kwin_wayland");
    k->screenshot = CopyIntoSession(k->session, DESKTOP_HELPERS_DIR "/kwin_screenshot.py",
                                    "kwin_screenshot.py");
    k->keys = CopyIntoSession(k->session, KWIN_FAKE_KEYS_PATH, "kwin_fake_keys");
    if (kwin.empty() || k->screenshot.empty() || k->keys.empty()) {
        why = binary.empty() ? "no kwin_wayland (scripts/setup test installs kwin-wayland)"
                             : "cannot copy KWin and the helpers into the session's folder";
        return nullptr;
    }
    std::error_code error;
    std::filesystem::create_directories(dir + "/config", error);
    if (k->session.account) [[maybe_unused]]
        int ignored =
            chown((dir + "/config").c_str(), k->session.account->uid, k->session.account->gid);
    k->env = {"XDG_CONFIG_HOME=" + dir + "/config", SessionBusAddress(k->session),
              "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1"};
    const int log = OpenSessionLog(k->session, "kwin.log", why);
    if (log < 0) return nullptr;
    const bool busUp = StartSessionBus(k->session, k->env, log, k->bus);
    const SpawnOptions options = AsSession(k->session, k->env, log);
    if (busUp) {
        std::ostringstream scale;
        scale << first.scale;
        k->compositor = Spawn({kwin, "--virtual", "--socket", Socket, "--width",
                               std::to_string(width), "--height", std::to_string(height), "--scale",
                               scale.str(), "--output-count", std::to_string(outputs.size())},
                              options);
    }
    close(log);
    if (!busUp) {
        why = "no D-Bus session bus for KWin\n" + k->Log();
        return nullptr;
    }
    // Up once it answers: its socket a registry round trip with the globals a window needs,
    // a client of the fake input done (KWin lists that global to such clients only), and a
    // screenshot of every output through ScreenShot2 (which needs its bus name owned) at its size
    // in device pixels.
    Kwin& up = *k;
    std::string waiting;
    const bool ready = WaitUntil(
        [&] {
            if (up.compositor.Wait(Ms(0))) return true;
            if (!WaylandAnswers(dir + "/" + Socket,
                                {"wl_compositor", "wl_shm", "xdg_wm_base", "wl_seat", "wl_output"},
                                Ms(10000), waiting))
                return false;
            waiting = "a client of its fake input";
            if (!up.Run({up.keys})) return false;
            waiting = "a screenshot of every output at its size";
            for (int i = 0; i < static_cast<int>(outputs.size()); ++i) {
                const std::optional<Image> image = up.Grab(i);
                if (!image || image->width != first.width || image->height != first.height)
                    return false;
            }
            return true;
        },
        StartLimit);
    const std::optional<int> ended = up.compositor.Wait(Ms(0));
    if (!ready || ended) {
        why = StartReport("KWin", ended, options, ReadFile(dir + "/kwin.log"));
        if (!ended) why += "\nit was waited for until: " + waiting;
        return nullptr;
    }
    return k;
}

} // namespace harness

// GNOME's compositor for the desktop tests: `mutter --headless --wayland --no-x11` with one
// virtual monitor per output, in a session of its own (its user and folder, a D-Bus session
// bus, PipeWire and WirePlumber). Scales are set over its DisplayConfig API, pictures come
// through its ScreenCast API and PipeWire, keys through its RemoteDesktop API (one keyboard
// that stays on the seat, as a person's, so that the demo finds it from the start), all by
// the helper tests/desktops/mutter_session.py run as the session's user. A fractional scale
// turns on GNOME's fractional setting (`scale-monitor-framebuffer`) through a GSettings
// keyfile in the session's own configuration folder. Nothing of the user's own desktop or
// settings is read or written.
#include "harness/answers.h"
#include "harness/desktop.h"
#include "harness/evdevkeys.h"
#include "harness/session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace harness {

namespace {

constexpr const char* Socket = "wayland-0";

struct Mutter final : Desktop {
    Session session; // first: ended last, after every process below
    std::vector<DesktopOutput> outputs;
    std::string helper; // mutter_session.py in the session's folder
    std::vector<std::string> env;
    Process bus, pipewire, wireplumber, compositor;
    Process keyboard;     // the helper serving the seat's keyboard
    int keyCommands = -1; // its steps go here, a line a key
    int keyAnswers = -1;  // and its "ready", "done" or "failed: ..." come back here

    ~Mutter() override {
        if (keyCommands >= 0) close(keyCommands);
        if (keyAnswers >= 0) close(keyAnswers);
        keyboard.Stop();
        compositor.Stop();
        wireplumber.Stop();
        pipewire.Stop();
        bus.Stop();
    }

    LaunchOptions Launch() const override {
        return DemoInSession(
            session, {"WAYLAND_DISPLAY=" + std::string(Socket), SessionBusAddress(session)});
    }

    // Runs the helper with `args` as the session's user; its output, or nullopt on failure.
    std::optional<std::string> Helper(const std::vector<std::string>& args,
                                      Ms timeout = Ms(30000)) const {
        std::vector<std::string> command = {helper};
        command.insert(command.end(), args.begin(), args.end());
        Ran ran = RunToEnd(command, AsSession(session, env), timeout);
        if (!ran.status || *ran.status != 0) return std::nullopt;
        return ran.out;
    }

    // Mutter's monitors as the helper's `state` lists them: connector, mode, x, y, scale.
    struct Monitor {
        std::string connector, mode;
        int x = 0, y = 0;
        double scale = 0;
    };
    std::vector<Monitor> Monitors() const {
        std::vector<Monitor> monitors;
        const std::optional<std::string> out = Helper({"state"}, Ms(10000));
        if (!out) return monitors;
        std::istringstream lines(*out);
        Monitor m;
        while (lines >> m.connector >> m.mode >> m.x >> m.y >> m.scale)
            monitors.push_back(m);
        return monitors;
    }

    static std::string Connector(int output) { return "Meta-" + std::to_string(output); }

    // True once every output is there at its size and, for `output` (all when -1), its
    // scale.
    bool AtScales(int output = -1) const {
        const std::vector<Monitor> monitors = Monitors();
        if (monitors.size() != outputs.size()) return false;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const auto& o = outputs[i];
            const auto m = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) {
                return m.connector == Connector(static_cast<int>(i));
            });
            if (m == monitors.end() ||
                m->mode != std::to_string(o.width) + "x" + std::to_string(o.height))
                return false;
            if ((output < 0 || output == static_cast<int>(i)) &&
                std::abs(m->scale - o.scale) > 0.01)
                return false;
        }
        return true;
    }

    std::optional<Image> Grab(int output) override {
        const std::string file = SessionFile(session, "grab.ppm");
        const bool done = Helper({"grab", Connector(output), file}).has_value();
        std::optional<Image> image = done ? ParsePpm(ReadFile(file)) : std::nullopt;
        std::filesystem::remove(file);
        return image;
    }

    // The keyboard helper's next line, at most `timeout`; "" when none came.
    std::string Answer(Ms timeout) {
        std::string line;
        const auto end = Clock::now() + timeout;
        pollfd p{keyAnswers, POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, MsUntil(end)) > 0 && read(keyAnswers, &c, 1) == 1 && c != '\n')
            line += c;
        return c == '\n' ? line : "";
    }

    // Starts the keyboard helper and waits until its keyboard is on the seat.
    bool StartKeyboard(int log) {
        int commands[2], answers[2];
        if (!TwoPipes(commands, answers)) return false;
        SpawnOptions options = AsSession(session, env, log);
        options.stdoutFd = answers[1];
        options.keepFd = commands[0];
        keyboard = Spawn({helper, "serve", std::to_string(commands[0])}, options);
        close(commands[0]);
        close(answers[1]);
        keyCommands = commands[1];
        keyAnswers = answers[0];
        return Answer(StartLimit) == "ready";
    }

    bool Key(const std::string& key) override {
        const std::optional<std::vector<int>> codes = EvdevKeys(key);
        if (!codes || keyCommands < 0) return false;
        std::string line;
        for (const std::string& step : PressAndRelease(*codes))
            line += step + " ";
        line.back() = '\n';
        return write(keyCommands, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               Answer(Ms(10000)) == "done";
    }

    void Kill() override {
        if (compositor.Pid() > 0) ::kill(compositor.Pid(), SIGKILL);
    }

    bool SetScale(int output, double scale) override {
        if (output < 0 || output >= static_cast<int>(outputs.size())) return false;
        const double old = outputs[static_cast<std::size_t>(output)].scale;
        outputs[static_cast<std::size_t>(output)].scale = scale;
        const bool applied =
            Helper({"scale", Connector(output), std::to_string(scale)}).has_value() &&
            WaitUntil([&] { return AtScales(output); }, Ms(10000));
        if (!applied) outputs[static_cast<std::size_t>(output)].scale = old;
        return applied;
    }

    std::string Log() const override {
        std::string text = ReadFile(session.dir + "/mutter.log");
        return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
    }
};

bool Whole(double scale) { return scale == std::floor(scale); }

// The GSettings keyfile of the session: GNOME's fractional setting when a scale needs it.
bool WriteSettings(const Mutter& m, bool fractional) {
    const std::string config = m.session.dir + "/config";
    const std::string settings = config + "/glib-2.0/settings";
    // WirePlumber without its Bluetooth monitor: the session has no Bluetooth, and the
    // monitor's logind module ends WirePlumber where systemd-logind has never run (no
    // /run/systemd/seats: a container, a chroot).
    const std::string wireplumber = config + "/wireplumber/bluetooth.lua.d";
    std::error_code error;
    std::filesystem::create_directories(settings, error);
    std::filesystem::create_directories(wireplumber, error);
    {
        std::ofstream out(settings + "/keyfile");
        out << "[org/gnome/mutter]\nexperimental-features=["
            << (fractional ? "'scale-monitor-framebuffer'" : "") << "]\n";
        if (!out) return false;
    }
    {
        std::ofstream out(wireplumber + "/80-no-bluetooth.lua");
        out << "bluez_monitor.enabled = false\n";
        if (!out) return false;
    }
    if (m.session.account) {
        for (const auto& p :
             {config, config + "/glib-2.0", settings, settings + "/keyfile",
              config + "/wireplumber", wireplumber, wireplumber + "/80-no-bluetooth.lua"})
            if (chown(p.c_str(), m.session.account->uid, m.session.account->gid) != 0) return false;
    }
    return !error;
}

} // namespace

std::unique_ptr<Desktop> StartMutterDesktop(const std::vector<DesktopOutput>& outputs,
                                            std::string& why) {
    auto m = std::make_unique<Mutter>();
    m->outputs = outputs;
    if (outputs.empty()) {
        why = "mutter needs at least one output";
        return nullptr;
    }
    if (StartSession(m->session, "mutter", why) != SessionStart::Started) return nullptr;
    m->helper =
        CopyIntoSession(m->session, DESKTOP_HELPERS_DIR "/mutter_session.py", "mutter_session.py");
    bool fractional = false;
    for (const DesktopOutput& o : outputs)
        fractional = fractional || !Whole(o.scale);
    if (m->helper.empty() || !WriteSettings(*m, fractional)) {
        why = "cannot write the session's files";
        return nullptr;
    }
    const std::string dir = m->session.dir;
    m->env = {"XDG_CONFIG_HOME=" + dir + "/config",
              "GSETTINGS_BACKEND=keyfile",
              SessionBusAddress(m->session),
              "PIPEWIRE_RUNTIME_DIR=" + dir,
              "NO_AT_BRIDGE=1",
              "GDK_BACKEND=wayland"};
    const std::string logPath = m->session.dir + "/mutter.log";
    const int log = OpenSessionLog(m->session, "mutter.log", why);
    if (log < 0) return nullptr;
    const bool busUp = StartSessionBus(m->session, m->env, log, m->bus);
    const SpawnOptions options = AsSession(m->session, m->env, log);
    if (busUp) {
        // WirePlumber and mutter connect to PipeWire at their start (mutter's ScreenCast
        // is off for good when it cannot): after PipeWire takes connections.
        m->pipewire = Spawn({"pipewire"}, options);
        WaitUntil([&] { return Listens(dir + "/pipewire-0") || m->pipewire.Wait(Ms(0)); },
                  StartLimit);
        m->wireplumber = Spawn({"wireplumber"}, options);
        std::vector<std::string> args = {"mutter",   "--headless",        "--wayland",
                                         "--no-x11", "--wayland-display", Socket};
        for (const DesktopOutput& o : outputs) {
            args.push_back("--virtual-monitor");
            args.push_back(std::to_string(o.width) + "x" + std::to_string(o.height));
        }
        m->compositor = Spawn(args, options);
    }
    close(log);
    if (!busUp) {
        why = "no D-Bus session bus for mutter\n" + m->Log();
        return nullptr;
    }
    Mutter& up = *m;
    // A failed start told in full: how mutter ended (or what it was waited for until), its
    // user, environment and whole log (the bus's, PipeWire's and WirePlumber's with it).
    std::string waiting;
    auto failed = [&] {
        why = StartReport("mutter", up.compositor.Wait(Ms(0)), options, ReadFile(logPath));
        if (!up.compositor.Wait(Ms(0))) why += "\nit was waited for until: " + waiting;
        for (auto [name, process] :
             {std::pair{"PipeWire", &up.pipewire}, std::pair{"WirePlumber", &up.wireplumber}})
            if (const std::optional<int> status = process->Wait(Ms(0)))
                why += std::string("\n") + name + " ended: " + Describe(*status);
        return nullptr;
    };
    // Up once it answers: its socket a registry round trip with the globals a window needs,
    // its APIs' bus names owned, and every monitor listed at its mode; then each scale is
    // set, and a picture of every output comes through the ScreenCast API and PipeWire.
    std::vector<DesktopOutput> wanted = outputs;
    for (DesktopOutput& o : up.outputs)
        o.scale = 1;
    const bool listed = WaitUntil(
        [&] {
            if (up.compositor.Wait(Ms(0))) return true;
            if (!WaylandAnswers(dir + "/" + Socket,
                                {"wl_compositor", "wl_shm", "xdg_wm_base", "wl_seat", "wl_output"},
                                Ms(10000), waiting))
                return false;
            waiting = "its bus names owned";
            if (!up.Helper({"owned"}, Ms(20000))) return false;
            waiting = "DisplayConfig listing every monitor";
            return up.AtScales();
        },
        StartLimit);
    if (!listed || up.compositor.Wait(Ms(0))) return failed();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i].scale == 1) continue;
        if (!up.SetScale(static_cast<int>(i), wanted[i].scale)) {
            why = "mutter does not take scale " + std::to_string(wanted[i].scale) + " on " +
                  Mutter::Connector(static_cast<int>(i)) + "\n" + up.Log();
            return nullptr;
        }
    }
    waiting = "a picture of every output through ScreenCast and PipeWire";
    const bool pictured = WaitUntil(
        [&] {
            if (up.compositor.Wait(Ms(0)) || up.pipewire.Wait(Ms(0)) || up.wireplumber.Wait(Ms(0)))
                return true;
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                const std::optional<Image> image = up.Grab(static_cast<int>(i));
                if (!image || image->width != outputs[i].width ||
                    image->height != outputs[i].height)
                    return false;
            }
            return true;
        },
        StartLimit);
    if (!pictured || up.compositor.Wait(Ms(0)) || up.pipewire.Wait(Ms(0)) ||
        up.wireplumber.Wait(Ms(0)))
        return failed();
    const int keyLog = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool keyboard = keyLog >= 0 && up.StartKeyboard(keyLog);
    if (keyLog >= 0) close(keyLog);
    if (!keyboard) {
        why = "no keyboard through mutter's RemoteDesktop API\n" + up.Log();
        return nullptr;
    }
    return m;
}

} // namespace harness

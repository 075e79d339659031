#include "harness/compositor.h"

#include "harness/answers.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace harness {

namespace {

using Json = nlohmann::json;

// Sway's answer to `swaymsg -t type`; a discarded value when it gives none or no JSON.
Json Ask(const Sway& sway, const std::string& type) {
    Ran ran = RunInSession(sway, {"swaymsg", "-r", "-t", type});
    if (!ran.status || *ran.status != 0) return Json(Json::value_t::discarded);
    return Json::parse(ran.out, nullptr, false);
}

// The member `key` of an object when it is a string, else empty.
std::string TextOf(const Json& object, const char* key) {
    auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// The member `key` of an object when it is a number, else `otherwise`.
double NumberOf(const Json& object, const char* key, double otherwise) {
    auto member = object.find(key);
    return member != object.end() && member->is_number() ? member->get<double>() : otherwise;
}

// Calls `visit` for every object in `value`, itself included, parents before children.
template <typename Visit>
void ForEachObject(const Json& value, Visit visit) {
    if (value.is_object()) visit(value);
    if (value.is_object() || value.is_array())
        for (const Json& member : value)
            ForEachObject(member, visit);
}

// Options for a client program of the session: its user, sway's sockets, `extraEnv` added.
SpawnOptions SessionOptions(const Sway& sway, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {"SWAYSOCK=" + sway.ipc};
    if (!sway.socket.empty()) env.push_back("WAYLAND_DISPLAY=" + sway.socket);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return AsSession(sway.session, env);
}

// How many keyboards the seat has; -1 when sway does not say.
int Keyboards(const Sway& sway) {
    const Json inputs = Ask(sway, "get_inputs");
    if (!inputs.is_array()) return -1;
    int keyboards = 0;
    for (const Json& input : inputs)
        keyboards += input.is_object() && TextOf(input, "type") == "keyboard";
    return keyboards;
}

// The name sway gives the headless output `index`.
std::string OutputName(int index) { return "HEADLESS-" + std::to_string(index + 1); }

// True when sway answers on its socket and every output is active at its configured scale.
bool OutputReady(const Sway& sway) {
    const Json outputs = Ask(sway, "get_outputs");
    if (!outputs.is_array()) return false;
    std::size_t ready = 0;
    for (std::size_t i = 0; i < sway.outputs.size(); ++i) {
        for (const Json& o : outputs) {
            if (!o.is_object() || TextOf(o, "name") != OutputName(static_cast<int>(i))) continue;
            auto active = o.find("active");
            if (active != o.end() && active->is_boolean() && active->get<bool>() &&
                NumberOf(o, "scale", 0) == sway.outputs[i].scale)
                ++ready;
        }
    }
    return ready == sway.outputs.size();
}

// The sockets that sway has made in its folder.
void FindSockets(Sway& sway) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sway.session.dir, error)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_socket(error)) continue;
        if (name.rfind("wayland-", 0) == 0) sway.socket = name;
        if (name.rfind("sway-ipc.", 0) == 0) sway.ipc = entry.path().string();
    }
}

} // namespace

namespace {

// An X server that runs as a user who may not write the system's keymap folder compiles its
// keymap into /tmp/server-N.xkm for display :N and leaves it there. The sticky /tmp keeps
// another user's Xwayland on the same display number from replacing it, and that Xwayland
// then fails. So a session removes its own, and, before it starts, any left by a server
// that no longer runs (no lock file for its display).
void RemoveKeymapOf(const std::string& display) {
    if (display.size() > 1 && display[0] == ':')
        std::filesystem::remove("/tmp/server-" + display.substr(1) + ".xkm");
}

void RemoveStaleKeymaps() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("server-", 0) != 0 || name.size() < 12 ||
            name.compare(name.size() - 4, 4, ".xkm") != 0)
            continue;
        const std::string number = name.substr(7, name.size() - 11);
        std::error_code ignored;
        if (!std::filesystem::exists("/tmp/.X" + number + "-lock", ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
}

} // namespace

namespace {

// Writes the session's configuration (the output; Xwayland or not) and starts sway on it,
// its log in the session's folder.
bool SpawnSway(Sway& sway, bool xwayland, std::string& why) {
    const std::string config = sway.session.dir + "/config";
    {
        std::ofstream out(config);
        // Side by side in logical pixels, at the top.
        double x = 0;
        for (std::size_t i = 0; i < sway.outputs.size(); ++i) {
            const DesktopOutput& o = sway.outputs[i];
            out << "output " << OutputName(static_cast<int>(i)) << " resolution " << o.width << "x"
                << o.height << " position " << static_cast<int>(x) << " 0 scale " << o.scale
                << "\n";
            x += o.width / o.scale;
        }
        if (xwayland)
            out << "xwayland enable\nexec printenv DISPLAY > \"$XDG_RUNTIME_DIR/display\"\n";
        else
            out << "xwayland disable\n";
    }
    const std::string logPath = sway.session.dir + "/sway.log";
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        why = std::string("cannot write sway's log: ") + std::strerror(errno);
        return false;
    }
    if (sway.session.account) {
        [[maybe_unused]] int a =
            chown(config.c_str(), sway.session.account->uid, sway.session.account->gid);
        [[maybe_unused]] int b = fchown(log, sway.session.account->uid, sway.session.account->gid);
    }
    sway.started = AsSession(sway.session,
                             {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                              "WLR_HEADLESS_OUTPUTS=" + std::to_string(sway.outputs.size())},
                             log);
    sway.compositor = Spawn({"sway", "-c", config}, sway.started);
    close(log);
    return true;
}

// The globals of sway's socket that the tests use: a window, its buffers and outputs, the
// seat, wtype's virtual keyboard and grim's screen copy.
const std::vector<std::string> SwayGlobals = {"wl_compositor",
                                              "wl_shm",
                                              "xdg_wm_base",
                                              "wl_seat",
                                              "wl_output",
                                              "zwp_virtual_keyboard_manager_v1",
                                              "zwlr_screencopy_manager_v1"};

// Waits until sway answers: its Wayland socket a registry round trip with the globals the
// tests use, Xwayland (when asked for) its display, and its IPC `get_outputs` with every
// configured output active at its scale; then adds the first virtual keyboard.
bool AwaitSway(Sway& sway, bool xwayland, std::string& why) {
    const std::string displayFile = sway.session.dir + "/display";
    std::string waiting = "its sockets";
    const bool up = WaitUntil(
        [&] {
            if (sway.compositor.Wait(Ms(0))) return true;
            FindSockets(sway);
            if (sway.socket.empty() || sway.ipc.empty()) return false;
            if (!WaylandAnswers(sway.session.dir + "/" + sway.socket, SwayGlobals, Ms(10000),
                                waiting))
                return false;
            if (xwayland) {
                waiting = "Xwayland's display";
                std::ifstream in(displayFile);
                std::string line;
                if (!std::getline(in, line) || in.eof() || line.empty()) return false;
                sway.xDisplay = line;
            }
            waiting = "get_outputs with every output active at its scale";
            return OutputReady(sway);
        },
        StartLimit);
    const std::optional<int> ended = sway.compositor.Wait(Ms(0));
    if (ended || !up) {
        why = StartReport("sway", ended, sway.started, ReadFile(sway.session.dir + "/sway.log"));
        if (!ended) why += "\nit was waited for until: " + waiting;
        return false;
    }
    if (!NewKeyboard(sway)) {
        why = "no virtual keyboard\n" + SwayLog(sway);
        return false;
    }
    return true;
}

} // namespace

SwayStart StartSway(Sway& sway, const SwayOutput& output, bool xwayland, std::string& why) {
    return StartSway(sway, {{output.width, output.height, static_cast<double>(output.scale)}},
                     xwayland, why);
}

SwayStart StartSway(Sway& sway, const std::vector<DesktopOutput>& outputs, bool xwayland,
                    std::string& why) {
    sway.outputs = outputs;
    sway.output = {outputs.at(0).width, outputs.at(0).height,
                   static_cast<int>(outputs.at(0).scale)};
    if (xwayland && geteuid() == 0) RemoveStaleKeymaps();
    const SwayStart session = StartSession(sway.session, "sway", why);
    if (session != SwayStart::Started) return session;
    if (!SpawnSway(sway, xwayland, why) || !AwaitSway(sway, xwayland, why))
        return SwayStart::Failed;
    return SwayStart::Started;
}

void StopSway(Sway& sway) {
    sway.keyboard.Stop();
    sway.compositor.Stop();
    if (geteuid() == 0) RemoveKeymapOf(sway.xDisplay);
    EndSession(sway.session);
}

Sway::~Sway() { StopSway(*this); }

std::string SwayLog(const Sway& sway) {
    std::string text = ReadFile(sway.session.dir + "/sway.log");
    return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
}

bool NewKeyboard(Sway& sway) {
    sway.keyboard.Stop();
    if (!WaitUntil([&] { return Keyboards(sway) == 0; }, StartLimit)) return false;
    sway.keyboard = Spawn({"wtype", "-s", "600000", "-k", "F24"}, SessionOptions(sway));
    return WaitUntil([&] { return Keyboards(sway) == 1; }, StartLimit);
}

LaunchOptions OnSway(const Sway& sway) {
    LaunchOptions options = DemoInSession(sway.session, {"WAYLAND_DISPLAY=" + sway.socket});
    options.display = sway.xDisplay;
    return options;
}

Ran RunInSession(const Sway& sway, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv, Ms timeout) {
    return RunToEnd(args, SessionOptions(sway, extraEnv), timeout);
}

std::optional<Image> GrabOutput(const Sway& sway, int index) {
    Ran ran = RunInSession(sway, {"grim", "-t", "ppm", "-o", OutputName(index), "-"});
    if (!ran.status || *ran.status != 0) return std::nullopt;
    return ParsePpm(ran.out);
}

std::vector<std::uint8_t> GrabScreen(const Sway& sway) {
    Ran ran = RunInSession(sway, {"grim", "-t", "ppm", "-"});
    if (!ran.status || *ran.status != 0) return {};
    std::optional<Image> image = ParsePpm(ran.out);
    if (!image || image->width != sway.output.width || image->height != sway.output.height)
        return {};
    return std::move(image->rgb);
}

std::vector<SwayView> Views(const Sway& sway) {
    std::vector<SwayView> views;
    // Every node of the tree that has a shell is a window, however deep it sits.
    ForEachObject(Ask(sway, "get_tree"), [&](const Json& node) {
        if (TextOf(node, "shell").empty()) return;
        views.push_back({static_cast<long>(NumberOf(node, "pid", 0)), TextOf(node, "shell"),
                         TextOf(node, "name"), NumberOf(node, "fullscreen_mode", 0) == 1});
    });
    return views;
}

bool Type(const Sway& sway, const std::vector<std::string>& wtypeArgs) {
    std::vector<std::string> args = {"wtype"};
    args.insert(args.end(), wtypeArgs.begin(), wtypeArgs.end());
    Ran ran = RunInSession(sway, args);
    return ran.status && *ran.status == 0;
}

bool CloseWindowsOf(const Sway& sway, pid_t pid) {
    Ran ran = RunInSession(sway, {"swaymsg", "[pid=" + std::to_string(pid) + "]", "kill"});
    return ran.status && *ran.status == 0;
}

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

bool WaitForDrawnWindow(const Sway& sway, DemoRun& run,
                        const std::function<bool(const std::vector<std::uint8_t>&)>& drawn,
                        Ms timeout) {
    const bool done = WaitUntil(
        [&] { return !run.Running() || (!Views(sway).empty() && drawn(GrabScreen(sway))); },
        timeout);
    return done && run.Running();
}

} // namespace harness

namespace harness {

std::vector<std::string> WtypeArgs(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t plus; (plus = key.find('+', from)) != std::string::npos; from = plus + 1)
        parts.push_back(key.substr(from, plus - from));
    std::vector<std::string> args;
    for (const std::string& modifier : parts)
        args.insert(args.end(), {"-M", modifier});
    args.insert(args.end(), {"-k", key.substr(from)});
    for (auto m = parts.rbegin(); m != parts.rend(); ++m)
        args.insert(args.end(), {"-m", *m});
    return args;
}

namespace {

// Sway behind the desktop interface.
struct SwayDesktop final : Desktop {
    Sway sway;

    LaunchOptions Launch() const override { return OnSway(sway); }
    bool BeforeLaunch() override { return NewKeyboard(sway); }
    std::optional<Image> Grab(int output) override { return GrabOutput(sway, output); }
    bool Key(const std::string& key) override { return Type(sway, WtypeArgs(key)); }
    void Kill() override {
        if (sway.compositor.Pid() > 0) kill(sway.compositor.Pid(), SIGKILL);
    }
    bool SetScale(int output, double scale) override {
        std::ostringstream value;
        value << scale;
        Ran ran =
            RunInSession(sway, {"swaymsg", "output", OutputName(output), "scale", value.str()});
        return ran.status && *ran.status == 0;
    }
    bool MoveTo(pid_t pid, int output) override {
        // Focused there too, as a person moving a window takes it along.
        const std::string window = "[pid=" + std::to_string(pid) + "] ";
        Ran ran = RunInSession(sway, {"swaymsg", window + "move container to output " +
                                                     OutputName(output) + "; " + window + "focus"});
        return ran.status && *ran.status == 0;
    }
    std::string Log() const override { return SwayLog(sway); }
};

} // namespace

std::unique_ptr<Desktop> StartSwayDesktop(const std::vector<DesktopOutput>& outputs,
                                          std::string& why) {
    auto desktop = std::make_unique<SwayDesktop>();
    if (StartSway(desktop->sway, outputs, false, why) != SwayStart::Started) return nullptr;
    return desktop;
}

} // namespace harness

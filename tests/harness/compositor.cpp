#include "harness/compositor.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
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

SpawnOptions SessionOptions(const Sway& sway, const std::vector<std::string>& extraEnv = {}) {
    SpawnOptions options;
    options.account = sway.account;
    options.env = {"XDG_RUNTIME_DIR=" + sway.dir, "HOME=" + sway.dir, "SWAYSOCK=" + sway.ipc};
    if (!sway.socket.empty()) options.env.push_back("WAYLAND_DISPLAY=" + sway.socket);
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    return options;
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

// How many processes (zombies included, until reaped) run with `uid` as their real or
// effective user.
int ProcessesOf(uid_t uid) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Uid:", 0) != 0) continue;
            unsigned long real = 0, effective = 0;
            if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2)
                count += real == uid || effective == uid;
            break;
        }
    }
    return count;
}

// Starts the session's watcher: a process outside the test's process tree (so that
// whatever ends the tree does not end it too) that waits until the test process closes
// `watchFd`, or dies, then ends every process of the session's user, removes the folder
// and the user, and ends, closing `watcherFd`. The test sends the user's id through
// `watchFd` once the user exists: only a user made here is ever removed.
bool StartWatcher(Sway& sway) {
    int watch[2], done[2];
    if (pipe2(watch, O_CLOEXEC) != 0) return false;
    if (pipe2(done, O_CLOEXEC) != 0) {
        close(watch[0]);
        close(watch[1]);
        return false;
    }
    std::string userdel = AdminTool("userdel");
    std::vector<std::string> userdelArgs = {userdel, sway.user};
    std::vector<char*> userdelArgv = Pointers(userdelArgs);
    const std::string dir = sway.dir;
    pid_t first = fork();
    if (first == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(watch[0], 3);
        dup2(done[1], 4);
        close_range(5, ~0U, 0);
        std::string received;
        char buffer[64];
        for (;;) {
            ssize_t n = read(3, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        const long uid = received.empty() ? 0 : std::atol(received.c_str());
        for (int i = 0; uid > 0 && i < 1000 && ProcessesOf(static_cast<uid_t>(uid)) > 0; ++i) {
            pid_t killer = fork();
            if (killer == 0) {
                // As the user itself, a signal to -1 reaches exactly the user's processes.
                if (setuid(static_cast<uid_t>(uid)) == 0) kill(-1, SIGKILL);
                _exit(0);
            }
            waitpid(killer, nullptr, 0);
            usleep(5'000);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        if (uid > 0) {
            pid_t remover = fork();
            if (remover == 0) {
                execv(userdelArgv[0], userdelArgv.data());
                _exit(127);
            }
            waitpid(remover, nullptr, 0);
        }
        _exit(0);
    }
    waitpid(first, nullptr, 0);
    close(watch[0]);
    close(done[1]);
    sway.watchFd = watch[1];
    sway.watcherFd = done[0];
    return true;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// The sockets that sway has made in its folder.
void FindSockets(Sway& sway) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sway.dir, error)) {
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

// Adds the unprivileged user that a session started as root runs as, hands it the session's
// folder, and copies the demo there (the build tree may be out of its reach, a checkout
// under /root).
SwayStart AddSessionUser(Sway& sway, std::string& why) {
    SpawnOptions merged;
    merged.stderrToStdout = true;
    Ran added = RunToEnd({AdminTool("useradd"), "--system", "--no-create-home", "--home-dir",
                          "/nonexistent", "--shell", "/usr/sbin/nologin", "--user-group",
                          "--comment", "fontdemo end-to-end test session", sway.user},
                         merged, Ms(60000));
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (!added.status || *added.status != 0 ||
        getpwnam_r(sway.user.c_str(), &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
        why =
            "cannot add an unprivileged user for the session (useradd: " + Trimmed(added.out) + ")";
        return SwayStart::NoUser;
    }
    sway.account = Account{found->pw_uid, found->pw_gid};
    const std::string uid = std::to_string(found->pw_uid) + "\n";
    if (write(sway.watchFd, uid.data(), uid.size()) != static_cast<ssize_t>(uid.size())) {
        why = "cannot reach the session's watcher";
        return SwayStart::Failed;
    }
    if (chown(sway.dir.c_str(), found->pw_uid, found->pw_gid) != 0) {
        why = std::string("cannot hand the folder over: ") + std::strerror(errno);
        return SwayStart::Failed;
    }
    // The build tree may be out of the user's reach (a checkout under /root): the
    // session runs a copy of the demo from its own folder.
    std::error_code error;
    sway.demoPath = sway.dir + "/fontdemo";
    std::filesystem::copy_file(FONTDEMO_PATH, sway.demoPath, error);
    if (error || chmod(sway.demoPath.c_str(), 0755) != 0) {
        why = "cannot copy the demo: " + error.message();
        return SwayStart::Failed;
    }
    return SwayStart::Started;
}

// Writes the session's configuration (the output; Xwayland or not) and starts sway on it,
// its log in the session's folder.
bool SpawnSway(Sway& sway, bool xwayland, std::string& why) {
    const std::string config = sway.dir + "/config";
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
    const std::string logPath = sway.dir + "/sway.log";
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        why = std::string("cannot write sway's log: ") + std::strerror(errno);
        return false;
    }
    if (sway.account) {
        [[maybe_unused]] int a = chown(config.c_str(), sway.account->uid, sway.account->gid);
        [[maybe_unused]] int b = fchown(log, sway.account->uid, sway.account->gid);
    }
    SpawnOptions options;
    options.account = sway.account;
    options.env = {"XDG_RUNTIME_DIR=" + sway.dir, "HOME=" + sway.dir, "WLR_BACKENDS=headless",
                   "WLR_LIBINPUT_NO_DEVICES=1",
                   "WLR_HEADLESS_OUTPUTS=" + std::to_string(sway.outputs.size())};
    options.stdoutFd = options.stderrFd = log;
    sway.compositor = Spawn({"sway", "-c", config}, options);
    close(log);
    return true;
}

// Waits until sway has made its sockets, Xwayland (when asked for) its display, and the
// output is ready; then adds the first virtual keyboard.
bool AwaitSway(Sway& sway, bool xwayland, std::string& why) {
    const std::string displayFile = sway.dir + "/display";
    bool up = WaitUntil(
        [&] {
            if (sway.compositor.Wait(Ms(0))) return true;
            FindSockets(sway);
            if (sway.socket.empty() || sway.ipc.empty()) return false;
            if (xwayland) {
                std::ifstream in(displayFile);
                std::string line;
                if (!std::getline(in, line) || in.eof() || line.empty()) return false;
                sway.xDisplay = line;
            }
            return OutputReady(sway);
        },
        Ms(30000));
    if (sway.compositor.Wait(Ms(0)) || !up) {
        why = std::string(up ? "sway ended at start-up" : "sway did not come up") + "\n" +
              SwayLog(sway);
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
    char dir[] = "/tmp/fontdemo-sway-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        why = std::string("cannot make a folder: ") + std::strerror(errno);
        return SwayStart::Failed;
    }
    sway.dir = dir;
    const bool root = geteuid() == 0;
    if (root) {
        std::random_device random;
        sway.user =
            "fontdemo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000);
    }
    if (!StartWatcher(sway)) {
        std::filesystem::remove_all(sway.dir);
        why = "cannot start the session's watcher";
        return SwayStart::Failed;
    }
    sway.demoPath = FONTDEMO_PATH;
    if (root) {
        const SwayStart added = AddSessionUser(sway, why);
        if (added != SwayStart::Started) return added;
    }
    if (!SpawnSway(sway, xwayland, why) || !AwaitSway(sway, xwayland, why))
        return SwayStart::Failed;
    return SwayStart::Started;
}

void StopSway(Sway& sway) {
    sway.keyboard.Stop();
    sway.compositor.Stop();
    if (geteuid() == 0) RemoveKeymapOf(sway.xDisplay);
    if (sway.watchFd >= 0) close(sway.watchFd);
    sway.watchFd = -1;
    if (sway.watcherFd >= 0) {
        // The watcher removes the folder and the user; it is done when its end closes.
        const auto end = Clock::now() + Ms(60000);
        pollfd p{sway.watcherFd, POLLIN, 0};
        char c;
        while (poll(&p, 1, MsUntil(end)) > 0 && read(sway.watcherFd, &c, 1) > 0) {
        }
        close(sway.watcherFd);
    }
    sway.watcherFd = -1;
}

Sway::~Sway() { StopSway(*this); }

std::string SwayLog(const Sway& sway) {
    std::string text = ReadFile(sway.dir + "/sway.log");
    return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
}

bool NewKeyboard(Sway& sway) {
    sway.keyboard.Stop();
    if (!WaitUntil([&] { return Keyboards(sway) == 0; }, Ms(10000))) return false;
    sway.keyboard = Spawn({"wtype", "-s", "600000", "-k", "F24"}, SessionOptions(sway));
    return WaitUntil([&] { return Keyboards(sway) == 1; }, Ms(10000));
}

LaunchOptions OnSway(const Sway& sway) {
    LaunchOptions options;
    options.account = sway.account;
    options.program = sway.demoPath;
    options.display = sway.xDisplay;
    options.extraEnv = {"XDG_RUNTIME_DIR=" + sway.dir, "WAYLAND_DISPLAY=" + sway.socket,
                        "HOME=" + sway.dir};
    return options;
}

Ran RunInSession(const Sway& sway, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv, Ms timeout) {
    return RunToEnd(args, SessionOptions(sway, extraEnv), timeout);
}

namespace {

// A binary PPM picture (P6, 8 bits) as RGB bytes; nullopt when `ppm` is none.
std::optional<Image> ReadPpm(const std::string& ppm) {
    std::size_t at = 0;
    std::vector<std::string> header;
    while (header.size() < 4 && at < ppm.size()) {
        while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        std::size_t from = at;
        while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        header.push_back(ppm.substr(from, at - from));
    }
    ++at; // one white-space byte, then the pixels
    if (header.size() != 4 || header[0] != "P6" || header[3] != "255") return std::nullopt;
    Image image;
    image.width = std::atoi(header[1].c_str());
    image.height = std::atoi(header[2].c_str());
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
    if (image.width <= 0 || image.height <= 0 || ppm.size() != at + size) return std::nullopt;
    image.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(at), ppm.end());
    return image;
}

} // namespace

std::optional<Image> GrabOutput(const Sway& sway, int index) {
    Ran ran = RunInSession(sway, {"grim", "-t", "ppm", "-o", OutputName(index), "-"});
    if (!ran.status || *ran.status != 0) return std::nullopt;
    return ReadPpm(ran.out);
}

std::vector<std::uint8_t> GrabScreen(const Sway& sway) {
    Ran ran = RunInSession(sway, {"grim", "-t", "ppm", "-"});
    // P6, width, height, maximum value, one white-space byte, then the pixels.
    std::size_t at = 0;
    std::vector<std::string> header;
    while (header.size() < 4 && at < ran.out.size()) {
        while (at < ran.out.size() && std::isspace(static_cast<unsigned char>(ran.out[at])))
            ++at;
        std::size_t from = at;
        while (at < ran.out.size() && !std::isspace(static_cast<unsigned char>(ran.out[at])))
            ++at;
        header.push_back(ran.out.substr(from, at - from));
    }
    ++at;
    const std::size_t size = static_cast<std::size_t>(sway.output.width) * sway.output.height * 3;
    if (!ran.status || *ran.status != 0 || header.size() != 4 || header[0] != "P6" ||
        header[1] != std::to_string(sway.output.width) ||
        header[2] != std::to_string(sway.output.height) || header[3] != "255" ||
        ran.out.size() != at + size)
        return {};
    return std::vector<std::uint8_t>(ran.out.begin() + static_cast<std::ptrdiff_t>(at),
                                     ran.out.end());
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

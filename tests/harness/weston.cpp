// Weston behind the desktop interface: weston 10 with its Wayland backend, nested in a
// headless sway session of the test's own (compositor.h), so that keys typed into sway
// (wtype) reach weston's window and through its seat the demo; weston's headless backend
// has no input devices at all. Weston renders with its GL renderer (llvmpipe where there
// is no GPU), or with pixman when GL cannot start; pictures are its own, through its
// screenshooter (weston-screenshooter, which weston offers with --debug).
#include "golden.h"
#include "harness/answers.h"
#include "harness/compositor.h"
#include "harness/desktop.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace harness {

namespace {

struct WestonDesktop final : Desktop {
    Sway parent; // the session weston is a window of, and its keys
    DesktopOutput output;
    Process weston;
    std::string socket = "weston-test"; // in the session's folder
    std::string logPath;

    ~WestonDesktop() override { weston.Stop(); }

    LaunchOptions Launch() const override {
        LaunchOptions options = OnSway(parent);
        for (std::string& variable : options.extraEnv)
            if (variable.starts_with("WAYLAND_DISPLAY=")) variable = "WAYLAND_DISPLAY=" + socket;
        return options;
    }
    std::optional<Image> Grab(int index) override {
        if (index != 0) return std::nullopt;
        // The screenshooter writes wayland-screenshot-TIME.png into its working folder.
        const std::string dir = parent.session.dir + "/shots";
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        std::filesystem::create_directory(dir, error);
        if (parent.session.account) [[maybe_unused]]
            int ignored =
                chown(dir.c_str(), parent.session.account->uid, parent.session.account->gid);
        Ran ran =
            RunInSession(parent, {"sh", "-c", "cd \"$1\" && exec weston-screenshooter", "sh", dir},
                         {"WAYLAND_DISPLAY=" + socket});
        if (!ran.status || *ran.status != 0) return std::nullopt;
        std::optional<Image> image;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            golden::Rgba rgba;
            std::string why;
            if (!golden::ReadPngFile(entry.path().string(), rgba, why)) continue;
            Image shot;
            shot.width = rgba.width;
            shot.height = rgba.height;
            shot.rgb.reserve(static_cast<std::size_t>(rgba.width) * rgba.height * 3);
            for (std::size_t i = 0; i + 3 < rgba.rgba.size(); i += 4)
                shot.rgb.insert(shot.rgb.end(), rgba.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                rgba.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
            image = std::move(shot);
        }
        std::filesystem::remove_all(dir, error);
        return image;
    }
    bool Key(const std::string& key) override { return Type(parent, WtypeArgs(key)); }
    void Kill() override {
        if (weston.Pid() > 0) kill(weston.Pid(), SIGKILL);
    }
    std::string Log() const override {
        std::string text = ReadFile(logPath);
        if (text.size() > 3000) text = "..." + text.substr(text.size() - 3000);
        return "weston:\n" + text + "\nsway beneath it:\n" + SwayLog(parent);
    }

    // Starts weston in the session, with GL or pixman; true once it answers on its socket
    // with the globals the tests use (weston makes its socket only after its outputs).
    bool Start(bool pixman, std::string& why) {
        logPath = parent.session.dir + (pixman ? "/weston-pixman.log" : "/weston.log");
        const int scale = static_cast<int>(output.scale);
        std::vector<std::string> args = {"weston",
                                         "--backend=wayland-backend.so",
                                         "--width=" + std::to_string(output.width / scale),
                                         "--height=" + std::to_string(output.height / scale),
                                         "--scale=" + std::to_string(scale),
                                         "--socket=" + socket,
                                         "--no-config",
                                         "--debug",
                                         "--log=" + logPath};
        if (pixman) args.push_back("--use-pixman");
        // Its own messages before the log is open (a missing backend, say) go to standard
        // error, kept in memory for the report of a failed start.
        const int early = MemoryLog("weston");
        const SpawnOptions options =
            AsSession(parent.session, {"WAYLAND_DISPLAY=" + parent.socket}, early);
        weston = Spawn(args, options);
        const std::string path = parent.session.dir + "/" + socket;
        std::string waiting;
        const bool up = WaitUntil(
            [&] {
                return weston.Wait(Ms(0)).has_value() ||
                       WaylandAnswers(path,
                                      {"wl_compositor", "wl_shm", "xdg_wm_base", "wl_seat",
                                       "wl_output", "weston_screenshooter"},
                                      Ms(10000), waiting);
            },
            StartLimit);
        const std::optional<int> ended = weston.Wait(Ms(0));
        if (up && !ended) {
            if (early >= 0) close(early);
            return true;
        }
        why = StartReport("weston", ended, options, ReadAll(early) + ReadFile(logPath));
        if (!ended) why += "\nit was waited for until: " + waiting;
        why += "\nsway beneath it:\n" + SwayLog(parent);
        if (early >= 0) close(early);
        weston.Stop();
        return false;
    }
};

} // namespace

std::unique_ptr<Desktop> StartWestonDesktop(const std::vector<DesktopOutput>& outputs,
                                            std::string& why) {
    if (outputs.size() != 1 || outputs[0].scale != static_cast<int>(outputs[0].scale)) {
        why = "weston's harness runs one output at a whole-number scale";
        return nullptr;
    }
    auto desktop = std::make_unique<WestonDesktop>();
    desktop->output = outputs[0];
    if (StartSway(desktop->parent, {{outputs[0].width, outputs[0].height, 1}}, false, why) !=
        SwayStart::Started)
        return nullptr;
    std::string glWhy;
    if (desktop->Start(false, glWhy)) return desktop;
    if (desktop->Start(true, why)) return desktop;
    why = "with GL: " + glWhy + "\nwith pixman: " + why;
    return nullptr;
}

} // namespace harness

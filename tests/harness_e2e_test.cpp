// The end-to-end harness itself: a test process that is killed outright, in the middle of
// runs of the demo in an X server and in sway, leaves no process, user or folder behind.
//
// The test starts this same binary as the test process to kill ("the victim"): with
// FONTDEMO_E2E_VICTIM naming a report file, it starts everything, writes down what it
// started and waits to be killed.
#include "harness/compositor.h"
#include "harness/pty.h"
#include "harness/xserver.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace harness;

// The processes that run with `uid` as real user, by id.
std::vector<pid_t> ProcessesOfUser(uid_t uid) {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            unsigned long real = 0;
            if (std::sscanf(line.c_str(), "Uid: %lu", &real) == 1) {
                if (real == uid) pids.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return pids;
}

// True while process `pid` exists and is not a zombie.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command's name in parentheses.
    std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z';
}

// Starts the demo in an X server with a window manager and in sway (with Xwayland), writes
// "pid N" for every process that it started, "user NAME" and "dir PATH" for the session,
// then "ready", and waits to be killed.
int Victim(const std::string& report) {
    std::ofstream out(report);
    auto fail = [&](const std::string& why) {
        out << "failed " << why << std::endl;
        return 1;
    };
    Pty xPty = OpenPty(), wPty = OpenPty();
    XServer x;
    if (!StartX(x, 1280, 1024, true)) return fail("cannot start Xvfb/openbox");
    DemoRun inX;
    LaunchOptions xOptions;
    xOptions.display = x.display;
    Launch(inX, xPty, xOptions);
    if (!WaitUntil([&] { return DemoWindowShown(x); }, StartLimit)) return fail("no X window");

    Sway sway;
    std::string why;
    SwayStart started = StartSway(sway, SwayOutput{}, true, why);
    if (started == SwayStart::NoUser) {
        out << "nouser " << why << std::endl;
        return 0;
    }
    if (started != SwayStart::Started) return fail(why);
    DemoRun inSway;
    Launch(inSway, wPty, OnSway(sway));
    if (!WaitUntil([&] { return !Views(sway).empty(); }, StartLimit)) return fail("no window");
    // Xwayland runs once a client has reached it.
    RunInSession(sway, {"xdotool", "getdisplaygeometry"}, {"DISPLAY=" + sway.xDisplay});

    for (pid_t pid : {x.server.Pid(), x.windowManager.Pid(), inX.pid, sway.compositor.Pid(),
                      sway.keyboard.Pid(), inSway.pid})
        out << "pid " << pid << "\n";
    if (sway.session.account) {
        for (pid_t pid : ProcessesOfUser(sway.session.account->uid))
            out << "pid " << pid << "\n";
        out << "user " << sway.session.user << "\n";
    }
    out << "dir " << sway.session.dir << "\n";
    out << "ready" << std::endl;
    for (;;)
        pause();
}

TEST(Harness, AKilledTestLeavesNothingBehind) {
    char report[] = "/tmp/fontdemo-victim-XXXXXX";
    close(mkstemp(report));
    // Removed however the test ends, a failed assertion included.
    const std::unique_ptr<char, int (*)(const char*)> removed(report, unlink);
    SpawnOptions options;
    options.env = {std::string("FONTDEMO_E2E_VICTIM=") + report};
    Process victim = Spawn({"/proc/self/exe"}, options);
    std::string text;
    bool ready = WaitUntil(
        [&] {
            text = ReadFile(report);
            return text.find("ready\n") != std::string::npos ||
                   text.find("failed") != std::string::npos ||
                   text.find("nouser") != std::string::npos || victim.Wait(Ms(0)).has_value();
        },
        Ms(60000));
    ASSERT_TRUE(ready) << "the victim did not get ready: " << text;
    if (text.rfind("nouser", 0) == 0) {
        FAIL() << "sway refuses to run as root, and " << text.substr(7)
               << " (scripts/setup test installs useradd)";
    }
    ASSERT_NE(text.find("ready\n"), std::string::npos) << text;

    // The test process alone, not its group: as when a test binary is killed outright.
    ASSERT_EQ(kill(victim.Pid(), SIGKILL), 0);
    ASSERT_TRUE(victim.Wait(Ms(10000)).has_value());

    std::vector<pid_t> pids;
    std::string user, dir;
    std::istringstream lines(text);
    for (std::string word; lines >> word;) {
        if (word == "pid") {
            pid_t pid = 0;
            lines >> pid;
            pids.push_back(pid);
        } else if (word == "user") {
            lines >> user;
        } else if (word == "dir") {
            lines >> dir;
        }
    }
    EXPECT_GE(pids.size(), 6u) << text;
    for (pid_t pid : pids)
        EXPECT_TRUE(WaitUntil([pid] { return !Alive(pid); }, Ms(20000)))
            << "process " << pid << " outlived the test";
    struct stat info;
    EXPECT_TRUE(WaitUntil([&] { return stat(dir.c_str(), &info) != 0; }, Ms(20000)))
        << dir << " outlived the test";
    if (!user.empty()) {
        EXPECT_TRUE(WaitUntil([&] { return getpwnam(user.c_str()) == nullptr; }, Ms(20000)))
            << "user " << user << " outlived the test";
    }
}

} // namespace

int main(int argc, char** argv) {
    if (const char* report = std::getenv("FONTDEMO_E2E_VICTIM")) return Victim(report);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The end-to-end harness itself: a test process that is killed outright, in the middle of
// runs of the demo in an X server and in sway, leaves no process, user, folder or X lock
// file behind;
// a session's end leaves alone another root's processes of its user's number.
//
// The test starts this same binary as the test process to kill ("the victim"): with
// FONTDEMO_E2E_VICTIM naming a report file, it starts everything, writes down what it
// started and waits to be killed.
#include "harness/answers.h"
#include "harness/compositor.h"
#include "harness/pty.h"
#include "harness/xserver.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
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
// "step NAME" as it begins each start, "pid N" for every process that it started, "user
// NAME", "dir PATH" and "xlock PATH" (Xwayland's lock file) for the session, then "ready",
// and waits to be killed.
int Victim(const std::string& report) {
    std::ofstream out(report);
    auto fail = [&](const std::string& why) {
        out << "failed " << why << std::endl;
        return 1;
    };
    auto step = [&](const char* name) { out << "step " << name << std::endl; };
    Pty xPty = OpenPty(), wPty = OpenPty();
    XServer x;
    step("x-server");
    if (!StartX(x, 1280, 1024, true)) return fail("cannot start Xvfb/openbox");
    DemoRun inX;
    LaunchOptions xOptions;
    xOptions.display = x.display;
    Launch(inX, xPty, xOptions);
    step("x-demo");
    if (!WaitUntil([&] { return DemoWindowShown(x); }, StartLimit)) return fail("no X window");

    Sway sway;
    std::string why;
    step("sway");
    SwayStart started = StartSway(sway, SwayOutput{}, true, why);
    if (started == SwayStart::NoUser) {
        out << "nouser " << why << std::endl;
        return 0;
    }
    if (started != SwayStart::Started) return fail(why);
    DemoRun inSway;
    Launch(inSway, wPty, OnSway(sway));
    step("sway-demo");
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
    if (sway.xDisplay.size() > 1) out << "xlock /tmp/.X" << sway.xDisplay.substr(1) << "-lock\n";
    out << "ready" << std::endl;
    for (;;)
        pause();
}

TEST(Harness, AKilledTestLeavesNothingBehind) {
    char report[] = "/tmp/fontdemo-victim-XXXXXX";
    close(mkstemp(report));
    // Removed however the test ends, a failed assertion included.
    const std::unique_ptr<char, int (*)(const char*)> removed(report, unlink);
    // What the victim's harness says of a failed start comes on its standard error.
    const int errors = MemoryLog("victim");
    SpawnOptions options;
    options.env = {std::string("FONTDEMO_E2E_VICTIM=") + report};
    options.stderrFd = errors;
    Process victim = Spawn({"/proc/self/exe"}, options);
    std::string text;
    bool ready = WaitUntil(
        [&] {
            text = ReadFile(report);
            return text.find("ready\n") != std::string::npos ||
                   text.find("failed") != std::string::npos ||
                   text.find("nouser") != std::string::npos || victim.Wait(Ms(0)).has_value();
        },
        4 * StartLimit); // its starts, each on the start limit
    const std::string said = ReadAll(errors);
    close(errors);
    ASSERT_TRUE(ready) << "the victim did not get ready: " << text << said;
    if (const std::size_t nouser = text.find("nouser "); nouser != std::string::npos) {
        FAIL() << "sway refuses to run as root, and " << text.substr(nouser + 7)
               << " (scripts/setup test installs useradd)";
    }
    ASSERT_NE(text.find("ready\n"), std::string::npos) << text << said;

    // The test process alone, not its group: as when a test binary is killed outright.
    ASSERT_EQ(kill(victim.Pid(), SIGKILL), 0);
    ASSERT_TRUE(victim.Wait(Ms(10000)).has_value());

    std::vector<pid_t> pids;
    std::string user, dir, xlock;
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
        } else if (word == "xlock") {
            lines >> xlock;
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
    // Xwayland's lock file, which would keep its display number from later sessions.
    if (!xlock.empty()) {
        EXPECT_TRUE(WaitUntil([&] { return stat(xlock.c_str(), &info) != 0; }, Ms(20000)))
            << xlock << " outlived the test";
    }
}

// Another root on the same kernel (a fresh root, a chroot, a container) has a user database
// of its own, whose session users get the numbers this root's get: a session's end ends
// its user's processes in this root, not those of that number in another.
TEST(Harness, ASessionsEndLeavesAnotherRootsUserOfTheSameNumberAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes users for sessions";
    Session session;
    std::string why;
    ASSERT_EQ(StartSession(session, "roots", why), SessionStart::Started) << why;
    ASSERT_TRUE(session.account.has_value());
    char made[] = "/tmp/fontdemo-other-root-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string otherRoot = made;
    // Two processes of the user's number, one in this root and one in the other, outside
    // the test's process tree (as a session's are once the test is gone, reaped by init
    // when ended); each ends by itself once the test closes `alive` or dies.
    int alive[2];
    ASSERT_EQ(pipe2(alive, O_CLOEXEC), 0);
    const Account account = *session.account;
    auto start = [&](bool inOtherRoot) {
        int told[2];
        if (pipe2(told, O_CLOEXEC) != 0) return pid_t(-1);
        const pid_t child = fork();
        if (child == 0) {
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                if (inOtherRoot && (chroot(otherRoot.c_str()) != 0 || chdir("/") != 0)) _exit(1);
                if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 ||
                    setuid(account.uid) != 0)
                    _exit(1);
                CloseInheritedDescriptors(alive[0]); // the session's end among them
                char c;
                while (read(alive[0], &c, 1) < 0 && errno == EINTR) {
                }
                _exit(0);
            }
            [[maybe_unused]] ssize_t n = write(told[1], &grandchild, sizeof grandchild);
            _exit(0);
        }
        waitpid(child, nullptr, 0);
        pid_t pid = -1;
        if (read(told[0], &pid, sizeof pid) != sizeof pid) pid = -1;
        close(told[0]);
        close(told[1]);
        return pid;
    };
    const pid_t here = start(false), there = start(true);
    ASSERT_GT(here, 0);
    ASSERT_GT(there, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return ProcessesOfUser(session.account->uid).size() == 2; }, StartLimit));
    EndSession(session);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(here); }, Ms(20000)))
        << "the session's process outlived its end";
    EXPECT_TRUE(Alive(there)) << "the other root's process was ended";
    close(alive[0]);
    close(alive[1]);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(there); }, Ms(20000)));
    std::filesystem::remove_all(otherRoot);
}

} // namespace

int main(int argc, char** argv) {
    if (const char* report = std::getenv("FONTDEMO_E2E_VICTIM")) return Victim(report);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

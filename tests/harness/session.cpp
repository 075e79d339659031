#include "harness/session.h"

#include "harness/answers.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

// A user is its number in the user database of one root: another root on the same kernel
// (a chroot, a container, the fresh root of a test run) has a database of its own, whose
// users made for its sessions get the same numbers, and a signal by number alone (kill(-1)
// as the user) ends that root's sessions too. So a process is the session user's when its
// real or effective user is `uid` and its root is this process's own.
// 1 when the process at `proc` (/proc/PID) has this process's root, 0 when another, -1
// when its root cannot be read (it is ending).
int SameRoot(const std::string& proc) {
    struct stat ours {
    }, theirs{};
    if (stat("/", &ours) != 0 || stat((proc + "/root").c_str(), &theirs) != 0) return -1;
    return ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino ? 1 : 0;
}

// Whether the process at `proc` (/proc/PID) runs as `uid`, real or effective; `zombie`
// says whether it has ended, awaiting its reaping (its root can no longer be read).
bool RunsAs(const std::string& proc, uid_t uid, bool& zombie) {
    std::ifstream status(proc + "/status");
    std::string line;
    bool as = false;
    zombie = false;
    while (std::getline(status, line)) {
        unsigned long real = 0, effective = 0;
        if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
        if (line.rfind("Uid:", 0) == 0) {
            as = std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2 &&
                 (real == uid || effective == uid);
            break;
        }
    }
    return as;
}

// Ends (SIGKILL) every process of the session's user `uid` in this root, each through a
// descriptor of its own, so that a process whose number was reused meanwhile is not
// signalled. Whether any such process, or a zombie of `uid` awaiting its reaping, was
// found.
bool KillProcessesOf(uid_t uid) {
    bool found = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string proc = entry.path().string();
        bool zombie = false;
        if (!RunsAs(proc, uid, zombie)) continue;
        if (zombie) {
            found = true;
            continue;
        }
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(name.c_str()), 0));
        if (pidfd < 0) continue;
        // Asked again once the descriptor holds the process; one whose root cannot be read
        // is looked at again on the next round.
        const int root = SameRoot(proc);
        if (RunsAs(proc, uid, zombie) && !zombie && root == 1)
            syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        found = found || root != 0;
        close(pidfd);
    }
    return found;
}

// An X server's files that it leaves when it is killed: its lock file and its socket, for
// display N /tmp/.XN-lock and /tmp/.X11-unix/XN, and the keymap it compiled, when it may
// not write the system's keymap folder, /tmp/server-N.xkm. Xwayland, which the sessions'
// compositors start as the session's user, takes the first display number whose lock file
// it can make or, when its server has ended, remove; the sticky /tmp keeps another user
// from removing it, so that each left behind takes a display number from every later
// session for good, and Xwayland finds none once the few it tries are all taken.

// The display number of an X server's file `name` in `folder`, or "" when it is none.
std::string DisplayOfXServerFile(const std::string& folder, const std::string& name) {
    auto number = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos
                   ? text
                   : std::string();
    };
    if (folder == "/tmp/.X11-unix")
        return name.size() > 1 && name[0] == 'X' ? number(name.substr(1)) : "";
    if (name.size() > 7 && name.rfind(".X", 0) == 0 && name.ends_with("-lock"))
        return number(name.substr(2, name.size() - 7));
    if (name.size() > 11 && name.rfind("server-", 0) == 0 && name.ends_with(".xkm"))
        return number(name.substr(7, name.size() - 11));
    return "";
}

// Whether the X server that wrote the lock file `path` (its process id in text) may run.
bool LockHeld(const std::string& path) {
    const long pid = std::atol(ReadFile(path).c_str());
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

// Removes the X server files whose owner `owned` says is to be removed (never root's).
// With `onlyStale`, a lock file only when its server has ended, the others only when
// their display has no lock file left.
template <typename Owned>
void RemoveXServerFiles(Owned owned, bool onlyStale) {
    for (bool locks : {true, false}) {
        for (const char* folder : {"/tmp", "/tmp/.X11-unix"}) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                const std::string display = DisplayOfXServerFile(folder, name);
                const bool lock = name.rfind(".X", 0) == 0;
                struct stat s {};
                const std::string path = entry.path().string();
                if (display.empty() || lock != locks || lstat(path.c_str(), &s) != 0 ||
                    s.st_uid == 0 || !owned(s.st_uid))
                    continue;
                const std::string lockPath = "/tmp/.X" + display + "-lock";
                if (onlyStale && (lock ? LockHeld(path) : access(lockPath.c_str(), F_OK) == 0))
                    continue;
                unlink(path.c_str());
            }
        }
    }
}

// The watcher: a process outside the test's process tree (so that whatever ends the tree
// does not end it too) that waits until the test closes `watchFd` or dies, then ends every
// process of the user whose id it was sent (only a user made here), removes the folder and
// the user, and ends, closing `watcherFd`.
bool StartWatcher(Session& session) {
    int watch[2], done[2];
    if (!TwoPipes(watch, done)) return false;
    std::vector<std::string> userdelArgs = {AdminTool("userdel"), session.user};
    std::vector<char*> userdelArgv = Pointers(userdelArgs);
    const std::string dir = session.dir;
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
        // Again until none is left: a process may start another while they are ended.
        for (int i = 0; uid > 0 && i < 1000 && KillProcessesOf(static_cast<uid_t>(uid)); ++i)
            usleep(5'000);
        if (uid > 0) RemoveXServerFiles([&](uid_t owner) { return owner == uid; }, false);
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
    session.watchFd = watch[1];
    session.watcherFd = done[0];
    return true;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Adds the session's unprivileged user, tells the watcher its id and hands it the folder.
SessionStart AddUser(Session& session, std::string& why) {
    SpawnOptions merged;
    merged.stderrToStdout = true;
    // Its number is drawn from a wide range far above the system's and people's ranges: the
    // numbers are shared by every root on the kernel (a fresh root, a chroot, a container
    // has a user database of its own), and two roots that give their session users the
    // next free system number give them the same ones at the same time, so that a clean-up
    // by number in one ends the other's sessions. A number this root already has is not
    // drawn; one taken meanwhile by another session here (useradd's status 4) is drawn anew.
    std::random_device random;
    Ran added;
    for (int attempt = 0; attempt < 5; ++attempt) {
        uid_t number = 0;
        do {
            number = static_cast<uid_t>(1'500'000'000u + random() % 500'000'000u);
        } while (getpwuid(number) != nullptr || getgrgid(number) != nullptr);
        added = RunToEnd({AdminTool("useradd"), "--system", "--uid", std::to_string(number),
                          "--no-log-init", "--no-create-home", "--home-dir", "/nonexistent",
                          "--shell", "/usr/sbin/nologin", "--user-group", "--comment",
                          "fontdemo end-to-end test session", session.user},
                         merged, StartLimit);
        if (!added.status || !WIFEXITED(*added.status) || WEXITSTATUS(*added.status) != 4) break;
    }
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (!added.status || *added.status != 0 ||
        getpwnam_r(session.user.c_str(), &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
        why =
            "cannot add an unprivileged user for the session (useradd: " + Trimmed(added.out) + ")";
        return SessionStart::NoUser;
    }
    session.account = Account{found->pw_uid, found->pw_gid};
    const std::string uid = std::to_string(found->pw_uid) + "\n";
    if (write(session.watchFd, uid.data(), uid.size()) != static_cast<ssize_t>(uid.size())) {
        why = "cannot reach the session's watcher";
        return SessionStart::Failed;
    }
    if (chown(session.dir.c_str(), found->pw_uid, found->pw_gid) != 0) {
        why = std::string("cannot hand the folder over: ") + std::strerror(errno);
        return SessionStart::Failed;
    }
    return SessionStart::Started;
}

} // namespace

SessionStart StartSession(Session& session, const std::string& name, std::string& why) {
    std::string pattern = "/tmp/fontdemo-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        why = std::string("cannot make a folder: ") + std::strerror(errno);
        return SessionStart::Failed;
    }
    session.dir = pattern;
    const bool root = geteuid() == 0;
    if (root) {
        std::random_device random;
        session.user =
            "fontdemo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000);
    }
    if (!StartWatcher(session)) {
        std::filesystem::remove_all(session.dir);
        why = "cannot start the session's watcher";
        return SessionStart::Failed;
    }
    if (root) {
        // Those left by a session user who no longer exists (one whose watcher was itself
        // ended): its servers ended before it was removed.
        RemoveXServerFiles([](uid_t owner) { return getpwuid(owner) == nullptr; }, true);
        const SessionStart added = AddUser(session, why);
        if (added != SessionStart::Started) return added;
    }
    session.demoPath = CopyIntoSession(session, FONTDEMO_PATH, "fontdemo");
    if (session.demoPath.empty()) {
        why = "cannot copy the demo into the session's folder";
        return SessionStart::Failed;
    }
    return SessionStart::Started;
}

// May be called again, as the destructor does after an explicit call: both descriptors are -1 by
// then.
void EndSession(Session& session) {
    if (session.watchFd >= 0) close(session.watchFd);
    session.watchFd = -1;
    if (session.watcherFd >= 0) {
        const auto end = Clock::now() + Ms(60000);
        pollfd p{session.watcherFd, POLLIN, 0};
        char c;
        // The watcher writes nothing, so read returns 0 once it has exited. Each poll gets only
        // the time left of the minute.
        while (poll(&p, 1, MsUntil(end)) > 0 && read(session.watcherFd, &c, 1) > 0) {
        }
        close(session.watcherFd);
    }
    session.watcherFd = -1;
}

Session::~Session() { EndSession(*this); }

std::string CopyIntoSession(const Session& session, const std::string& path,
                            const std::string& name) {
    const std::string copy = session.dir + "/" + name;
    std::error_code error;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error || chmod(copy.c_str(), 0755) != 0) return "";
    if (session.account && chown(copy.c_str(), session.account->uid, session.account->gid) != 0)
        return "";
    return copy;
}

std::string SessionFile(const Session& session, const std::string& name) {
    const std::string path = session.dir + "/" + name;
    // The temporary stream creates or empties the file and closes it within this statement.
    std::ofstream{path, std::ios::trunc};
    if (session.account) {
        [[maybe_unused]] int ignored =
            chown(path.c_str(), session.account->uid, session.account->gid);
    }
    return path;
}

int OpenSessionLog(const Session& session, const std::string& name, std::string& why) {
    const int fd = open(SessionFile(session, name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) why = "cannot write " + name + ": " + std::strerror(errno);
    return fd;
}

SpawnOptions AsSession(const Session& session, std::vector<std::string> env, int logFd) {
    SpawnOptions options;
    options.account = session.account;
    options.env = {"XDG_RUNTIME_DIR=" + session.dir, "HOME=" + session.dir};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.stdoutFd = options.stderrFd = logFd;
    return options;
}

LaunchOptions DemoInSession(const Session& session, std::vector<std::string> env) {
    LaunchOptions options;
    options.account = session.account;
    options.program = session.demoPath;
    options.extraEnv = {"XDG_RUNTIME_DIR=" + session.dir, "HOME=" + session.dir};
    options.extraEnv.insert(options.extraEnv.end(), env.begin(), env.end());
    return options;
}

std::string SessionBusAddress(const Session& session) {
    return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + session.dir + "/bus";
}

bool StartSessionBus(const Session& session, const std::vector<std::string>& env, int logFd,
                     Process& bus) {
    const std::string socket = session.dir + "/bus";
    bus = Spawn(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
        AsSession(session, env, logFd));
    // The socket's file is there from its bind; a connection is taken once the bus listens.
    return WaitUntil([&] { return Listens(socket) || bus.Wait(Ms(0)); }, StartLimit) &&
           !bus.Wait(Ms(0));
}

std::optional<Image> ParsePpm(const std::string& ppm) {
    // P6, width, height, maximum value, one white-space byte, then the pixels.
    std::size_t at = 0;
    std::vector<std::string> header;
    while (header.size() < 4 && at < ppm.size()) {
        while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        const std::size_t from = at;
        while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        header.push_back(ppm.substr(from, at - from));
    }
    // Exactly one byte is skipped, as the first pixel may itself have the value of a space. For
    // "P6\n2 1\n255\n", `at` goes from 10 to 11, and with 2 * 1 * 3 = 6 pixel bytes the whole must
    // be 17 long.
    ++at;
    if (header.size() != 4 || header[0] != "P6" || header[3] != "255") return std::nullopt;
    Image image;
    image.width = std::atoi(header[1].c_str());
    image.height = std::atoi(header[2].c_str());
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
    if (image.width <= 0 || image.height <= 0 || ppm.size() != at + size) return std::nullopt;
    image.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(at), ppm.end());
    return image;
}

} // namespace harness

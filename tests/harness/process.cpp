/*
 * Starts programs in process groups of their own, waits for them against a deadline and ends them
 * as a group. Spawn prepares all strings before the fork; the child then sets up its descriptors,
 * user and death signal before exec, while the parent gets a Process that owns the group. Wait and
 * Stop both watch through Ended, which leaves the process unreaped, and finish in Reap, which
 * kills the rest of the group and keeps the status. That order matters: the pid stays reserved
 * only until it is reaped.
 */
#include "harness/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace harness {

// A passed deadline gives 0, since poll() takes a negative time as forever; the cap of 1 << 30
// keeps the cast within int.
int MsUntil(Clock::time_point end) {
    auto left = std::chrono::duration_cast<Ms>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                          const std::vector<std::string>& unset) {
    std::vector<std::string> dropped = {"DISPLAY",         "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                        "XDG_RUNTIME_DIR", "SWAYSOCK",        "I3SOCK",
                                        "FONTDEMO_DEBUG"};
    dropped.insert(dropped.end(), unset.begin(), unset.end());
    // With "WAYLAND_DISPLAY=wayland-0" in `extra`, the inherited value is dropped here and the new
    // one appended after the filter, so the name does not appear twice.
    for (const std::string& e : extra)
        dropped.push_back(e.substr(0, e.find('=')));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool TwoPipes(int (&first)[2], int (&second)[2]) {
    if (pipe2(first, O_CLOEXEC) != 0) return false;
    if (pipe2(second, O_CLOEXEC) == 0) return true;
    close(first[0]);
    close(first[1]);
    return false;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void ChildFails(const char* what, int error, int status) {
    // Only what is safe after fork: write() of fixed text and of a number made by hand.
    char number[16];
    // Digits are filled in from the end: 13 puts '3' at index 15 and '1' at 14, so n is 14 and the
    // length 16 - n is 2. The do loop still writes one digit for 0.
    int n = sizeof number;
    unsigned value = static_cast<unsigned>(error);
    do {
        number[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n > 0);
    const char* parts[] = {"harness: ", what, " (errno ", number + n, ")\n"};
    const std::size_t lengths[] = {9, strlen(what), 8, static_cast<std::size_t>(16 - n), 2};
    for (std::size_t i = 0; i < 5; ++i)
        [[maybe_unused]] ssize_t w = write(2, parts[i], lengths[i]);
    // _exit, not exit: the child must not run the test's exit handlers or flush its copied stdio
    // buffers.
    _exit(status);
}

void BecomeTestsChild(pid_t parent, const std::optional<Account>& account) {
    if (account) {
        // Groups and group id go first, because after setuid the process no longer has the right
        // to change them.
        if (setgroups(0, nullptr) != 0) ChildFails("cannot drop the groups", errno, 126);
        if (setgid(account->gid) != 0) ChildFails("cannot take the session's group", errno, 126);
        if (setuid(account->uid) != 0) ChildFails("cannot take the session's user", errno, 126);
    }
    // After the change of user: a change of credentials clears the death signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after prctl: a parent that died earlier sends no signal, but the child then has
    // another parent.
    if (getppid() != parent) ChildFails("the test ended before the program started", 0, 126);
}

void CloseInheritedDescriptors(int keep) {
    // With keep 5 this closes 3 to 4 and 6 upwards; with keep 3 the first range would be 3 to 2,
    // which close_range refuses.
    if (keep >= 3) {
        if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
        close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
    } else {
        close_range(3, ~0U, 0);
    }
}

std::string FindProgram(const std::vector<std::string>& names,
                        const std::vector<std::string>& folders) {
    for (const std::string& name : names)
        for (const std::string& folder : folders)
            if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
                return folder + "/" + name;
    return "";
}

std::vector<std::string> PathFolders() {
    const char* path = getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    std::vector<std::string> folders;
    // "a::b" gives "a", "" and "b", and a trailing colon gives a last empty folder; FindProgram
    // skips empty ones.
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        folders.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::string AdminTool(const std::string& name) {
    const std::string found = FindProgram({name}, {"/usr/sbin", "/sbin"});
    return found.empty() ? name : found;
}

Process::Process(pid_t pid) : pid_(pid) {
    // The pidfd becomes readable when the process ends; if it cannot be opened, -1 sends Ended to
    // waitid.
    if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), status_(other.status_) {
    // The source is emptied so that its destructor does not stop the process that was handed on.
    other.pid_ = other.pidfd_ = -1;
    other.status_.reset();
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The process held until now is ended before its place is taken.
        Stop();
        if (pidfd_ >= 0) close(pidfd_);
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        status_ = other.status_;
        other.pid_ = other.pidfd_ = -1;
        other.status_.reset();
    }
    return *this;
}

bool Process::Ended(Ms timeout) {
    const auto end = Clock::now() + timeout;
    if (pidfd_ >= 0) {
        for (;;) {
            pollfd p{pidfd_, POLLIN, 0};
            // The time left is worked out anew each round, so interrupting signals do not lengthen
            // the wait.
            int r = poll(&p, 1, MsUntil(end));
            if (r > 0 && (p.revents & POLLIN) != 0) return true;
            if (r > 0) break; // not a pidfd any more: asked through waitid below
            if (r == 0 || errno != EINTR) return false;
        }
    }
    // WNOWAIT leaves the zombie for Reap. With WNOHANG, waitid also returns 0 when nothing has
    // ended, hence the zeroed info and the test of si_pid.
    return WaitUntil(
        [this] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == pid_;
        },
        timeout);
}

std::optional<int> Process::Reap() {
    // The leader is a zombie until reaped, so the group id is still this group's own.
    kill(-pid_, SIGKILL);
    int s = 0;
    while (waitpid(pid_, &s, 0) < 0 && errno == EINTR) {
    }
    status_ = s;
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    return status_;
}

std::optional<int> Process::Wait(Ms timeout) {
    // Once reaped, the kept status answers, as the pid may by then belong to another process.
    if (status_ || pid_ <= 0) return status_;
    if (!Ended(timeout)) return std::nullopt;
    return Reap();
}

void Process::Stop(Ms grace) {
    if (pid_ <= 0 || status_) return;
    if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
    // SIGKILL is sent here only if the leader outlived `grace`; otherwise Reap kills what is left
    // of the group.
    if (!Ended(grace) && kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
    Reap();
}

Process Spawn(const std::vector<std::string>& args, const SpawnOptions& options) {
    // Built before fork, since allocating in the child could hang on a lock that another thread
    // held.
    std::vector<std::string> env = ChildEnvironment(options.env, {});
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(env);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(options.stdoutFd >= 0 ? options.stdoutFd : null, 1);
        // Comes after descriptor 1 is set, so stderrToStdout copies its final target. Both are in
        // place before BecomeTestsChild, whose failures go to standard error.
        dup2(options.stderrToStdout ? 1 : options.stderrFd >= 0 ? options.stderrFd : null, 2);
        if (options.keepFd >= 0) fcntl(options.keepFd, F_SETFD, 0);
        BecomeTestsChild(parent, options.account);
        CloseInheritedDescriptors(options.keepFd);
        // The search uses the test's own PATH, not one given in options.env.
        execvpe(argv[0], argv.data(), envp.data());
        ChildFails("cannot run the program", errno, 127);
    }
    if (pid > 0) setpgid(pid, pid); // whichever side comes first
    // After a failed fork this holds -1, so Wait gives nullopt and Stop does nothing.
    return Process(pid);
}

Ran RunToEnd(const std::vector<std::string>& args, SpawnOptions options, Ms timeout) {
    Ran ran;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return ran;
    const auto end = Clock::now() + timeout;
    options.stdoutFd = fds[1];
    Process process = Spawn(args, options);
    // Without this the test would hold a writing end itself and never read the end of the output.
    close(fds[1]);
    char buffer[65536];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, MsUntil(end));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ran.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Output and exit share one deadline: of 30000 ms, 10000 spent reading leave 20000. On a
    // time-out the status is nullopt, the output so far is kept, and the destructor stops the
    // group.
    ran.status = process.Wait(Ms(MsUntil(end)));
    return ran;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the raw wait status, not an exit code: on Linux 768 gives "exit 3" and 9 gives "signal 9".
std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace harness

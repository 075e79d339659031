/*
 * Starts, watches and cleans up what the end-to-end tests need: child programs, pseudo-terminals,
 * runs of the demo, an Xvfb server and a headless sway session. Spawn() and Launch() fork and
 * exec, and the Process they yield is signalled as a group and reaped once. RunToEnd() builds on
 * Spawn() to collect output, and the screen, key and window helpers run their tools through it or
 * talk to X directly. In a demo run, a reader thread moves terminal bytes into a buffer that the
 * waiting methods search under a lock. A sway session starts its watcher before it makes a user,
 * so that cleanup does not depend on the test living to the end.
 */
#include "e2e.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

// Milliseconds left until `end`, at least 0, for poll().
int MsUntil(Clock::time_point end) {
    // The cast drops fractions, so less than 1 ms left counts as 0. The cap of 1 << 30 ms, about
    // 12 days, keeps a far deadline inside the int that poll() takes.
    auto left = std::chrono::duration_cast<Ms>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The environment for a program that a test starts: the test's own, without what would
// lead the program to the desktop that the test itself runs in, without the names in
// `unset` and in `extra`, then `extra`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                          const std::vector<std::string>& unset) {
    // The entries of `extra` are appended after the filtering, so a caller can still set one of
    // these names on purpose, as StartX() does with DISPLAY for the window manager.
    std::vector<std::string> dropped = {"DISPLAY",         "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                        "XDG_RUNTIME_DIR", "SWAYSOCK",        "I3SOCK",
                                        "FONTDEMO_DEBUG"};
    dropped.insert(dropped.end(), unset.begin(), unset.end());
    // "DISPLAY=:5" puts "DISPLAY" on the list, so the inherited value cannot stand beside the new
    // one. Two entries for a name make it unclear which one a program reads.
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

// Builds the null-terminated array that the exec calls want. The pointers lead into `strings`,
// which must outlive the result and must not change meanwhile. It allocates, so Spawn() and
// Launch() call it before fork().
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In a child between fork and exec: takes on `account`, asks the kernel for SIGKILL when
// the test process dies, and ends at once if that has already happened. Only calls that
// are safe after fork.
void BecomeTestsChild(pid_t parent, const std::optional<Account>& account) {
    // The order matters: once setuid() has given up root, the groups could no longer be changed. A
    // failed step ends the child with 126, so a program never runs as the wrong user.
    if (account &&
        (setgroups(0, nullptr) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0))
        _exit(126);
    // After the change of user: a change of credentials clears the death signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died before prctl() took effect, no signal will come any more. The child has
    // then been given a new parent, which shows as a different getppid().
    if (getppid() != parent) _exit(126);
}

// Closes every descriptor from 3 up, except `keep`.
void CloseInheritedDescriptors(int keep = -1) {
    // For keep = 5 this closes 3 to 4 and then 6 upwards. For keep = 3 the lower range would run
    // from 3 to 2, which the kernel rejects, so it is left out.
    if (keep >= 3) {
        if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
        close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
    } else {
        close_range(3, ~0U, 0);
    }
}

// A system administration tool by its full path where it is one (PATH may lack sbin).
std::string AdminTool(const std::string& name) {
    // Falls back to the bare name, which an exec call that searches PATH can still resolve.
    for (const char* dir : {"/usr/sbin/", "/sbin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return name;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Processes

Process::Process(pid_t pid) : pid_(pid) {
    // A failed fork hands in -1, which leaves an empty object: Wait() and Stop() do nothing on it.
    // Where the kernel gives no pidfd, the field is negative and Ended() asks in another way.
    if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

// The source must forget the pid and the descriptor. Otherwise two objects would signal, reap and
// close the same child, and the second might hit a number that has been reused.
Process::Process(Process&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), status_(other.status_) {
    other.pid_ = other.pidfd_ = -1;
    other.status_.reset();
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is stopped and reaped first, since its pid is about to be
        // overwritten. This can block for the grace period.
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

// Tells whether the child has ended without reaping it, so the pid and the group id stay reserved
// for the signals that Reap() and Stop() send. A timeout of 0 ms only looks.
bool Process::Ended(Ms timeout) {
    const auto end = Clock::now() + timeout;
    if (pidfd_ >= 0) {
        for (;;) {
            // A pidfd becomes readable when its process ends. An interrupted poll() starts again
            // with the time that is left, not with the full timeout.
            pollfd p{pidfd_, POLLIN, 0};
            int r = poll(&p, 1, MsUntil(end));
            if (r > 0) return true;
            if (r == 0 || errno != EINTR) return false;
        }
    }
    return WaitUntil(
        [this] {
            // WNOWAIT leaves the child waitable for Reap(). With WNOHANG the call also succeeds
            // while nothing has ended. The zeroed si_pid then tells the two cases apart.
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == pid_;
        },
        timeout);
}

// Collects the exit status and kills whatever the leader left behind in its group. Must run at
// most once per child, which the checks of status_ in Wait() and Stop() ensure. waitpid() has no
// timeout here, so callers first see the child end or send it SIGKILL.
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

// Gives the raw wait status, as Describe() reads it, or nothing when time runs out. After the
// child is reaped, further calls return the stored status at once, so polling with 0 ms is fine.
std::optional<int> Process::Wait(Ms timeout) {
    if (status_ || pid_ <= 0) return status_;
    if (!Ended(timeout)) return std::nullopt;
    return Reap();
}

// Asks with SIGTERM, waits for `grace`, then forces the end with SIGKILL and reaps. Calling it
// again, or on an empty object, does nothing.
void Process::Stop(Ms grace) {
    if (pid_ <= 0 || status_) return;
    // The group may not exist yet if the child has not reached setsid() or setpgid(). The signal
    // then goes to the single process instead.
    if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
    if (!Ended(grace) && kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
    Reap();
}

// Starts a program in a process group of its own, with /dev/null for each standard stream that the
// options do not direct elsewhere. A failed exec is not reported here: it shows later as exit
// status 127.
Process Spawn(const std::vector<std::string>& args, const SpawnOptions& options) {
    // Everything that allocates is done before fork(). Another thread, such as a run's reader, may
    // hold the allocator's lock at that moment, and in the child nobody would release it.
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
        // Must follow the line for stdout: with stderrToStdout, descriptor 1 is copied as it
        // stands, so it has to lead to its final target already.
        dup2(options.stderrToStdout ? 1 : options.stderrFd >= 0 ? options.stderrFd : null, 2);
        // The test opens its pipes with close-on-exec. The flag is cleared in the child alone, so
        // other programs started by the test do not receive this descriptor.
        if (options.keepFd >= 0) fcntl(options.keepFd, F_SETFD, 0);
        BecomeTestsChild(parent, options.account);
        CloseInheritedDescriptors(options.keepFd);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Both sides make the call because either may run first. Without the one here, an early Stop()
    // could find no group; without the child's own, the program could start other processes before
    // it has a group.
    if (pid > 0) setpgid(pid, pid); // whichever side comes first
    return Process(pid);
}

// Runs a program and collects its stdout, plus its stderr if the options merge the two. One
// deadline covers both the reading and the wait for the exit. An empty status means that the
// program could not be started or did not end in time; `out` then holds what had arrived.
Ran RunToEnd(const std::vector<std::string>& args, SpawnOptions options, Ms timeout) {
    Ran ran;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return ran;
    const auto end = Clock::now() + timeout;
    options.stdoutFd = fds[1];
    Process process = Spawn(args, options);
    // While the test holds a write end itself, read() would never report the end of the output.
    close(fds[1]);
    char buffer[65536];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, MsUntil(end));
        // Signals only restart the wait. A timeout (0) or another error ends the reading.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        // A return of 0 means that every write end is closed. That includes copies held by
        // processes which the program started, so one left running delays the end up to the
        // deadline.
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ran.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    ran.status = process.Wait(Ms(MsUntil(end)));
    return ran;
}

// ---------------------------------------------------------------------------------------
// Pseudo-terminals

Pty::Pty(Pty&& other) noexcept
    : master(other.master), slave(other.slave), slaveName(std::move(other.slaveName)) {
    other.master = other.slave = -1;
}

// Closes the pair held so far before taking over the other one. The source is left with -1 in both
// fields, so its destructor closes nothing.
Pty& Pty::operator=(Pty&& other) noexcept {
    if (this != &other) {
        ClosePty(*this);
        master = other.master;
        slave = other.slave;
        slaveName = std::move(other.slaveName);
        other.master = other.slave = -1;
    }
    return *this;
}

Pty::~Pty() { ClosePty(*this); }

// Opens both ends and sets the size. Success shows in `slave`: it stays negative if a step before
// or in its opening fails. The test keeps the slave end open so that the terminal does not hang up
// when a program exits, and its settings can still be read afterwards.
Pty OpenPty(unsigned short columns, unsigned short rows) {
    Pty pty;
    // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal.
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return pty;
    pty.slaveName = ptsname(pty.master);
    pty.slave = open(pty.slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A typical terminal, except that output bytes arrive as written (no NL to CR NL), so
    // the test sees exactly the line ends that the program sends.
    termios t{};
    tcgetattr(pty.slave, &t);
    // With ONLCR set, "a\n" would arrive at the master as three bytes; now it arrives as two.
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(pty.slave, TCSANOW, &t);
    winsize size{rows, columns, 0, 0};
    ioctl(pty.slave, TIOCSWINSZ, &size);
    return pty;
}

// Safe to repeat, since the fields are -1 afterwards: an explicit call and the destructor do not
// close a reused number.
void ClosePty(Pty& pty) {
    if (pty.slave >= 0) close(pty.slave);
    if (pty.master >= 0) close(pty.master);
    pty.slave = pty.master = -1;
}

// Compares field by field because a memcmp() of the whole struct would also take in padding. The
// line discipline and the separate speed fields are not compared.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads through the slave end that the test holds, so it works before, during and after a run. If
// the call fails, the result is all zero.
termios SettingsOf(const Pty& pty) {
    termios t{};
    tcgetattr(pty.slave, &t);
    return t;
}

// ---------------------------------------------------------------------------------------
// Runs of the demo

std::string DemoRun::Output() {
    std::lock_guard<std::mutex> guard(lock);
    return output;
}

// Searches everything received so far, not just new bytes. Text that came before the call
// therefore counts at once, and text split over two reads is still found.
bool DemoRun::WaitForOutput(const std::string& text, Ms timeout) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [&] { return output.find(text) != std::string::npos; });
}

// Waits for the program and, the first time it is seen to have ended, also for the last of its
// output. After that the buffer can be compared as a whole.
std::optional<int> DemoRun::Wait(Ms timeout) {
    std::optional<int> status = process.Wait(timeout);
    if (status && !drained) {
        // Set before the mark is written, so later calls do not send another one into the
        // terminal.
        drained = true;
        // What the program wrote is on its way through the terminal: a mark written behind
        // it arrives after all of it.
        const std::string mark = "[end of run " + std::to_string(pid) + "]";
        // Needs the test's slave end to be open still. The pid in the mark, as in "[end of run
        // 4711]", keeps it apart from the marks of other runs on the same terminal.
        if (slaveFd >= 0 &&
            write(slaveFd, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size())) {
            std::unique_lock<std::mutex> guard(lock);
            if (changed.wait_for(guard, Ms(10000),
                                 [&] { return output.find(mark) != std::string::npos; }))
                output.erase(output.find(mark), mark.size());
        }
    }
    return status;
}

// The order counts: the program stops first, then the reader is woken and joined, and only then
// are the pipe ends that it polls closed.
DemoRun::~DemoRun() {
    process.Stop();
    // The reader polls without a timeout, so join() needs something to wake it.
    if (wakeFds[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(wakeFds[1], "x", 1);
    }
    if (reader.joinable()) reader.join();
    for (int fd : wakeFds)
        if (fd >= 0) close(fd);
    for (const std::string& path : {stdoutPath, stderrPath})
        if (!path.empty()) unlink(path.c_str());
}

// Runs the demo, or another program, on the terminal `pty`. Unlike Spawn() it gives the child a
// session of its own, as a controlling terminal requires. The reader thread keeps a reference to
// `run` and uses the descriptors of `pty`, so `run` must not move and `pty` must stay open until
// `run` is destroyed.
void Launch(DemoRun& run, const Pty& pty, const LaunchOptions& options) {
    std::vector<std::string> extra;
    if (!options.display.empty()) extra.push_back("DISPLAY=" + options.display);
    // In the sanitizer build: SDL's video drivers keep (and unload) allocations of their
    // own until exit. Leaks in the program's code are the unit tests' and valgrind's job.
    extra.push_back("ASAN_OPTIONS=detect_leaks=0");
    extra.insert(extra.end(), options.extraEnv.begin(), options.extraEnv.end());
    std::vector<std::string> env = ChildEnvironment(extra, options.unsetEnv);
    // The wrapper comes first and gets the program and its arguments as its own last arguments.
    std::vector<std::string> args = options.wrapper;
    args.push_back(options.program.empty() ? FONTDEMO_PATH : options.program);
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    // The files are made before fork() so that the test knows their names. The child opens them
    // again by name, and ~DemoRun() removes them.
    for (auto [wanted, path] : {std::pair{options.stdoutToFile, &run.stdoutPath},
                                std::pair{options.stderrToFile, &run.stderrPath}}) {
        if (!wanted) continue;
        char name[] = "/tmp/fontdemo-output-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        *path = name;
    }
    // Without the wake-up pipe the reader could not be ended, so nothing is started at all.
    if (pipe2(run.wakeFds, O_CLOEXEC) != 0) return;
    run.masterFd = pty.master;
    run.slaveFd = pty.slave;
    run.launched = std::chrono::system_clock::now();
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Makes the child leader of a new session and of a group with its own pid. The first is
        // needed to take a controlling terminal, the second for the group signals in Process.
        setsid();
        int tty =
            open(pty.slaveName.c_str(), options.noControllingTty ? O_RDWR | O_NOCTTY : O_RDWR);
        if (!options.noControllingTty) ioctl(tty, TIOCSCTTY, 0);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        close(tty);
        // The later lines win: a given descriptor replaces the file, and a closed stream overrides
        // both. The files must be opened before the change of user, because mkstemp() made them
        // readable and writable for the test's user alone.
        if (options.stdoutToFile) dup2(open(run.stdoutPath.c_str(), O_WRONLY | O_TRUNC), 1);
        if (options.stderrToFile) dup2(open(run.stderrPath.c_str(), O_WRONLY | O_TRUNC), 2);
        if (options.stdoutFd >= 0) dup2(options.stdoutFd, 1);
        if (options.stdoutClosed) close(1);
        if (options.stdinClosed) close(0);
        // Comes after the opening of terminal and files, which may be out of the account's reach,
        // and before exec, so that the program itself starts with the account's rights.
        BecomeTestsChild(parent, options.account);
        // Descriptors above 2 that the test holds are not the program's to inherit.
        CloseInheritedDescriptors();
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    run.process = Process(pid);
    run.pid = pid;
    run.reader = std::thread([&run] {
        pollfd p[2] = {{run.masterFd, POLLIN, 0}, {run.wakeFds[0], POLLIN, 0}};
        nfds_t watched = 2;
        for (;;) {
            if (poll(p, watched, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked ahead of the terminal: a wake-up ends the thread even if more output is
            // waiting.
            if (p[1].revents != 0 || (p[0].revents & POLLNVAL) != 0) return;
            if (p[0].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(run.masterFd, buffer, sizeof buffer);
            if (n > 0) {
                // The lock covers only the append, not the blocking read, so Output() and the
                // waiting methods are not held up while the terminal is silent.
                std::lock_guard<std::mutex> guard(run.lock);
                run.output.append(buffer, static_cast<std::size_t>(n));
                run.changed.notify_all();
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The terminal hung up: only the wake-up is left to wait for.
                p[0] = p[1];
                watched = 1;
            }
        }
    });
}

// Tells when the program sleeps waiting for input, so that a test can type without guessing a
// delay. It looks at the process that Launch() forked: with a wrapper that stays as parent, that
// is the wrapper.
bool WaitForInputWait(const DemoRun& run, Ms timeout) {
    const std::string path = "/proc/" + std::to_string(run.pid) + "/wchan";
    // The kernel function in which a process sleeps has different names on different kernels, so
    // several are accepted.
    const char* const inputWaits[] = {"do_sys_poll", "do_poll",    "poll_schedule_timeout",
                                      "do_select",   "ep_poll",    "do_epoll_wait",
                                      "n_tty_read",  "wait_woken", "core_sys_select"};
    return WaitUntil(
        [&] {
            std::ifstream in(path);
            std::string wchan;
            in >> wchan;
            wchan = wchan.substr(0, wchan.find('.')); // no compiler suffix (".constprop.0")
            return std::find(std::begin(inputWaits), std::end(inputWaits), wchan) !=
                   std::end(inputWaits);
        },
        timeout);
}

// Plays the terminal's part: waits for the program's query, then writes the answer to the master,
// where the program reads it as input. An empty answer stands for a terminal that stays silent.
// The whole output is searched, so a query seen earlier satisfies a later call too.
bool AnswerQuery(DemoRun& run, const Pty& pty, const std::string& answer) {
    if (!run.WaitForOutput(Query, Ms(10000))) return false;
    return answer.empty() ||
           write(pty.master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
}

// Returns the first complete image sequence after the switch to graphics, with its terminator but
// without the switch itself. The result is empty if none is complete in time.
std::string WaitForImage(DemoRun& run, Ms timeout) {
    std::string image;
    auto complete = [&image](const std::string& out) {
        std::size_t from = out.find(EnterGraphics);
        if (from == std::string::npos) return false;
        from += EnterGraphics.size();
        bool sixel = out.compare(from, 3, "\x1bPq") == 0;
        std::size_t last = sixel ? out.find("\x1b\\", from) : out.find("m=0;", from);
        std::size_t end = last == std::string::npos ? last : out.find("\x1b\\", last);
        if (end == std::string::npos) return false;
        // The 2 takes in the two bytes of ESC \. With from = 10 and the terminator at 50, the
        // image is the 42 bytes from 10 to 51.
        image = out.substr(from, end + 2 - from);
        return true;
    };
    std::unique_lock<std::mutex> guard(run.lock);
    run.changed.wait_for(guard, timeout, [&] { return complete(run.output); });
    return image;
}

// A file that is missing or cannot be read gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns a raw wait status into words for test messages: "exit 3" for a program that returned 3,
// "signal 9" for one that was killed.
std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// ---------------------------------------------------------------------------------------
// X servers

namespace {

// Windows come and go while the test looks at them: an X error there is no failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib's default handler ends the whole process on an error such as a window that is gone. The
// handler is shared by the process, so it is set before a connection is opened. The caller closes
// the display.
Display* OpenDisplay(const std::string& name) {
    XSetErrorHandler(IgnoreXError);
    return XOpenDisplay(name.c_str());
}

bool WindowManagerRunning(Display* d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The call succeeds for a missing property as well, with a count of 0. Only a count of 1 shows
    // that a window manager has announced itself on the root window.
    bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &count, &after, &data) == Success &&
                 count == 1;
    if (data) XFree(data);
    return found;
}

// The viewable window titled "VELDIX06" at most `depth` levels below `w`, or 0.
Window FindTitled(Display* d, Window w, int depth) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, "VELDIX06") == 0;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    // With depth 2 from the root, this visits the root, its children and their children. That
    // reaches a window which a window manager has put inside a frame of its own.
    if (depth == 0) return 0;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = FindTitled(d, children[i], depth - 1);
        if (children) XFree(children);
    }
    return found;
}

} // namespace

// Starts Xvfb on a display number that the server picks itself, so that parallel tests do not
// collide, and optionally waits for a window manager. On failure, what has been started stays in
// `x` for StopX().
bool StartX(XServer& x, int width, int height, bool withWindowManager) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    SpawnOptions server;
    // The argument names the descriptor by number, so the child must hold it under the same
    // number.
    server.keepFd = fds[1];
    x.server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                      "-nolisten", "tcp", "-noreset"},
                     server);
    // With this copy closed, a server that dies early ends the reading below at once instead of
    // after 20 seconds.
    close(fds[1]);
    // The server writes its display number when it is ready for clients.
    std::string number;
    const auto end = Clock::now() + Ms(20000);
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // One byte at a time up to the line end: "99\n" gives "99", and the display becomes ":99".
    while (poll(&p, 1, MsUntil(end)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return false;
    x.display = ":" + number;
    x.width = width;
    x.height = height;
    if (!withWindowManager) return true;
    SpawnOptions manager;
    manager.env = {"DISPLAY=" + x.display};
    x.windowManager = Spawn({"openbox", "--sm-disable"}, manager);
    Display* d = OpenDisplay(x.display);
    if (!d) return false;
    // Windows opened before the manager is in charge would behave differently, so a test starts
    // only after its announcement.
    bool ready = WaitUntil([d] { return WindowManagerRunning(d); }, Ms(10000));
    XCloseDisplay(d);
    return ready;
}

// The window manager is a client of the server, so it goes first and does not see its connection
// break.
void StopX(XServer& x) {
    x.windowManager.Stop();
    x.server.Stop();
}

// Three bytes per pixel, row by row from the top left. The result is empty when the display or the
// image cannot be had.
std::vector<std::uint8_t> GrabScreen(const XServer& x) {
    std::vector<std::uint8_t> rgb;
    Display* d = OpenDisplay(x.display);
    if (!d) return rgb;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(x.width),
                              static_cast<unsigned>(x.height), AllPlanes, ZPixmap);
    if (image) {
        rgb.reserve(static_cast<std::size_t>(x.width) * x.height * 3);
        for (int yy = 0; yy < x.height; ++yy) {
            for (int xx = 0; xx < x.width; ++xx) {
                unsigned long px = XGetPixel(image, xx, yy);
                // The shifts fit the layout of the 24-bit screen that StartX() asks for: pixel
                // 0x336699 gives the bytes 0x33, 0x66 and 0x99.
                rgb.push_back(static_cast<std::uint8_t>((px & image->red_mask) >> 16));
                rgb.push_back(static_cast<std::uint8_t>((px & image->green_mask) >> 8));
                rgb.push_back(static_cast<std::uint8_t>(px & image->blue_mask));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return rgb;
}

bool DemoWindowShown(const XServer& x) {
    Display* d = OpenDisplay(x.display);
    if (!d) return false;
    bool shown = FindTitled(d, DefaultRootWindow(d), 2) != 0;
    XCloseDisplay(d);
    return shown;
}

// Asks the window to close as a window manager would when the user clicks its close button, so the
// program goes through its own exit path. Without a matching window nothing happens.
void CloseDemoWindow(const XServer& x) {
    Display* d = OpenDisplay(x.display);
    if (!d) return;
    if (Window w = FindTitled(d, DefaultRootWindow(d), 2)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, the X server delivers the event to the client that created the
        // window.
        XSendEvent(d, w, False, NoEventMask, &e);
        // Waits until the server has handled the event, before the connection goes away.
        XSync(d, False);
    }
    XCloseDisplay(d);
}

// The key goes to whatever has the input focus. The tool's result is dropped, so a test has to
// check for the effect of the key.
void SendKey(const XServer& x, const std::string& key) {
    SpawnOptions options;
    options.env = {"DISPLAY=" + x.display};
    RunToEnd({"xdotool", "key", key}, options, Ms(10000));
}

// ---------------------------------------------------------------------------------------
// Headless sway

namespace {

// The members of every object in a JSON text, one map per object, in the order the
// objects open; nested values are left out of their parent's map. Enough for sway's
// answers; malformed text ends the reading early.
class JsonObjects {
  public:
    // The whole text is read here. `s_` only refers to the caller's string, which therefore has to
    // live through the construction.
    explicit JsonObjects(const std::string& text) : s_(text) { Value(); }
    // Loops use `JsonObjects(text).objects` directly, which keeps the temporary alive for the
    // whole loop. An accessor function returning a reference would not do so before C++23.
    std::vector<std::map<std::string, std::string>> objects;

  private:
    // Skips white space and shows the next character without taking it. '\0' stands for the end of
    // the text.
    char Peek() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    // Starts on the opening quote and stops behind the closing one. A backslash is dropped and the
    // character after it is taken as it is, so \" does not end the string.
    std::string String() {
        std::string out;
        for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
            out += s_[i_];
        }
        ++i_;
        return out;
    }
    // Returns the text of a string, number or word, such as "1.5" or "true". Objects and arrays
    // return an empty string, and the objects in them are added to the list on the way.
    std::string Value() {
        char c = Peek();
        if (c == '{') {
            Object();
            return {};
        }
        if (c == '[') {
            ++i_;
            while (Peek() != ']' && Peek() != '\0') {
                Value();
                if (Peek() == ',') ++i_;
            }
            ++i_;
            return {};
        }
        if (c == '"') return String();
        std::size_t from = i_;
        while (i_ < s_.size() && std::strchr(",}] \t\r\n", s_[i_]) == nullptr)
            ++i_;
        return s_.substr(from, i_ - from);
    }
    void Object() {
        ++i_;
        // An index and not a reference, because a nested object adds to the vector, which may move
        // its elements. {"a":1,"b":{"c":2}} gives two maps: the first with a = "1" and an empty b,
        // the second with c = "2".
        std::size_t index = objects.size();
        objects.emplace_back();
        while (Peek() == '"') {
            std::string key = String();
            if (Peek() != ':') return;
            ++i_;
            std::string value = Value();
            objects[index][key] = value;
            if (Peek() == ',') ++i_;
        }
        ++i_;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// What a program needs to run inside the session: its user, its folder as home and runtime folder,
// and the sockets found so far. WAYLAND_DISPLAY is left out until the socket is known.
SpawnOptions SessionOptions(const Sway& sway, const std::vector<std::string>& extraEnv = {}) {
    SpawnOptions options;
    options.account = sway.account;
    options.env = {"XDG_RUNTIME_DIR=" + sway.dir, "HOME=" + sway.dir, "SWAYSOCK=" + sway.ipc};
    if (!sway.socket.empty()) options.env.push_back("WAYLAND_DISPLAY=" + sway.socket);
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    return options;
}

// Returns -1 when sway does not answer, so a failed question is taken neither for "no keyboard"
// nor for "one keyboard" by NewKeyboard().
int Keyboards(const Sway& sway) {
    Ran ran = RunInSession(sway, {"swaymsg", "-r", "-t", "get_inputs"});
    if (!ran.status || *ran.status != 0) return -1;
    int keyboards = 0;
    for (const auto& input : JsonObjects(ran.out).objects) {
        auto type = input.find("type");
        keyboards += type != input.end() && type->second == "keyboard";
    }
    return keyboards;
}

// True when sway answers on its socket and its output has the configured mode and scale.
bool OutputReady(const Sway& sway) {
    Ran ran = RunInSession(sway, {"swaymsg", "-r", "-t", "get_outputs"});
    if (!ran.status || *ran.status != 0) return false;
    for (const auto& o : JsonObjects(ran.out).objects) {
        // The list also holds objects nested inside the outputs. Those without both keys are
        // passed over.
        auto scale = o.find("scale"), active = o.find("active");
        if (scale != o.end() && active != o.end() && active->second == "true" &&
            std::atof(scale->second.c_str()) == sway.output.scale)
            return true;
    }
    return false;
}

// How many processes (zombies included, until reaped) run with `uid` as their real or
// effective user.
int ProcessesOf(uid_t uid) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The process may have ended since the folder was listed. The file then yields no lines
        // and nothing is counted.
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Uid:", 0) != 0) continue;
            unsigned long real = 0, effective = 0;
            // The first two numbers of the line are the real and the effective id. The blank in
            // the format also matches the tabs between them.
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
    // Forks twice: the first child exits at once, so the watcher gets a new parent outside the
    // test's tree, and the test reaps the first child below without waiting for the watcher.
    if (first == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(watch[0], 3);
        dup2(done[1], 4);
        // This also closes the watcher's own copy of the test's write end. With that open, the
        // read below would never see the end.
        close_range(5, ~0U, 0);
        std::string received;
        char buffer[64];
        for (;;) {
            // Blocks for the whole session. A return of 0 means that the test has closed its end
            // or has died, since the kernel closes the descriptors of a dead process.
            ssize_t n = read(3, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        // The id comes as text, such as "998\n". If nothing was sent there is no user to clean up,
        // and only the folder is removed.
        const long uid = received.empty() ? 0 : std::atol(received.c_str());
        // Repeats because a process may fork while the others are being killed. The limit of 1000
        // rounds, with 5 ms of sleep in each, keeps the watcher from waiting forever.
        for (int i = 0; uid > 0 && i < 1000 && ProcessesOf(static_cast<uid_t>(uid)) > 0; ++i) {
            // A separate process, because giving up root cannot be undone and the watcher still
            // needs it for userdel. The check of setuid() is vital: as root, the same kill() would
            // hit nearly every process of the machine.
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
        // Only after the processes are gone, since they could still write into the folder. The
        // user goes last.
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
    // The test keeps one end of each pipe. With its copy of done[1] closed, reading `watcherFd`
    // reports the end as soon as the watcher exits.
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
        // Leaves out plain files that share the prefix, such as the lock file beside a Wayland
        // socket. `socket` gets the bare name, which clients look up in XDG_RUNTIME_DIR, while
        // `ipc` gets the full path.
        if (!entry.is_socket(error)) continue;
        if (name.rfind("wayland-", 0) == 0) sway.socket = name;
        if (name.rfind("sway-ipc.", 0) == 0) sway.ipc = entry.path().string();
    }
}

} // namespace

// Brings up a session in steps: folder, watcher, user, configuration, compositor, keyboard. Except
// for `Started`, `why` tells what went wrong. `NoUser` is a result of its own for a machine where
// no user can be added. What exists at a failure stays recorded in `sway` for StopSway().
SwayStart StartSway(Sway& sway, const SwayOutput& output, bool xwayland, std::string& why) {
    sway.output = output;
    char dir[] = "/tmp/fontdemo-sway-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        why = std::string("cannot make a folder: ") + std::strerror(errno);
        return SwayStart::Failed;
    }
    sway.dir = dir;
    // Only root can add a user. Otherwise the session runs as the test's own user, `account` stays
    // empty, and the demo is used straight from the build tree.
    const bool root = geteuid() == 0;
    if (root) {
        std::random_device random;
        sway.user =
            "fontdemo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000);
    }
    if (!StartWatcher(sway)) {
        // Without a watcher nobody else would remove the folder, so it is done here.
        std::filesystem::remove_all(sway.dir);
        why = "cannot start the session's watcher";
        return SwayStart::Failed;
    }
    if (root) {
        SpawnOptions merged;
        // Puts useradd's error message into the captured output, from where it goes into `why`.
        merged.stderrToStdout = true;
        Ran added = RunToEnd({AdminTool("useradd"), "--system", "--no-create-home", "--home-dir",
                              "/nonexistent", "--shell", "/usr/sbin/nologin", "--user-group",
                              "--comment", "fontdemo end-to-end test session", sway.user},
                             merged, Ms(60000));
        passwd entry{}, *found = nullptr;
        char buffer[4096];
        // getpwnam_r() returns 0 for an unknown name too and then leaves `found` null, so both
        // have to be checked.
        if (!added.status || *added.status != 0 ||
            getpwnam_r(sway.user.c_str(), &entry, buffer, sizeof buffer, &found) != 0 ||
            found == nullptr) {
            why =
                "cannot add an unprivileged user for the session (useradd: " + Trimmed(added.out) +
                ")";
            return SwayStart::NoUser;
        }
        sway.account = Account{found->pw_uid, found->pw_gid};
        const std::string uid = std::to_string(found->pw_uid) + "\n";
        // Sent before anything runs as the new user. From here on the watcher can clean up even if
        // the test is killed.
        if (write(sway.watchFd, uid.data(), uid.size()) != static_cast<ssize_t>(uid.size())) {
            why = "cannot reach the session's watcher";
            return SwayStart::Failed;
        }
        // mkdtemp() makes a folder that only its owner can enter, and sway has to create its
        // sockets in it.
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
    } else {
        sway.demoPath = FONTDEMO_PATH;
    }

    const std::string config = sway.dir + "/config";
    {
        std::ofstream out(config);
        out << "output HEADLESS-1 resolution " << output.width << "x" << output.height << " scale "
            << output.scale << "\n";
        if (xwayland)
            out << "xwayland enable\nexec printenv DISPLAY > \"$XDG_RUNTIME_DIR/display\"\n";
        else
            out << "xwayland disable\n";
    }
    const std::string logPath = sway.dir + "/sway.log";
    // The test opens the log itself and passes the descriptor on, so messages from the very start
    // of sway are caught too.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        why = std::string("cannot write sway's log: ") + std::strerror(errno);
        return SwayStart::Failed;
    }
    if (sway.account) {
        [[maybe_unused]] int a = chown(config.c_str(), sway.account->uid, sway.account->gid);
        [[maybe_unused]] int b = fchown(log, sway.account->uid, sway.account->gid);
    }
    SpawnOptions options;
    options.account = sway.account;
    options.env = {"XDG_RUNTIME_DIR=" + sway.dir, "HOME=" + sway.dir, "WLR_BACKENDS=headless",
                   "WLR_LIBINPUT_NO_DEVICES=1"};
    options.stdoutFd = options.stderrFd = log;
    sway.compositor = Spawn({"sway", "-c", config}, options);
    close(log);

    const std::string displayFile = sway.dir + "/display";
    bool up = WaitUntil(
        [&] {
            // An early end of sway also stops the waiting. The check after the loop tells this
            // case from a session that is up.
            if (sway.compositor.Wait(Ms(0))) return true;
            FindSockets(sway);
            if (sway.socket.empty() || sway.ipc.empty()) return false;
            if (xwayland) {
                std::ifstream in(displayFile);
                std::string line;
                // Reaching the end of the file without a line end means that the line is still
                // being written. Only a complete line is taken as the display name.
                if (!std::getline(in, line) || in.eof() || line.empty()) return false;
                sway.xDisplay = line;
            }
            // Comes last, because the question goes through the socket that FindSockets() has to
            // find first.
            return OutputReady(sway);
        },
        Ms(30000));
    if (sway.compositor.Wait(Ms(0)) || !up) {
        why = std::string(up ? "sway ended at start-up" : "sway did not come up") + "\n" +
              SwayLog(sway);
        return SwayStart::Failed;
    }
    if (!NewKeyboard(sway)) {
        why = "no virtual keyboard\n" + SwayLog(sway);
        return SwayStart::Failed;
    }
    return SwayStart::Started;
}

// Ends the session and waits until its folder and user are gone, for at most 60 seconds. The
// descriptors are -1 afterwards, so the destructor can follow an explicit call.
void StopSway(Sway& sway) {
    sway.keyboard.Stop();
    sway.compositor.Stop();
    // Closing this end is the signal for the watcher to begin its cleanup.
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
    // Keeps the last 3000 bytes, where the reason for a failure is most likely to be, so that test
    // messages stay readable.
    return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
}

// Replaces the session's virtual keyboard. The old one must be gone from sway's list first, or a
// count of 1 could still mean the old keyboard.
bool NewKeyboard(Sway& sway) {
    sway.keyboard.Stop();
    if (!WaitUntil([&] { return Keyboards(sway) == 0; }, Ms(10000))) return false;
    // The keyboard exists as long as this process runs. It sleeps for 600000 ms, ten minutes,
    // before it presses its key.
    sway.keyboard = Spawn({"wtype", "-s", "600000", "-k", "F24"}, SessionOptions(sway));
    return WaitUntil([&] { return Keyboards(sway) == 1; }, Ms(10000));
}

// Options for Launch() that place the demo in this session, under the session's user. Without
// Xwayland `xDisplay` is empty, and Launch() then sets no DISPLAY.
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

// Takes a picture of the session as RGB bytes, in the same layout as the version for X. Anything
// unexpected in the answer gives an empty result and never a partial picture.
std::vector<std::uint8_t> GrabScreen(const Sway& sway) {
    Ran ran = RunInSession(sway, {"grim", "-t", "ppm", "-"});
    // P6, width, height, maximum value, one white-space byte, then the pixels.
    std::size_t at = 0;
    std::vector<std::string> header;
    // Reads the four header words. For a 4 by 2 picture, "P6\n4 2\n255\n" leaves `at` on the last
    // line end, and the step below moves it to 11, the first pixel byte.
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
    // The length must match exactly: the 4 by 2 picture needs 11 + 24 = 35 bytes. This also makes
    // the copy below stay within the data.
    if (!ran.status || *ran.status != 0 || header.size() != 4 || header[0] != "P6" ||
        header[1] != std::to_string(sway.output.width) ||
        header[2] != std::to_string(sway.output.height) || header[3] != "255" ||
        ran.out.size() != at + size)
        return {};
    return std::vector<std::uint8_t>(ran.out.begin() + static_cast<std::ptrdiff_t>(at),
                                     ran.out.end());
}

// Lists the windows that sway knows, or nothing if it does not answer.
std::vector<SwayView> Views(const Sway& sway) {
    std::vector<SwayView> views;
    Ran ran = RunInSession(sway, {"swaymsg", "-r", "-t", "get_tree"});
    if (!ran.status || *ran.status != 0) return views;
    for (auto& node : JsonObjects(ran.out).objects) {
        // Only windows carry a "shell" entry in sway's tree; the root, outputs, workspaces and
        // containers do not.
        if (node.count("shell") == 0) continue;
        // A missing key reads as an empty string, so the pid becomes 0 and the window does not
        // count as full-screen.
        views.push_back({std::atol(node["pid"].c_str()), node["shell"], node["name"],
                         node["fullscreen_mode"] == "1"});
    }
    return views;
}

// Passes the arguments to wtype as they are. True means only that the tool ended with 0, not that
// the demo has already handled the keys.
bool Type(const Sway& sway, const std::vector<std::string>& wtypeArgs) {
    std::vector<std::string> args = {"wtype"};
    args.insert(args.end(), wtypeArgs.begin(), wtypeArgs.end());
    Ran ran = RunInSession(sway, args);
    return ran.status && *ran.status == 0;
}

// "kill" is sway's command for closing a window, here for the windows whose owner has this pid. It
// is not a signal to the process.
bool CloseWindowsOf(const Sway& sway, pid_t pid) {
    Ran ran = RunInSession(sway, {"swaymsg", "[pid=" + std::to_string(pid) + "]", "kill"});
    return ran.status && *ran.status == 0;
}

// Gathers 6 bits per character and gives out a byte whenever 8 are there. "TWE=" works as 19, 22,
// 4: after the second, 1238 >> 4 = 77 is 'M'; after the third, the low byte of 79236 >> 2 is 97,
// 'a'. The 2 bits left over are dropped.
std::string Base64Decode(std::string_view text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int d = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        // Padding, line breaks and other characters outside the alphabet are skipped, not treated
        // as errors.
        if (d < 0) continue;
        // Old bits run out at the top of `value`, which is harmless: it is unsigned, and only the
        // lowest bits are still needed.
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace e2e

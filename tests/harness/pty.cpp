/*
 * Opens pseudo-terminals, runs a program on one and lets a test wait for what it writes or for the
 * state it sleeps in. A Pty owns its two descriptors, while Launch only lends them to the DemoRun,
 * so the Pty has to stay open until the run is destroyed. Launch forks the program and starts a
 * reader thread that appends the terminal's bytes to the run's output under its lock and signals a
 * condition variable. The functions that wait for text or an image sleep on that variable and
 * search the collected output.
 */
#include "harness/pty.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

// ---------------------------------------------------------------------------------------
// Pseudo-terminals

Pty::Pty(Pty&& other) noexcept
    : master(other.master), slave(other.slave), slaveName(std::move(other.slaveName)) {
    // The source gives up its descriptors, so that its destructor doesn't close the ones this
    // object now owns.
    other.master = other.slave = -1;
}

Pty& Pty::operator=(Pty&& other) noexcept {
    // Without this check a self-assignment would close the descriptors it is about to keep.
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

Pty OpenPty(unsigned short columns, unsigned short rows) {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On failure the slave stays -1, which is what callers test; a master already open is closed
    // by the destructor of the returned Pty.
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return pty;
    pty.slaveName = ptsname(pty.master);
    // Keeping a slave descriptor open in the test also keeps the master from reporting a hang-up
    // when the program exits. O_NOCTTY stops the terminal from becoming the test's own controlling
    // terminal.
    pty.slave = open(pty.slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A typical terminal, except that output bytes arrive as written (no NL to CR NL), so
    // the test sees exactly the line ends that the program sends.
    termios t{};
    tcgetattr(pty.slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(pty.slave, TCSANOW, &t);
    winsize size{rows, columns, 0, 0};
    ioctl(pty.slave, TIOCSWINSZ, &size);
    return pty;
}

// Resetting both to -1 makes a second call do nothing, as when the destructor follows an explicit
// close.
void ClosePty(Pty& pty) {
    if (pty.slave >= 0) close(pty.slave);
    if (pty.master >= 0) close(pty.master);
    pty.slave = pty.master = -1;
}

bool SameSettings(const termios& a, const termios& b) {
    // Compared field by field, since a memcmp of the whole struct would also compare padding and
    // fields that don't count here.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios SettingsOf(const Pty& pty) {
    termios t{};
    tcgetattr(pty.slave, &t);
    return t;
}

// ---------------------------------------------------------------------------------------
// Runs of the demo

std::string DemoRun::Output() {
    // Returns a copy, because the reader thread may append as soon as the lock is released.
    std::lock_guard<std::mutex> guard(lock);
    return output;
}

bool DemoRun::WaitForOutput(const std::string& text, Ms timeout) {
    std::unique_lock<std::mutex> guard(lock);
    // The search covers the whole output from its start, so text that came before the call
    // succeeds at once.
    return changed.wait_for(guard, timeout, [&] { return output.find(text) != std::string::npos; });
}

std::optional<int> DemoRun::Wait(Ms timeout) {
    std::optional<int> status = process.Wait(timeout);
    // Wait may be called many times, also through Running(); the mark is written only on the first
    // call that sees the end.
    if (status && !drained) {
        drained = true;
        // What the program wrote is on its way through the terminal: a mark written behind
        // it arrives after all of it.
        const std::string mark = "[end of run " + std::to_string(pid) + "]";
        // The mark takes the slave side, the same way as the program's output, so the terminal
        // keeps their order.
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

DemoRun::~DemoRun() {
    process.Stop();
    if (wakeFds[1] >= 0) {
        [[maybe_unused]] ssize_t n = write(wakeFds[1], "x", 1);
    }
    // The reader uses the wake pipe and this object's members, so it has to finish before the
    // descriptors are closed and the members destroyed.
    if (reader.joinable()) reader.join();
    for (int fd : wakeFds)
        if (fd >= 0) close(fd);
    // Redirected output disappears with the run, so a test has to read these files first.
    for (const std::string& path : {stdoutPath, stderrPath})
        if (!path.empty()) unlink(path.c_str());
}

void Launch(DemoRun& run, const Pty& pty, const LaunchOptions& options) {
    std::vector<std::string> extra;
    if (!options.display.empty()) extra.push_back("DISPLAY=" + options.display);
    // In the sanitizer build: SDL's video drivers keep (and unload) allocations of their
    // own until exit. Leaks in the program's code are the unit tests' and valgrind's job.
    extra.push_back("ASAN_OPTIONS=detect_leaks=0");
    extra.insert(extra.end(), options.extraEnv.begin(), options.extraEnv.end());
    std::vector<std::string> env = ChildEnvironment(extra, options.unsetEnv);
    // The wrapper comes first: wrapper {"valgrind"} and args {"-x"} give valgrind, the program,
    // -x, and execvpe then looks up valgrind in PATH.
    std::vector<std::string> args = options.wrapper;
    args.push_back(options.program.empty() ? FONTDEMO_PATH : options.program);
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    for (auto [wanted, path] : {std::pair{options.stdoutToFile, &run.stdoutPath},
                                std::pair{options.stderrToFile, &run.stderrPath}}) {
        if (!wanted) continue;
        char name[] = "/tmp/fontdemo-output-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        *path = name;
    }
    if (pipe2(run.wakeFds, O_CLOEXEC) != 0) return;
    run.masterFd = pty.master;
    run.slaveFd = pty.slave;
    run.launched = std::chrono::system_clock::now();
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only a session leader without a controlling terminal can take one, so this precedes the
        // open and TIOCSCTTY.
        setsid();
        int tty =
            open(pty.slaveName.c_str(), options.noControllingTty ? O_RDWR | O_NOCTTY : O_RDWR);
        if (!options.noControllingTty) ioctl(tty, TIOCSCTTY, 0);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        close(tty);
        // Later redirections override earlier ones: the file replaces the terminal, stdoutFd
        // replaces the file, and closing wins over both. The files are opened before
        // BecomeTestsChild receives the account, since mkstemp made them accessible to the test's
        // user only.
        if (options.stdoutToFile) dup2(open(run.stdoutPath.c_str(), O_WRONLY | O_TRUNC), 1);
        if (options.stderrToFile) dup2(open(run.stderrPath.c_str(), O_WRONLY | O_TRUNC), 2);
        if (options.stdoutFd >= 0) dup2(options.stdoutFd, 1);
        if (options.stdoutClosed) close(1);
        if (options.stdinClosed) close(0);
        BecomeTestsChild(parent, options.account);
        // Descriptors above 2 that the test holds are not the program's to inherit.
        CloseInheritedDescriptors();
        execvpe(argv[0], argv.data(), envp.data());
        ChildFails("cannot run the program", errno, 127);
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
            if (p[1].revents != 0 || (p[0].revents & POLLNVAL) != 0) return;
            if (p[0].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(run.masterFd, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard<std::mutex> guard(run.lock);
                // A read may end in the middle of an escape sequence, so searches run on the
                // joined output, not on single chunks.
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

namespace {

// Waits at most `timeout` until the kernel function the main thread sleeps in is one of
// `waits`.
template <std::size_t N>
bool WaitForSleepIn(const DemoRun& run, const char* const (&waits)[N], Ms timeout) {
    const std::string path = "/proc/" + std::to_string(run.pid) + "/wchan";
    return WaitUntil(
        [&] {
            std::ifstream in(path);
            std::string wchan;
            in >> wchan;
            // For "do_sys_poll.constprop.0" the dot is at 11, leaving "do_sys_poll"; without a
            // dot, find gives npos and the whole name stays.
            wchan = wchan.substr(0, wchan.find('.')); // no compiler suffix (".constprop.0")
            return std::find(std::begin(waits), std::end(waits), wchan) != std::end(waits);
        },
        timeout);
}

} // namespace

bool WaitForInputWait(const DemoRun& run, Ms timeout) {
    // Several names for the same kind of wait, because the function reported differs with the
    // system call and the kernel.
    const char* const inputWaits[] = {"do_sys_poll", "do_poll",    "poll_schedule_timeout",
                                      "do_select",   "ep_poll",    "do_epoll_wait",
                                      "n_tty_read",  "wait_woken", "core_sys_select"};
    return WaitForSleepIn(run, inputWaits, timeout);
}

bool WaitForPause(const DemoRun& run, Ms timeout) {
    const char* const sleeps[] = {"hrtimer_nanosleep", "do_nanosleep", "common_nsleep"};
    return WaitForSleepIn(run, sleeps, timeout);
}

bool AnswerQuery(DemoRun& run, const Pty& pty, const std::string& answer) {
    if (!run.WaitForOutput(Query, Ms(10000))) return false;
    // Bytes written to the master reach the program as typed input. An empty answer plays a
    // terminal that stays silent, and counts as success once the query has come.
    return answer.empty() ||
           write(pty.master, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
}

std::string WaitForImage(DemoRun& run, Ms timeout) {
    std::string image;
    // Runs again from the start at each wake-up, with run.lock held, and sets the image only when
    // its end has arrived, so a timeout returns an empty string.
    auto complete = [&image](const std::string& out) {
        std::size_t from = out.find(EnterGraphics);
        if (from == std::string::npos) return false;
        from += EnterGraphics.size();
        bool sixel = out.compare(from, 3, "\x1bPq") == 0;
        // A sixel stream ends at its first ESC \, but each kitty chunk has one too, so there the
        // search first finds the last chunk by its "m=0;".
        std::size_t last = sixel ? out.find("\x1b\\", from) : out.find("m=0;", from);
        std::size_t end = last == std::string::npos ? last : out.find("\x1b\\", last);
        if (end == std::string::npos) return false;
        image = out.substr(from, end + 2 - from);
        return true;
    };
    std::unique_lock<std::mutex> guard(run.lock);
    run.changed.wait_for(guard, timeout, [&] { return complete(run.output); });
    return image;
}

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
        // Skipped characters leave the collected bits alone. In "TQ==" T and Q yield 'M', and the
        // 4 bits left over are dropped.
        if (d < 0) continue;
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        // At most 12 bits are pending here, so one byte per character is enough. For "TW", 19 and
        // 22 make 1238 with 12 bits; shifted right by 4 that is 77, 'M', and 4 bits wait for the
        // next character.
        if (bits >= 8) {
            bits -= 8;
            // The mask removes bits already output, which remain in the upper part of value.
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace harness

// End-to-end helpers: the real fontdemo binary on a pseudo-terminal that the test reads
// and types into, optionally with a real X server (Xvfb) and a window manager, or with a
// real Wayland compositor (headless sway).
//
// Every process that these helpers start belongs to the test: it runs in a process group
// of its own, an owner object stops the group when it goes out of scope (a failed
// assertion included), and the kernel sends it SIGKILL when the test process dies first
// (PR_SET_PDEATHSIG, so also when the test binary is killed outright). The death signal
// follows the thread that started the process: start processes from the test's own
// thread. A compositor session's user and folder are removed by a watcher process of their
// own, whichever way the test ends. Waits are bounded and end as soon as what they wait for
// has happened; nothing reads output after a fixed sleep.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// What the demo writes and what a terminal answers.
inline const std::string Banner = "VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam\r\n";
inline const std::string GraphicsError = "BGI Error: Graphics not initialized (use InitGraph)\r\n";
inline const std::string Query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
inline const std::string EnterGraphics = "\x1b[?25l\x1b[H\x1b[2J\x1b[H";
inline const std::string LeaveGraphics = "\x1b[H\x1b[2J\x1b[?25h";
inline const std::string ShowCursor = "\x1b[?25h";
inline const std::string SixelAnswer = "\x1b[?62;4;22c";
inline const std::string KittyAnswer = "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c";
inline const std::string PlainAnswer = "\x1b[?62;22c";

// A user account to run a process as.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// A process that the test started, in a process group of its own (or a session, which is
// one). Moving hands the process on; destruction stops it.
class Process {
  public:
    Process() = default;
    explicit Process(pid_t pid);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Stop(); }

    pid_t Pid() const { return pid_; }
    // Waits at most `timeout` for the process to end, then reaps it, ending what is left
    // of its group first. Its wait status, or nullopt while it runs (or was never started).
    std::optional<int> Wait(Ms timeout);
    // Ends the group: SIGTERM, at most `grace` for the leader to go, then SIGKILL for all.
    // Nothing when it has already been reaped.
    void Stop(Ms grace = Ms(3000));

  private:
    bool Ended(Ms timeout);
    std::optional<int> Reap();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
};

struct SpawnOptions {
    std::vector<std::string> env;   // NAME=VALUE, added to the test's environment
    std::optional<Account> account; // run as this user (the test must be root)
    int stdoutFd = -1;              // standard output; -1: /dev/null
    int stderrFd = -1;              // standard error; -1: /dev/null
    bool stderrToStdout = false;    // or where standard output goes
    int keepFd = -1;                // one more descriptor that the program inherits
};

// Starts `args` (looked up in PATH) with standard input from /dev/null. The test's
// DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and sway's socket variables are not passed on,
// so that no program of a test ever reaches the desktop that the test runs in.
Process Spawn(const std::vector<std::string>& args, const SpawnOptions& options = {});

struct Ran {
    std::optional<int> status; // nullopt: stopped at the time-out
    std::string out;           // standard output
};
// Runs `args` to its end, at most `timeout`, collecting its standard output.
Ran RunToEnd(const std::vector<std::string>& args, SpawnOptions options, Ms timeout);

// Calls `done` until it is true or `timeout` has passed; its last answer.
template <typename Done>
bool WaitUntil(Done done, Ms timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(Ms(5));
    }
}

// A pseudo-terminal: the test holds the master and a slave descriptor, to read what the
// program writes, type keys and check the terminal's settings.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string slaveName;

    Pty() = default;
    Pty(Pty&& other) noexcept;
    Pty& operator=(Pty&& other) noexcept;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty();
};
Pty OpenPty(unsigned short columns = 80, unsigned short rows = 24);
void ClosePty(Pty& pty);

// The terminal settings that matter to a person: modes and control characters.
bool SameSettings(const termios& a, const termios& b);
termios SettingsOf(const Pty& pty);

struct LaunchOptions {
    std::string display;               // DISPLAY for the program; empty: none at all
    bool stdoutToFile = false;         // standard output redirected to a file (else the terminal)
    bool stderrToFile = false;         // standard error too
    int stdoutFd = -1;                 // or to this descriptor (a pipe, /dev/full)
    bool stdoutClosed = false;         // or closed
    bool stdinClosed = false;          // standard input closed
    bool noControllingTty = false;     // a new session without a terminal; standard input and
                                       // error still reach the pseudo-terminal, for the test
    std::vector<std::string> extraEnv; // NAME=VALUE
    std::vector<std::string> unsetEnv; // names
    std::vector<std::string> wrapper;  // a command that runs the demo, e.g. valgrind
    std::optional<Account> account;    // run as this user (the test must be root)
    std::string program;               // the demo binary; empty: the one of this build
    std::vector<std::string> args;     // the program's arguments
};

// A running fontdemo on a pseudo-terminal, with everything it writes to the terminal
// collected as it comes. Destruction ends the run (SIGKILL to its session) if it goes on.
struct DemoRun {
    pid_t pid = -1;
    std::string stdoutPath, stderrPath; // the files, when redirected to files
    std::chrono::system_clock::time_point launched;

    // Bytes that reached the terminal so far; once the run has ended, all of them.
    std::string Output();
    // Waits at most `timeout` until the output contains `text`.
    bool WaitForOutput(const std::string& text, Ms timeout);
    // Waits at most `timeout` for the program to end; its wait status, or nullopt while it
    // runs. Once it has ended, the output holds everything that it wrote.
    std::optional<int> Wait(Ms timeout);
    bool Running() { return !Wait(Ms(0)).has_value(); }
    ~DemoRun();

    // Inside: the process, the terminal and the reader thread.
    Process process;
    int masterFd = -1;
    int slaveFd = -1;
    int wakeFds[2] = {-1, -1};
    bool drained = false;
    std::thread reader;
    std::mutex lock;
    std::condition_variable changed;
    std::string output;
};

// Starts the demo binary on `pty`.
void Launch(DemoRun& run, const Pty& pty, const LaunchOptions& options);

// Waits at most `timeout` until the program's main thread sleeps in a wait for input (a
// poll, select or read in the kernel), as it does in the key wait once the screen is up.
bool WaitForInputWait(const DemoRun& run, Ms timeout);

// True when the run still goes on `time` later (a key that must not end it was sent).
inline bool StillRunningAfter(DemoRun& run, Ms time) { return !run.Wait(time).has_value(); }

// Waits for the demo's graphics query and answers it with `answer` (none when empty).
// False when no query came.
bool AnswerQuery(DemoRun& run, const Pty& pty, const std::string& answer);

// Waits until the output holds a whole image after entering graphics mode (a sixel stream,
// or kitty chunks up to the last) and returns the image's bytes; empty on timeout.
std::string WaitForImage(DemoRun& run, Ms timeout);

// The whole content of a file; empty when there is none.
std::string ReadFile(const std::string& path);

// "exit N" or "signal N", for messages.
std::string Describe(int status);

// A private X server on a free display, optionally with openbox as window manager.
struct XServer {
    Process server;
    Process windowManager;
    std::string display; // ":N"
    int width = 0, height = 0;
};
bool StartX(XServer& x, int width, int height, bool withWindowManager);
void StopX(XServer& x);

// The whole X screen as RGB bytes.
std::vector<std::uint8_t> GrabScreen(const XServer& x);
// True when a viewable top-level window titled "VELDIX06" exists.
bool DemoWindowShown(const XServer& x);
// Asks the demo's window to close, as a window manager's close button does
// (WM_DELETE_WINDOW).
void CloseDemoWindow(const XServer& x);
// Sends a key (an xdotool key name such as "a", "F1", "ctrl+Pause") through XTest.
void SendKey(const XServer& x, const std::string& key);

// A headless sway with one output of `width` x `height` device pixels at `scale`.
struct SwayOutput {
    int width = 1920, height = 1080, scale = 1;
};

// A headless sway session of its own. Sway refuses to run as root: when the test runs as
// root the session gets an unprivileged user made for it (with a passwd entry, which
// Xwayland needs to accept that user's clients), and the session's programs, the demo
// included, run as that user. Otherwise everything runs as the test's own user.
struct Sway {
    SwayOutput output;
    std::optional<Account> account; // the session's user, when made for it
    std::string user;               // its name
    std::string dir;                // XDG_RUNTIME_DIR and HOME, mode 700, the session's own
    std::string socket;             // WAYLAND_DISPLAY
    std::string ipc;                // SWAYSOCK
    std::string xDisplay;           // Xwayland's DISPLAY, when it is enabled
    std::string demoPath;           // the demo binary as the session's user reaches it
    Process compositor;
    Process keyboard;   // the current virtual keyboard
    int watchFd = -1;   // the watcher ends its cleanup when this closes
    int watcherFd = -1; // reaches its end when the watcher is done
    ~Sway();
};

enum class SwayStart { Started, NoUser, Failed };
// Starts sway (with Xwayland when `xwayland`) and a first virtual keyboard. NoUser: the
// test runs as root and cannot add a user; `why` says what went wrong.
SwayStart StartSway(Sway& sway, const SwayOutput& output, bool xwayland, std::string& why);
// Ends the compositor and removes the session's user and folder.
void StopSway(Sway& sway);
// The end of sway's log, for messages.
std::string SwayLog(const Sway& sway);

// Replaces the session's virtual keyboard with a fresh one, and waits until the seat has
// it: before each run of the demo, so that the seat has a keymap from the start.
bool NewKeyboard(Sway& sway);

// Options for launching the demo into the session, as its user would.
LaunchOptions OnSway(const Sway& sway);

// Runs a client program of the session (grim, wtype, swaymsg) as the session's user, with
// `extraEnv` (NAME=VALUE) added to the session's environment.
Ran RunInSession(const Sway& sway, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {}, Ms timeout = Ms(10000));

// The output as RGB bytes, in device pixels (grim); empty on failure.
std::vector<std::uint8_t> GrabScreen(const Sway& sway);

// A window of the compositor's tree.
struct SwayView {
    long pid = 0;
    std::string shell; // "xdg_shell" or "xwayland"
    std::string title;
    bool fullscreen = false;
};
std::vector<SwayView> Views(const Sway& sway);

// Types through wtype, e.g. {"-k", "a"} or {"-M", "shift", "-m", "shift"}.
bool Type(const Sway& sway, const std::vector<std::string>& wtypeArgs);
// Asks the windows of process `pid` to close, as the compositor's kill binding does.
bool CloseWindowsOf(const Sway& sway, pid_t pid);

// A test on a fresh pseudo-terminal whose settings must be as they were at the end.
class OnPseudoTerminal : public ::testing::Test {
  protected:
    void SetUp() override { Open(80, 24); }
    void TearDown() override {
        EXPECT_TRUE(SameSettings(before, SettingsOf(pty))) << "terminal settings not restored";
        ClosePty(pty);
    }
    // Starts again on a terminal of `columns` x `rows` characters.
    void Open(unsigned short columns, unsigned short rows) {
        pty = OpenPty(columns, rows);
        ASSERT_GE(pty.slave, 0);
        before = SettingsOf(pty);
    }

    Pty pty;
    termios before{};
};

// Standard base64 decoded, anything outside the alphabet (padding, line ends) skipped.
std::string Base64Decode(std::string_view text);

} // namespace e2e

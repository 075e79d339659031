// End-to-end tests on a pseudo-terminal: the real program (the demo, or another given)
// on a terminal that the test reads and types into, with everything the program writes
// collected as it comes; the bytes the demo writes and a terminal answers; a test fixture
// whose terminal settings must be as they were at the end.
#pragma once

#include "harness/process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <termios.h>

namespace harness {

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

// Waits at most `timeout` until the program's main thread sleeps in a timed sleep, as it
// does in the pause after the banner (a signal sent then cannot land in the banner's write).
bool WaitForPause(const DemoRun& run, Ms timeout);

// True when the run still goes on `time` later (a key that must not end it was sent).
inline bool StillRunningAfter(DemoRun& run, Ms time) { return !run.Wait(time).has_value(); }

// Waits for the demo's graphics query and answers it with `answer` (none when empty).
// False when no query came.
bool AnswerQuery(DemoRun& run, const Pty& pty, const std::string& answer);

// Waits until the output holds a whole image after entering graphics mode (a sixel stream,
// or kitty chunks up to the last) and returns the image's bytes; empty on timeout.
std::string WaitForImage(DemoRun& run, Ms timeout);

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

} // namespace harness

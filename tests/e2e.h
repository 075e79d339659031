// End-to-end helpers: the real fontdemo binary on a pseudo-terminal that the test reads
// and types into, optionally with a real X server (Xvfb) and a window manager.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

// A pseudo-terminal: the test holds the master and a slave descriptor, to read what the
// program writes, type keys and check the terminal's settings.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string slaveName;
};
Pty OpenPty(unsigned short columns = 80, unsigned short rows = 24);
void ClosePty(Pty& pty);

// The terminal settings that matter to a person: modes and control characters.
bool SameSettings(const termios& a, const termios& b);
termios SettingsOf(const Pty& pty);

struct LaunchOptions {
    std::string display;               // DISPLAY for the program; empty: none at all
    bool stdoutToFile = false;         // standard output redirected to a file (else the terminal)
    int stdoutFd = -1;                 // or to this descriptor (a pipe, /dev/full)
    bool stdoutClosed = false;         // or closed
    bool stdinClosed = false;          // standard input closed
    bool noControllingTty = false;     // a new session without a terminal; standard input and
                                       // error still reach the pseudo-terminal, for the test
    std::vector<std::string> extraEnv; // NAME=VALUE
    std::vector<std::string> unsetEnv; // names
    std::vector<std::string> wrapper;  // a command that runs the demo, e.g. valgrind
    std::string program;               // the binary to run instead of the demo
    std::vector<std::string> args;     // its arguments
};

// A running fontdemo on `pty`, with everything it writes to the terminal collected.
struct DemoRun {
    pid_t pid = -1;
    int masterFd = -1;
    std::string stdoutPath;
    std::chrono::system_clock::time_point launched;
    std::thread reader;
    std::mutex lock;
    std::string output; // bytes that reached the terminal so far
    bool done = false;
    int status = -1;

    std::string Output();
    // Waits until the output contains `text`; false on timeout.
    bool WaitForOutput(const std::string& text, Ms timeout);
    // Waits for the program to end; returns its wait status, or nullopt on timeout.
    std::optional<int> Wait(Ms timeout);
    bool Running();
    ~DemoRun();
};

// Starts the demo binary (its path comes from the build) on `pty`.
void Launch(DemoRun& run, const Pty& pty, const LaunchOptions& options);

// Waits for the demo's graphics query and answers it with `answer` (none when empty).
// False when no query came.
bool AnswerQuery(DemoRun& run, const Pty& pty, const std::string& answer);

// Waits until the output holds a whole image after entering graphics mode (a sixel stream,
// or kitty chunks up to the last) and returns the image's bytes; empty on timeout.
std::string WaitForImage(DemoRun& run, Ms timeout);

// "exit N" or "signal N", for messages.
std::string Describe(int status);

// A private X server on a free display, optionally with openbox as window manager.
struct XServer {
    pid_t server = -1;
    pid_t windowManager = -1;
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
        ClosePty(pty);
        pty = OpenPty(columns, rows);
        ASSERT_GE(pty.slave, 0);
        before = SettingsOf(pty);
    }

    Pty pty;
    termios before{};
};

} // namespace e2e

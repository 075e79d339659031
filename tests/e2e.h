// End-to-end helpers: the real fontdemo binary on a pseudo-terminal that the test reads
// and types into, optionally with a real X server (Xvfb) and a window manager.
#pragma once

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

// A pseudo-terminal: the test holds the master and a slave descriptor, to read what the
// program writes, type keys and check the terminal's settings.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string slaveName;
};
Pty OpenPty();
void ClosePty(Pty& pty);

// The terminal settings that matter to a person: modes and control characters.
bool SameSettings(const termios& a, const termios& b);
termios SettingsOf(const Pty& pty);

struct LaunchOptions {
    std::string display;       // DISPLAY for the program; empty: none at all
    bool stdoutToFile = false; // standard output redirected to a file (else the terminal)
    bool noControllingTty = false;
    std::vector<std::string> extraEnv; // NAME=VALUE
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

} // namespace e2e

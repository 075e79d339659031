// End-to-end tests' processes: every program that a test starts belongs to the test. It
// runs in a process group of its own, an owner object stops the group when it goes out of
// scope (a failed assertion included), and the kernel sends it SIGKILL when the test
// process dies first (PR_SET_PDEATHSIG, so also when the test binary is killed outright).
// The death signal follows the thread that started the process: start processes from the
// test's own thread. Waits are bounded and end as soon as what they wait for has happened.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The limit of a wait for a start (a server answering, a program's first picture): a
// minute, as a machine running two suites at once may need. Such a wait ends as soon as
// what it awaits has happened, so a generous limit costs nothing when all goes well.
inline constexpr Ms StartLimit{60000};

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

// The whole content of a file; empty when there is none.
std::string ReadFile(const std::string& path);

// "exit N" or "signal N", for messages.
std::string Describe(int status);

// ---- For the other parts of the harness, which start processes of their own ----------

// Milliseconds left until `end`, at least 0, for poll().
int MsUntil(Clock::time_point end);

// The environment for a program that a test starts: the test's own, without what would
// lead the program to the desktop that the test itself runs in, without the names in
// `unset` and in `extra`, then `extra`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                          const std::vector<std::string>& unset);

// Pointers to the strings, then a null pointer, for exec; valid while `strings` lives.
std::vector<char*> Pointers(std::vector<std::string>& strings);

// Makes two pipes (close-on-exec); false, with neither left open, when one cannot be made.
bool TwoPipes(int (&first)[2], int (&second)[2]);

// In a child between fork and exec: writes "harness: WHAT (errno N)" on standard error and
// ends with `status` (126: it could not become the program's process; 127: no program).
[[noreturn]] void ChildFails(const char* what, int error, int status);

// In a child between fork and exec: takes on `account`, asks the kernel for SIGKILL when
// the test process dies, and ends at once if that has already happened. Only calls that
// are safe after fork.
void BecomeTestsChild(pid_t parent, const std::optional<Account>& account);

// Closes every descriptor from 3 up, except `keep` (none when below 3).
void CloseInheritedDescriptors(int keep = -1);

// The first of `names` that is an executable file in one of `folders` (each name looked
// for in every folder before the next name), or "" when none is.
std::string FindProgram(const std::vector<std::string>& names,
                        const std::vector<std::string>& folders);
// The folders of PATH, or /usr/bin and /bin without one.
std::vector<std::string> PathFolders();
// A system administration tool by its full path where it is one (PATH may lack sbin).
std::string AdminTool(const std::string& name);

} // namespace harness

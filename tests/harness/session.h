// A desktop session's own user and folder, for the compositors that the tests start (sway,
// mutter, KWin): when the test runs as root, an unprivileged user made for the session (its
// number drawn far above the system's range, which other roots on the kernel share); a
// folder of mode 700 that is its XDG_RUNTIME_DIR and HOME; a copy of the demo (and of any
// other program the session runs) inside it, since the build tree may be out of the user's
// reach. A watcher process outside the test's process tree ends every process of the
// user (of its number in this root: another root's user of that number is another user),
// removes the folder and the user when the test closes its end, or dies. It does not
// start any program itself.
#pragma once

#include "harness/desktop.h"
#include "harness/process.h"

#include <optional>
#include <string>
#include <vector>

namespace harness {

struct Session {
    std::optional<Account> account; // the session's user, when made for it
    std::string user;               // its name, when made for it
    std::string dir;                // XDG_RUNTIME_DIR and HOME, mode 700
    std::string demoPath;           // the demo as the session's user reaches it
    int watchFd = -1;               // the watcher ends its cleanup when this closes
    int watcherFd = -1;             // reaches its end when the watcher is done
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();
};

enum class SessionStart { Started, NoUser, Failed };
// Makes the folder (/tmp/fontdemo-NAME-XXXXXX), the watcher and, as root, the user (with a
// passwd entry, which Xwayland needs to accept that user's clients), and copies the demo
// in. NoUser: the test runs as root and cannot add a user; `why` says what went wrong.
SessionStart StartSession(Session& session, const std::string& name, std::string& why);
// Closes the watcher's end and waits (at most a minute) until it has cleaned up.
void EndSession(Session& session);
// Copies `path` into the session's folder as `name`, executable and owned by the session's
// user (a plain copy: no file capabilities); the copy's path, or "" on failure.
std::string CopyIntoSession(const Session& session, const std::string& path,
                            const std::string& name);
// A file in the session's folder that its user may write: created empty, handed over.
std::string SessionFile(const Session& session, const std::string& name);
// The session's log `name` (a SessionFile), opened to append; -1 with `why` when it cannot be.
int OpenSessionLog(const Session& session, const std::string& name, std::string& why);
// Options for a program of the session: its user, `env` added, output to `logFd` (-1:
// none) or collected by RunToEnd.
SpawnOptions AsSession(const Session& session, std::vector<std::string> env, int logFd = -1);
// Options for launching the demo into the session, as its user would, with `env` added.
LaunchOptions DemoInSession(const Session& session, std::vector<std::string> env);

// DBUS_SESSION_BUS_ADDRESS=... for the session's own bus (the socket "bus" in its folder).
std::string SessionBusAddress(const Session& session);
// Starts the session's D-Bus session bus into `bus` (with `env`, output to `logFd`) and
// waits (at most a minute) until its socket takes a connection; true when it does and the
// bus still runs.
bool StartSessionBus(const Session& session, const std::vector<std::string>& env, int logFd,
                     Process& bus);

// A binary PPM (P6, maximum value 255) as an image; nullopt when `ppm` is not one.
std::optional<Image> ParsePpm(const std::string& ppm);

} // namespace harness

/*
 * Checks whether a server answers on a Unix socket and gathers what a failed start needs
 * explained. WaylandAnswers does a full registry round trip and compares the announced globals
 * with a wanted list, while Listens only tries to connect. StartReport joins a program's exit
 * status, user, runtime folder, environment and log text into one message. MemoryLog makes an
 * in-memory file and ReadAll returns the contents of such a descriptor, so a log can be kept
 * without a path on disk.
 */
#include "harness/answers.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

void AddGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<std::vector<std::string>*>(data)->push_back(interface);
}
void RemoveGlobal(void*, wl_registry*, uint32_t) {}
const wl_registry_listener Registry = {AddGlobal, RemoveGlobal};

void SyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener Sync = {SyncDone};

// Reads and dispatches the display's events until `done`, the connection fails or `end`.
bool DispatchUntil(wl_display* display, const bool& done, Clock::time_point end) {
    // Each pass empties the queue, announces a read, flushes the requests, waits and then reads. A
    // successful prepare must be matched by a read or a cancel, which is why the exits before the
    // read cancel first.
    while (!done) {
        // Preparing fails while events are still queued, so they are dispatched first; that
        // dispatch may already set `done`, hence the check below.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return false;
        if (done) {
            wl_display_cancel_read(display);
            break;
        }
        // EAGAIN only means the socket's send buffer is full, so it does not count as a lost
        // connection.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        // The wait is worked out anew from `end` on each pass, so signals that interrupt it do not
        // extend the deadline.
        const int r = poll(&p, 1, MsUntil(end));
        if (r <= 0) {
            wl_display_cancel_read(display);
            if (r < 0 && errno == EINTR) continue;
            return false;
        }
        // The read uses up the prepared state even when it fails, so nothing is cancelled here.
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return false;
    }
    return true;
}

std::string UserOf(const std::optional<Account>& account) {
    const uid_t uid = account ? account->uid : getuid();
    const gid_t gid = account ? account->gid : getgid();
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    std::string text = "user ";
    text += getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
                ? std::string(found->pw_name)
                : std::string("(no passwd entry)");
    text += " (uid " + std::to_string(uid) + ", gid " + std::to_string(gid);
    if (account) {
        text += ", no supplementary groups";
    } else {
        // The first call only asks for the number of groups; a failure (-1) is clamped to an empty
        // list.
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
        const int n = getgroups(static_cast<int>(groups.size()), groups.data());
        text += ", groups";
        for (int i = 0; i < n; ++i)
            text += " " + std::to_string(groups[static_cast<std::size_t>(i)]);
    }
    return text + ")";
}

// The owner and mode of the folder a variable of `env` names, e.g. XDG_RUNTIME_DIR.
std::string FolderOf(const std::vector<std::string>& env, const std::string& name) {
    for (const std::string& e : env) {
        // The "=" is part of the match, so a longer variable name with the same beginning is
        // passed over.
        if (e.rfind(name + "=", 0) != 0) continue;
        const std::string path = e.substr(name.size() + 1);
        struct stat s {};
        if (stat(path.c_str(), &s) != 0)
            return name + " " + path + ": " + std::strerror(errno) + "\n";
        char mode[8];
        // Mode 0700 gives "700" and 01777 gives "1777"; four digits and the terminator fit the
        // buffer.
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(s.st_mode & 07777));
        return name + " " + path + ": owner " + std::to_string(s.st_uid) + ", group " +
               std::to_string(s.st_gid) + ", mode " + mode + "\n";
    }
    return "";
}

} // namespace

bool WaylandAnswers(const std::string& path, const std::vector<std::string>& globals, Ms timeout,
                    std::string& why) {
    const auto end = Clock::now() + timeout;
    wl_display* display = wl_display_connect(path.c_str());
    if (display == nullptr) {
        why = "cannot connect to " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> listed;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &Registry, &listed);
    bool done = false;
    // The server handles requests in order, so the callback fires after the globals that the
    // registry request produced. `listed` and `done` are locals that the listeners write to, valid
    // until the display is disconnected below.
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &Sync, &done);
    const bool answered = DispatchUntil(display, done, end);
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) {
        why = "no answer to a registry round trip on " + path;
        return false;
    }
    std::string missing;
    // `why` stays untouched when nothing is missing.
    for (const std::string& g : globals)
        if (std::find(listed.begin(), listed.end(), g) == listed.end()) missing += " " + g;
    if (!missing.empty()) why = "the globals of " + path + " lack" + missing;
    return missing.empty();
}

bool Listens(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null: a path as long as the array itself is
    // refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool taken =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return taken;
}

std::string StartReport(const std::string& program, const std::optional<int>& status,
                        const SpawnOptions& options, const std::string& log) {
    std::string text = program;
    if (!status) {
        text += " did not answer (it still runs)";
    } else {
        text += " ended at start-up: " + Describe(*status);
        if (WIFSIGNALED(*status)) text += std::string(" (") + strsignal(WTERMSIG(*status)) + ")";
    }
    // The folder and the listing both come from this one environment, built from the options
    // rather than read from the program.
    const std::vector<std::string> env = ChildEnvironment(options.env, {});
    text += "\nas " + UserOf(options.account) + "\n" + FolderOf(env, "XDG_RUNTIME_DIR");
    text += "environment:\n";
    for (const std::string& e : env)
        text += "  " + e + "\n";
    if (log.empty()) return text + "its log is empty";
    return text + "its log (" + std::to_string(log.size()) + " bytes):\n" + log;
}

int MemoryLog(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

std::string ReadAll(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buffer[65536];
    // Reading at explicit offsets starts from the beginning and leaves the descriptor's own
    // position alone, so a writer sharing it continues where it was.
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

} // namespace harness

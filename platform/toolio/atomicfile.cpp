/*
 * Replaces a file's content by way of a new file in the same directory, renamed over the old one
 * once its bytes are synced, so that a reader of the path finds either the old content or the new.
 * Write resolves the target and chooses between this and writing in place; WriteFresh does the
 * replacing. The new file's path and a flag are static, shared with a signal handler that removes
 * a half-written file. Failures come back as false with the system's message in `error`.
 */
#include "platform/atomicfile.h"

#include "platform/endsignals.h"
#include "platform/ttyio.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {
namespace {

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

// Static and NUL-terminated, so that the handler can pass it to unlink without allocating.
char fresh[4096]; // the new file's path, while it exists
volatile std::sig_atomic_t haveFresh = 0;

// Removes the new file, then lets the signal end the process as usual.
void OnEndSignal(int sig) {
    if (haveFresh) unlink(fresh);
    endsignals::EndAsUsual(sig);
}

bool Fail(std::string& error, int code) {
    error = std::strerror(code);
    return false;
}

// The mode for the file: that of the file it replaces, else what the umask allows.
mode_t ModeFor(const struct stat* existing) {
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    if (existing != nullptr) return existing->st_mode & 07777;
    // umask can be read only by setting it, hence the second call to restore it; a mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool WriteFresh(const std::string& path, std::string_view bytes, const struct stat* existing,
                std::string& error) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "out/a.txt" gives "out/.a.txt.XXXXXX", and "a.txt" gives "./.a.txt.XXXXXX". Staying in the
    // target's directory keeps the rename within one file system.
    const std::string pattern = dir + (dir == "." ? "/." : ".") + base + ".XXXXXX";
    if (pattern.size() >= sizeof fresh) return Fail(error, ENAMETOOLONG);
    std::memcpy(fresh, pattern.c_str(), pattern.size() + 1);
    endsignals::Catch(EndSignals, OnEndSignal);
    // Fills in the X's within `fresh` itself, which from here on names the real file.
    const int fd = mkostemp(fresh, O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        endsignals::Release(EndSignals);
        return Fail(error, code);
    }
    haveFresh = 1;
    int code = 0;
    // mkostemp creates the file with mode 0600, hence the fchmod; fsync comes before the rename,
    // so that the path never names content not yet flushed. Code -1 means that WriteAll has
    // already set `error`.
    if (!WriteAll(fd, bytes, error)) {
        code = -1;
    } else if (fchmod(fd, ModeFor(existing)) != 0 || fsync(fd) != 0) {
        code = errno;
    }
    if (close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && rename(fresh, path.c_str()) != 0) code = errno;
    if (code != 0) unlink(fresh);
    haveFresh = 0;
    endsignals::Release(EndSignals);
    if (code > 0) return Fail(error, code);
    return code == 0;
}

} // namespace

bool Write(const std::string& given, std::string_view bytes, std::string& error) {
    // Through a symbolic link the file it names is replaced, and the link stays.
    std::string path = given;
    struct stat link {};
    if (lstat(given.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = realpath(given.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return Fail(error, EISDIR);
    // A device or pipe is written in place, since a rename would put a regular file where it
    // stood.
    if (exists && !S_ISREG(existing.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return Fail(error, errno);
        bool ok = WriteAll(fd, bytes, error);
        if (close(fd) != 0 && ok) ok = Fail(error, errno);
        return ok;
    }
    return WriteFresh(path, bytes, exists ? &existing : nullptr, error);
}

bool WriteAll(int fd, std::string_view bytes, std::string& error) {
    const int code = ttyio::WriteAll(fd, bytes);
    return code == 0 || Fail(error, code);
}

// Appends to `out`, which keeps what was read before a failure; a read interrupted by a signal is
// tried again.
bool ReadAll(int fd, std::string& out, std::string& error) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return Fail(error, errno);
        }
    }
}

bool ReadFile(const std::string& path, std::string& out, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, errno);
    const bool ok = ReadAll(fd, out, error);
    close(fd);
    return ok;
}

} // namespace atomicfile

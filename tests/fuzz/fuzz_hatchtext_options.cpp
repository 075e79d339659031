// Fuzzes hatchtext's arguments: the tool's own main, built into this target, run in a
// folder of its own with any argument vector (the input's bytes split at each 0, a '/' made
// '_' so that every name stays in the folder), standard input empty and standard output
// not a terminal. Every run ends with 0, or 2 and its usage error on the standard error
// (or 1 where the arguments name a file to read the text from, which is not there); a run
// that ends with 1 or 2 writes no file, and one that ends with 0 writes at most the file
// that the last -o named, a PNG or an SVG as its name says, and nothing else.
#include <sanitizer/common_interface_defs.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int HatchtextMain(int argc, char** argv); // hatchtext.cpp's main

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::string folder; // where each run writes, its working folder while it runs
int home = -1;      // the fuzzer's own working folder, for its paths
int errors = -1;    // the memory file that takes each run's standard error

// The names in the run's folder.
std::vector<std::string> Files() {
    std::vector<std::string> names;
    if (DIR* d = opendir(".")) {
        while (const dirent* e = readdir(d)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        closedir(d);
    }
    return names;
}

constexpr std::string_view FolderPrefix = "hatchtext-fuzz-";

// Removes folder `path` and the files in it.
void RemoveFolder(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") unlink((path + "/" + std::string(name)).c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

std::string Contents(const std::string& name, std::size_t most) {
    std::string out(most, '\0');
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? read(fd, out.data(), most) : -1;
    if (fd >= 0) close(fd);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool EndsWithFolded(std::string_view s, std::string_view ending) {
    if (s.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = s[s.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// A whole number, perhaps negative, of at most 9 digits.
bool WholeNumber(std::string_view s, long& value) {
    const bool negative = s.starts_with('-');
    if (negative) s.remove_prefix(1);
    if (s.empty() || s.size() > 9) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    return true;
}

// What the arguments ask, as far as this target must know: the last file named by -o
// (empty: none), whether help or the version was asked for first, and whether they ask
// for a picture so large that drawing it would only slow the fuzzer (a valid scale above
// 1, margin above 16 or spacing beyond 64 either way, more than 24 bytes of text, the
// demonstration screen but as SVG: their parsing is the same as that of the smaller ones).
struct Asked {
    std::string output;
    bool readsFile = false; // a file to read the text from is named (-i, --input)
    bool large = false;
};

Asked Ask(const std::vector<std::string>& args) {
    Asked asked;
    std::size_t text = 0; // the bytes of the words
    bool demo = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            for (++i; i < args.size(); ++i)
                text += args[i].size();
            break;
        }
        demo = demo || arg == "--demo";
        if (arg.size() < 2 || arg[0] != '-') {
            text += arg.size();
            continue;
        }
        std::string_view name = arg, value;
        bool inline_ = false;
        if (arg.starts_with("--")) {
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq), value = arg.substr(eq + 1), inline_ = true;
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2), value = arg.substr(2), inline_ = true;
        }
        const bool takesValue = name == "-o" || name == "--output" || name == "-i" ||
                                name == "--input" || name == "--scale" || name == "--state" ||
                                name == "--color" || name == "--background" ||
                                name == "--spacing" || name == "--margin";
        if (!takesValue) continue;
        if (!inline_) {
            if (i + 1 >= args.size()) break;
            value = args[++i];
        }
        long n = 0;
        if (name == "-o" || name == "--output") asked.output = value;
        if (name == "-i" || name == "--input") asked.readsFile = value != "-";
        if (name == "--scale" && WholeNumber(value, n) && n > 1 && n <= 64) asked.large = true;
        if (name == "--margin" && WholeNumber(value, n) && n > 16 && n <= 10000) asked.large = true;
        if (name == "--spacing" && WholeNumber(value, n) && (n > 64 || n < -64) && n >= -32768 &&
            n <= 32767)
            asked.large = true;
    }
    // A long text, or the demonstration screen as PNG: compressing its pixels is most of
    // the run, and the arguments are parsed as for a short one.
    const bool svg = EndsWithFolded(asked.output, ".svg");
    if (text > 24 || (demo && !svg)) asked.large = true;
    return asked;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // libFuzzer keeps its own copy of the standard error for its reports and sends the
    // target's to /dev/null, where this target puts a memory file of its own for each run.
    static std::vector<char*> args(*argv, *argv + *argc);
    static char closeStderr[] = "-close_fd_mask=2";
    args.insert(args.begin() + 1, closeStderr);
    args.push_back(nullptr);
    *argv = args.data();
    *argc = static_cast<int>(args.size() - 1);

    // In memory where there is a tmpfs: each run that writes a file syncs it. A folder
    // left by a run that ended on a finding goes once its process has gone.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
    if (DIR* d = opendir(base.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string_view name = e->d_name;
            long pid = 0;
            if (name.starts_with(FolderPrefix) &&
                WholeNumber(name.substr(FolderPrefix.size()), pid) && pid > 0 &&
                kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                RemoveFolder(base + "/" + std::string(name));
        }
        closedir(d);
    }
    folder = base + "/" + std::string(FolderPrefix) + std::to_string(getpid());
    RemoveFolder(folder);
    Check(mkdir(folder.c_str(), 0700) == 0);
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(home >= 0);
    std::atexit([] { RemoveFolder(folder); });
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    Check(null >= 0 && dup2(null, 0) == 0 && dup2(null, 1) == 1);
    close(null);
    errors = memfd_create("hatchtext-stderr", MFD_CLOEXEC);
    Check(errors >= 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64) return 0;
    std::vector<std::string> args = {"hatchtext"};
    std::string word;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word += data[i] == '/' ? '_' : static_cast<char>(data[i]);
        }
    }
    const std::vector<std::string> given(args.begin() + 1, args.end());
    const Asked asked = Ask(given);
    if (asked.large) return 0;

    // The standard error of this run alone (libFuzzer's own is elsewhere by now).
    Check(ftruncate(errors, 0) == 0 && lseek(errors, 0, SEEK_SET) == 0 && dup2(errors, 2) == 2);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Check(chdir(folder.c_str()) == 0);
    const int status = HatchtextMain(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);

    std::string said(4096, '\0');
    const ssize_t n = pread(errors, said.data(), said.size(), 0);
    said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::vector<std::string> files = Files();
    const std::string head = files.size() == 1 ? Contents(files[0], 8) : "";
    for (const std::string& name : files)
        unlink(name.c_str());
    Check(fchdir(home) == 0);

    // 1 only for a file to read that is not there (the run's folder is empty).
    Check(status == 0 || status == 2 || (status == 1 && asked.readsFile));
    if (status == 1) {
        Check(said.starts_with("hatchtext: cannot read ") && files.empty());
        return 0;
    }
    if (status == 2) {
        // "hatchtext: WHAT (see hatchtext --help)" (WHAT may quote an argument), no file.
        Check(said.starts_with("hatchtext: ") && said.ends_with(" (see hatchtext --help)\n"));
        Check(files.empty());
        return 0;
    }
    // Nothing on the standard error but, where the font lacks characters, their note.
    Check(said.empty() ||
          (said.starts_with("hatchtext: the font has no ") && said.ends_with(": left blank\n")));
    Check(files.size() <= 1);
    if (files.empty()) return 0; // help, the version, or PNG on standard output
    // The one file is the one the last -o named, whole, in the format of its name.
    Check(files[0] == asked.output);
    if (EndsWithFolded(files[0], ".png")) {
        Check(head == "\x89PNG\r\n\x1a\n");
    } else {
        Check(EndsWithFolded(files[0], ".svg") && head.starts_with("<"));
    }
    return 0;
}

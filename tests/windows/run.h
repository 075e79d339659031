// For the suites that run on Windows: what they need of the end-to-end harness
// (tests/harness/process.h), on the Windows API: a program run to its end with its output
// collected, a file's content, a fresh folder. An exit status is the exit code itself;
// WIFEXITED and WEXITSTATUS read it as POSIX's do.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#define WIFEXITED(status) true
#define WEXITSTATUS(status) (status)

namespace harness {

using Ms = std::chrono::milliseconds;

struct SpawnOptions {
    bool stderrToStdout = false; // standard error where standard output goes
};

struct Ran {
    std::optional<int> status; // the exit code; nullopt: stopped at the time-out
    std::string out;           // standard output
};

// Runs `args` (the program by its path) to its end, at most `timeout`, collecting its
// standard output; standard input is the null device.
Ran RunToEnd(const std::vector<std::string>& args, SpawnOptions options, Ms timeout);

// The whole content of a file; empty when there is none.
std::string ReadFile(const std::string& path);

// "exit N", for messages.
std::string Describe(int status);

} // namespace harness

// Makes a fresh folder named by `pattern`, whose last six characters (XXXXXX) it replaces;
// returns `pattern`, or nullptr when it cannot.
char* mkdtemp(char* pattern);

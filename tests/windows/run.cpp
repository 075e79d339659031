/*
 * Runs a program to its end under a time limit and gathers its output, and adds small file and
 * folder helpers for tests. RunToEnd joins the UTF-8 arguments into one quoted UTF-16 command
 * line, gives the child a pipe and the NUL device as its standard handles, and empties the pipe in
 * a thread while it waits. The status is set only when the child ends in time.
 */
#include "run.h"

#include "platform/utf16.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace harness {
namespace {

// One argument as the C runtime splits a command line: quoted, with backslashes before a
// quote doubled.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one
        // becomes three. Before other characters they stay as they are.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // These stand before the closing quote, which a single one would escape.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

Ran RunToEnd(const std::vector<std::string>& args, SpawnOptions options, Ms timeout) {
    Ran ran;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, &inherit, 0)) return ran;
    // Both ends were made inheritable, but the child needs only the writer.
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring line;
    for (const std::string& arg : args)
        line += (line.empty() ? L"" : L" ") + Quoted(utf16::FromUtf8(arg));
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null;
    start.hStdOutput = writer;
    start.hStdError = options.stderrToStdout ? writer : null;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &start, &process);
    // While this copy is open, the reading thread never sees the end of the pipe, and join would
    // hang.
    CloseHandle(writer);
    CloseHandle(null);
    if (!started) {
        CloseHandle(reader);
        return ran;
    }
    // Reads during the wait, since a child that fills the pipe blocks until someone empties it.
    std::thread collect([&] {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(reader, buffer, sizeof buffer, &n, nullptr) && n > 0)
            ran.out.append(buffer, n);
    });
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) ==
        WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        ran.status = static_cast<int>(code);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    // Only after this may ran.out be used here, as the thread appends to it.
    collect.join();
    CloseHandle(reader);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return ran;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(utf16::FromUtf8(path)), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string Describe(int status) { return "exit " + std::to_string(status); }

} // namespace harness

char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6) return nullptr;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // Six hex digits and the final zero; the mask keeps the number to six, and only they
        // overwrite the pattern's end.
        char suffix[7];
        std::snprintf(suffix, sizeof suffix, "%06lx",
                      (GetTickCount() * 131 + GetCurrentProcessId() * 7 + attempt) & 0xFFFFFFu);
        std::memcpy(pattern + length - 6, suffix, 6);
        if (CreateDirectoryA(pattern, nullptr)) return pattern;
        // Only a name already taken is worth another attempt.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}

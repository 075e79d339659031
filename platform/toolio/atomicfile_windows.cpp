// A tool's input and output on Windows: paths are UTF-8, opened as UTF-16; a file is written
// into a new file in its folder (write-through, flushed), which then takes the old file's
// place by ReplaceFileW (keeping its attributes) or, where there was none, MoveFileExW; a
// read-only file is not written over; descriptors are read and written through their handles, so no
// text-mode translation touches the bytes; a console gets text as UTF-16, and its typed text is
// read as UTF-16 (ReadConsoleW), so that neither depends on its code page. Errors are the system's
// messages (FormatMessageW).
#include "platform/atomicfile.h"

#include "platform/ttyio.h"
#include "platform/utf16.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <string>

namespace atomicfile {
namespace {

wchar_t fresh[32768]; // the new file's path, while it exists
volatile LONG haveFresh = 0;

// Removes the new file; then Windows ends the process as it would have.
BOOL WINAPI OnControl(DWORD) {
    if (InterlockedCompareExchange(&haveFresh, 1, 1)) DeleteFileW(fresh);
    return FALSE;
}

// The system's message for error `code`, as UTF-8 without its line end.
std::string Message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length > 0) out = utf16::ToUtf8(std::wstring_view(text, length));
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    if (out.empty()) out = "error " + std::to_string(code);
    return out;
}

bool Fail(std::string& error, DWORD code) {
    error = Message(code);
    return false;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool WriteTo(HANDLE h, std::string_view bytes, std::string& error) {
    const int code = ttyio::WriteAll(h, bytes);
    return code == 0 || Fail(error, static_cast<DWORD>(code));
}

// The attributes that a file written anew keeps from the file it replaces.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Writes `bytes` into a new file beside `path`, then puts it in place: when `replacing`, with
// the old file's `attributes` given to it first (ReplaceFileW keeps the rest: its security,
// its creation time), else by MoveFileExW.
bool WriteFresh(const std::wstring& path, std::string_view bytes, bool replacing, DWORD attributes,
                std::string& error) {
    const std::size_t slash = path.find_last_of(L"\\/:");
    const std::wstring dir = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
    const std::wstring base = slash == std::wstring::npos ? path : path.substr(slash + 1);
    HANDLE h = INVALID_HANDLE_VALUE;
    std::wstring name;
    for (unsigned attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[32];
        std::swprintf(suffix, 32, L".%08lx%04x", GetTickCount() ^ GetCurrentProcessId(), attempt);
        name = dir + L"." + base + suffix;
        if (name.size() >= sizeof fresh / sizeof fresh[0])
            return Fail(error, ERROR_FILENAME_EXCED_RANGE);
        name.copy(fresh, name.size());
        fresh[name.size()] = L'\0';
        InterlockedExchange(&haveFresh, 1);
        SetConsoleCtrlHandler(OnControl, TRUE);
        h = CreateFileW(fresh, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            InterlockedExchange(&haveFresh, 0);
            SetConsoleCtrlHandler(OnControl, FALSE);
            if (code != ERROR_FILE_EXISTS || attempt > 100) return Fail(error, code);
        }
    }
    bool ok = WriteTo(h, bytes, error);
    if (ok && !FlushFileBuffers(h)) ok = Fail(error, GetLastError());
    if (!CloseHandle(h) && ok) ok = Fail(error, GetLastError());
    if (ok && replacing && (attributes & KeptAttributes) != 0 &&
        !SetFileAttributesW(fresh, attributes & KeptAttributes))
        ok = Fail(error, GetLastError());
    if (ok && replacing &&
        !ReplaceFileW(path.c_str(), fresh, nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                      nullptr))
        ok = Fail(error, GetLastError());
    if (ok && !replacing &&
        !MoveFileExW(fresh, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ok = Fail(error, GetLastError());
    if (!ok) DeleteFileW(fresh);
    InterlockedExchange(&haveFresh, 0);
    SetConsoleCtrlHandler(OnControl, FALSE);
    return ok;
}

} // namespace

bool Write(const std::string& given, std::string_view bytes, std::string& error) {
    std::wstring path = utf16::FromUtf8(given);
    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A device (NUL, CON, a named pipe) is written in place.
    HANDLE existing =
        CreateFileW(path.c_str(), GENERIC_WRITE, Share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (existing != INVALID_HANDLE_VALUE && GetFileType(existing) != FILE_TYPE_DISK) {
        bool ok = WriteTo(existing, bytes, error);
        if (!CloseHandle(existing) && ok) ok = Fail(error, GetLastError());
        return ok;
    }
    // A file that cannot be opened for writing may be read-only: its attributes say.
    if (existing == INVALID_HANDLE_VALUE)
        existing = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, Share, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    if (existing == INVALID_HANDLE_VALUE) return WriteFresh(path, bytes, false, 0, error);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(existing, &info) != 0;
    // Through a symbolic link, the file it names is replaced and the link stays.
    std::wstring final(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(existing, final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < final.size()) path = final.substr(0, length);
    CloseHandle(existing);
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        error = "the file is read-only";
        return false;
    }
    return WriteFresh(path, bytes, true, known ? info.dwFileAttributes : 0, error);
}

bool WriteAll(int fd, std::string_view bytes, std::string& error) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return Fail(error, ERROR_INVALID_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) return WriteTo(h, bytes, error);
    // A console takes the text as UTF-16 (ttyio), whatever its code page, with escape
    // sequences obeyed (colours, images) for the while.
    SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    const bool ok = WriteTo(h, bytes, error);
    SetConsoleMode(h, mode);
    return ok;
}

namespace {

// Reads a console's typed text as UTF-16 up to a Ctrl+Z, which ends it as it ends a
// console's input in Windows' own programs (the rest of its line is dropped), or up to
// the console's end; appends it to `out` as UTF-8.
bool ReadConsoleText(HANDLE h, std::string& out, std::string& error) {
    std::wstring text;
    wchar_t buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadConsoleW(h, buffer, sizeof buffer / sizeof buffer[0], &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
            return Fail(error, code);
        }
        if (n == 0) break;
        const std::wstring_view got(buffer, n);
        if (const std::size_t end = got.find(L'\x1a'); end != std::wstring_view::npos) {
            text.append(got.substr(0, end));
            break;
        }
        text.append(got);
    }
    out += utf16::ToUtf8(text); // whole, so that no surrogate pair is split
    return true;
}

} // namespace

namespace {

// Appends what `h` (a file or pipe) holds, up to its end, to `out`.
bool ReadBytes(HANDLE h, std::string& out, std::string& error) {
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE) return true; // the writer closed its end
            return Fail(error, code);
        }
        if (n == 0) return true;
        out.append(buffer, n);
    }
}

} // namespace

bool ReadAll(int fd, std::string& out, std::string& error) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return Fail(error, ERROR_INVALID_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return ReadConsoleText(h, out, error);
    return ReadBytes(h, out, error);
}

bool ReadFile(const std::string& path, std::string& out, std::string& error) {
    const HANDLE h =
        CreateFileW(utf16::FromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(error, GetLastError());
    const bool ok = ReadBytes(h, out, error);
    CloseHandle(h);
    return ok;
}

} // namespace atomicfile

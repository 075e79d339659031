// Terminal I/O on Windows: the console API. Raw input is the console input's mode without
// line input, echo and Ctrl-C processing; its key presses are read as the bytes a VT
// terminal sends for them (characters as UTF-8, extended keys as escape sequences), so that
// keys and a VT terminal's answers come in one byte stream as on POSIX. A console is written
// as UTF-16 (WriteConsoleW), whatever its code page; pipes and files are read and written
// with ReadFile and WriteFile, byte for byte. Errors are the system's error codes.
#include "platform/ttyio.h"

#include "platform/utf16.h"

#include <windows.h>

#include <csignal>

namespace ttyio {
namespace {

HANDLE rawConsole = nullptr; // the console input whose mode is kept
DWORD kept = 0;
volatile LONG haveKept = 0;

constexpr DWORD RawOff = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// The bytes a VT terminal sends for an extended key, or none.
const char* Sequence(WORD key) {
    switch (key) {
    case VK_UP: return "\x1b[A";
    case VK_DOWN: return "\x1b[B";
    case VK_RIGHT: return "\x1b[C";
    case VK_LEFT: return "\x1b[D";
    case VK_HOME: return "\x1b[H";
    case VK_END: return "\x1b[F";
    case VK_INSERT: return "\x1b[2~";
    case VK_DELETE: return "\x1b[3~";
    case VK_PRIOR: return "\x1b[5~";
    case VK_NEXT: return "\x1b[6~";
    case VK_F1: return "\x1bOP";
    case VK_F2: return "\x1bOQ";
    case VK_F3: return "\x1bOR";
    case VK_F4: return "\x1bOS";
    case VK_F5: return "\x1b[15~";
    case VK_F6: return "\x1b[17~";
    case VK_F7: return "\x1b[18~";
    case VK_F8: return "\x1b[19~";
    case VK_F9: return "\x1b[20~";
    case VK_F10: return "\x1b[21~";
    case VK_F11: return "\x1b[23~";
    case VK_F12: return "\x1b[24~";
    default: return nullptr;
    }
}

// Appends the bytes of one key press (characters to `chars`, still UTF-16); modifier and
// lock keys alone give none, nor does Ctrl+Break, which reaches the console's control
// handler.
void AppendKey(const KEY_EVENT_RECORD& key, std::wstring& chars, std::string& bytes) {
    if (key.wVirtualKeyCode == VK_CANCEL) return;
    const wchar_t c = key.uChar.UnicodeChar;
    const char* sequence = c == 0 ? Sequence(key.wVirtualKeyCode) : nullptr;
    for (WORD n = 0; n < (key.wRepeatCount == 0 ? 1 : key.wRepeatCount); ++n) {
        if (c != 0) {
            chars += c;
        } else if (sequence != nullptr) {
            bytes += sequence;
        }
    }
}

// Appends `chars` to `bytes` as UTF-8 and empties it (a surrogate pair arrives as two
// events, so a lone high surrogate waits for its other half).
void FlushChars(std::wstring& chars, std::string& bytes, bool final) {
    std::size_t count = chars.size();
    if (!final && count > 0 && chars[count - 1] >= 0xD800 && chars[count - 1] < 0xDC00) --count;
    if (count == 0) return;
    bytes += utf16::ToUtf8(std::wstring_view(chars.data(), count));
    chars.erase(0, count);
}

bool ReadConsoleKeys(HANDLE in, std::string& bytes) {
    static std::wstring chars; // UTF-16 not yet appended (half a surrogate pair)
    for (;;) {
        DWORD count = 0;
        if (!GetNumberOfConsoleInputEvents(in, &count)) return false;
        if (count == 0) break;
        INPUT_RECORD records[64];
        DWORD read = 0;
        if (!ReadConsoleInputW(in, records, 64, &read)) return false;
        for (DWORD i = 0; i < read; ++i) {
            if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            if (key.uChar.UnicodeChar == 0) FlushChars(chars, bytes, false);
            AppendKey(key, chars, bytes);
        }
    }
    FlushChars(chars, bytes, false);
    return true;
}

} // namespace

waiting::Handle OpenControllingTerminal() {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE) return waiting::NoHandle;
    if (!GetConsoleMode(in, &mode)) {
        CloseHandle(in);
        return waiting::NoHandle;
    }
    return in;
}

bool EnterRaw(waiting::Handle terminal) {
    DWORD saved = 0;
    if (terminal == waiting::NoHandle || !GetConsoleMode(terminal, &saved)) return false;
    rawConsole = terminal;
    kept = saved;
    InterlockedExchange(&haveKept, 1);
    SetConsoleMode(terminal, saved & ~RawOff); // keys typed ahead stay pending
    return true;
}

void LeaveRaw() {
    if (InterlockedCompareExchange(&haveKept, 1, 1)) SetConsoleMode(rawConsole, kept);
}

int SignalOfKey(char key) {
    if (!haveKept || !(kept & ENABLE_PROCESSED_INPUT)) return 0;
    return key == '\x03' ? SIGINT : 0;
}

waiting::Handle StandardError() {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    return err == INVALID_HANDLE_VALUE ? waiting::NoHandle : err;
}

int WriteAll(waiting::Handle out, std::string_view bytes) {
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        // A console is given UTF-16, so that the text does not depend on its code page.
        const std::wstring text = utf16::FromUtf8(bytes);
        for (std::wstring_view left = text; !left.empty();) {
            const DWORD chunk = left.size() > 16384 ? 16384 : static_cast<DWORD>(left.size());
            DWORD written = 0;
            if (!WriteConsoleW(out, left.data(), chunk, &written, nullptr))
                return static_cast<int>(GetLastError());
            if (written == 0) return ERROR_WRITE_FAULT;
            left.remove_prefix(written);
        }
        return 0;
    }
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(out, bytes.data(), chunk, &written, nullptr))
            return static_cast<int>(GetLastError());
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

bool ReadAvailable(waiting::Handle in, std::string& bytes) {
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) return ReadConsoleKeys(in, bytes);
    for (;;) {
        DWORD available = 0;
        if (GetFileType(in) == FILE_TYPE_PIPE) {
            if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return false;
            if (available == 0) return true;
        }
        char buffer[4096];
        DWORD n = 0;
        const DWORD want = available == 0 || available > sizeof buffer ? sizeof buffer : available;
        if (!ReadFile(in, buffer, want, &n, nullptr) || n == 0) return false;
        bytes.append(buffer, n);
        if (GetFileType(in) != FILE_TYPE_PIPE) return true;
    }
}

} // namespace ttyio

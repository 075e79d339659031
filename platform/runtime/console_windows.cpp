// The console's byte source on Windows: the process's console (CONIN$ and CONOUT$) with
// line input, echo and Ctrl-C processing off, so that Ctrl-C is an ordinary key, and VT
// output on where the console has it; else the standard output. A console without VT
// output (before Windows 10, or in its legacy mode) gets plain text only: a write that
// holds an escape sequence (the terminal display's query and images) is refused whole,
// since the console would show it as text. Ctrl-Break (and a Ctrl-C
// sent to the process) reaches the console's control handler, which requests Ctrl-Break;
// closing the console window, logging off and shutting down give the console's modes back
// before Windows ends the process.
#include "consolesource.h"

#include "platform/console.h"
#include "platform/ttyio.h"

#include <windows.h>

#include <cstdlib>

namespace consolesource {
namespace {

HANDLE in = nullptr;  // the console's input, in raw mode (none without a console)
HANDLE out = nullptr; // the console's output, while there is a console
bool stdoutClosed = false;
bool plainConsole = false; // a console that shows escape sequences as text
volatile LONG cursorHidden = 0;
DWORD keptOutputMode = 0;
volatile LONG haveOutputMode = 0;
UINT keptOutputPage = 0;

BOOL WINAPI OnControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        console::RequestBreak();
        return TRUE;
    }
    console::Restore(); // the window closes, or the session ends: Windows ends the process next
    return FALSE;
}

} // namespace

void Start() {
    in = ttyio::OpenControllingTerminal();
    if (in != nullptr && ttyio::EnterRaw(in)) {
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
            keptOutputMode = mode;
            keptOutputPage = GetConsoleOutputCP();
            InterlockedExchange(&haveOutputMode, 1);
            // Escape sequences are obeyed where the console knows them (Windows 10 and later);
            // text is written as UTF-8.
            plainConsole = !SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT |
                                                    ENABLE_VIRTUAL_TERMINAL_PROCESSING);
            SetConsoleOutputCP(CP_UTF8);
        } else {
            if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
            out = GetStdHandle(STD_OUTPUT_HANDLE);
        }
    } else {
        if (in != nullptr) CloseHandle(in);
        in = nullptr;
    }
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Write(std::string_view bytes) {
    if (in != nullptr && plainConsole && bytes.find('\x1b') != std::string_view::npos) return false;
    if (in != nullptr) return ttyio::WriteAll(out, bytes) == 0;
    // Without a console: the standard output as it is now (it may have been redirected).
    const HANDLE now = GetStdHandle(STD_OUTPUT_HANDLE);
    if (stdoutClosed || now == nullptr || now == INVALID_HANDLE_VALUE) return false;
    return ttyio::WriteAll(now, bytes) == 0;
}

void NoteStandardOutputClosed() { stdoutClosed = true; }

waiting::Handle Terminal() { return in; }

bool Read(std::string& bytes) { return in == nullptr || ttyio::ReadAvailable(in, bytes); }

bool AwaitAnswers(int timeoutMs, std::string& pending, termreply::Answers& answers,
                  std::string& keys) {
    return in == nullptr || ttyio::AwaitAnswers(in, timeoutMs, pending, answers, keys);
}

void DiscardInput() {
    if (in != nullptr) FlushConsoleInputBuffer(in);
}

void SetCursorHidden(bool hidden) { InterlockedExchange(&cursorHidden, hidden && in != nullptr); }

// Also from the control handler's thread: only console mode calls and one write.
void Restore() {
    if (InterlockedExchange(&cursorHidden, 0)) {
        constexpr char ShowCursor[] = "\x1b[?25h";
        DWORD written = 0;
        WriteFile(out, ShowCursor, sizeof ShowCursor - 1, &written, nullptr);
    }
    ttyio::LeaveRaw();
    if (InterlockedCompareExchange(&haveOutputMode, 1, 1)) {
        SetConsoleMode(out, keptOutputMode);
        SetConsoleOutputCP(keptOutputPage);
    }
}

void Exit(std::uint8_t code) {
    Restore();
    std::exit(code);
}

} // namespace consolesource

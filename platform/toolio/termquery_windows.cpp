// The terminal query on Windows: asked only where the output is a console that takes VT
// sequences (Windows 10 and later; Windows Terminal answers device attributes). The
// console input's and output's modes are set for the round trip and given back, also when
// Ctrl-Break or closing the window ends the process meanwhile.
#include "platform/termquery.h"

#include "platform/ttyio.h"

#include <windows.h>

#include <io.h>

#include <csignal>
#include <string>

namespace termquery {
namespace {

HANDLE output = INVALID_HANDLE_VALUE; // the console output whose mode is kept
DWORD keptOutput = 0;
volatile LONG haveKept = 0;

void GiveBack() {
    ttyio::LeaveRaw();
    if (InterlockedCompareExchange(&haveKept, 1, 1)) SetConsoleMode(output, keptOutput);
}

BOOL WINAPI OnControl(DWORD) {
    GiveBack();
    return FALSE; // then Windows ends the process as it would have
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

} // namespace

bool IsTerminal(int fd) {
    DWORD mode = 0;
    const HANDLE h = HandleOf(fd);
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool TakesEscapes(int fd) {
    DWORD mode = 0;
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    if (!SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false; // a console without VT sequences shows them as text
    SetConsoleMode(h, mode);
    return true;
}

termreply::Answers Ask(int fd) {
    termreply::Answers answers;
    output = HandleOf(fd);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) return answers;
    keptOutput = mode;
    if (!SetConsoleMode(output,
                        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return answers; // no VT sequences: nothing would answer
    InterlockedExchange(&haveKept, 1);
    SetConsoleCtrlHandler(OnControl, TRUE);
    const waiting::Handle input = ttyio::OpenControllingTerminal();
    std::string keys;
    if (input != waiting::NoHandle && ttyio::EnterRaw(input)) {
        std::string pending;
        if (ttyio::WriteAll(output, termreply::GraphicsQuery) == 0 &&
            ttyio::AwaitAnswers(input, termreply::GraphicsAnswerMs, pending, answers, keys))
            keys += termreply::Separate(pending, answers, true);
    }
    GiveBack();
    InterlockedExchange(&haveKept, 0);
    SetConsoleCtrlHandler(OnControl, FALSE);
    if (input != waiting::NoHandle) CloseHandle(input);
    for (char key : keys)
        if (int sig = ttyio::SignalOfKey(key)) std::raise(sig);
    return answers;
}

} // namespace termquery

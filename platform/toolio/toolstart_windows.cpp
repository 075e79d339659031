// How a tool was started, on Windows: the command line from GetCommandLineW, split as the C
// runtime splits it (CommandLineToArgvW), so that the arguments do not depend on the
// process's code page (the manifest's UTF-8 is obeyed only from Windows 10 version 1903 on);
// a console of its own is one that GetConsoleProcessList finds no other process in; a note
// is a message box in front, owned by that console, which is hidden meanwhile; text for a console
// is written as UTF-16 (WriteConsoleW, in ttyio).
#include "platform/toolstart.h"

#include "platform/ttyio.h"
#include "platform/utf16.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace toolstart {

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) // no memory: the C runtime's own split, in the process's code page
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(utf16::ToUtf8(wide[i]));
    LocalFree(wide);
    return args;
}

bool HasOwnConsole() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void ShowNote(std::string_view title, std::string_view text) {
    const std::wstring wideTitle = utf16::FromUtf8(title), wideText = utf16::FromUtf8(text);
    // The console of a double-click would stand empty behind the box: it is hidden, and owns
    // the box, which comes to the front.
    const HWND console = HasOwnConsole() ? GetConsoleWindow() : nullptr;
    if (console != nullptr) ShowWindow(console, SW_HIDE);
    MessageBoxW(console, wideText.c_str(), wideTitle.c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

bool WriteText(int fd, std::string_view text) {
    std::FILE* stream = fd == 2 ? stderr : stdout;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        std::fflush(stream); // whatever the stream holds goes first
        return ttyio::WriteAll(h, text) == 0;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

} // namespace toolstart

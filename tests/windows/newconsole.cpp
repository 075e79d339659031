// newconsole PROGRAM: starts PROGRAM with no arguments and a console of its own, as
// Explorer starts a console program that is double-clicked, and reports on standard
// output, in UTF-8, the message box that it shows ("box: TITLE", then its text; then
// "owner: console", "owner: none" or "owner: other"; "console: hidden" or "console: shown";
// "front: yes" or "front: no", whether the box is the foreground window within five
// seconds), which it then closes with OK, or "no box" when it shows none within 30 seconds;
// and last "exit N", PROGRAM's exit code. For the end-to-end tests, under Wine on an X server.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

DWORD child = 0;
HWND box = nullptr;

// Finds a dialog window (a message box's class) of the child.
BOOL CALLBACK Each(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process != child || std::wstring(name) != L"#32770") return TRUE;
    box = window;
    return FALSE;
}

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: newconsole PROGRAM\n", stderr);
        return 2;
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
    if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &start, &info)) {
        std::printf("cannot start: error %lu\n", GetLastError());
        return 1;
    }
    child = info.dwProcessId;
    for (int i = 0; i < 300 && box == nullptr; ++i) {
        EnumWindows(Each, 0);
        if (box == nullptr && WaitForSingleObject(info.hProcess, 100) == WAIT_OBJECT_0) break;
    }
    if (box != nullptr) {
        // Read once it is shown: its title and text are set by then.
        for (int i = 0; i < 100 && !IsWindowVisible(box); ++i)
            Sleep(50);
        wchar_t title[256] = {}, text[4096] = {};
        GetWindowTextW(box, title, 256);
        GetDlgItemTextW(box, 0xFFFF, text, 4096); // a message box's text control
        std::printf("box: %s\n%s\n", Utf8(title).c_str(), Utf8(text).c_str());
        // The child's console window, seen from its console.
        FreeConsole();
        const HWND console = AttachConsole(child) ? GetConsoleWindow() : nullptr;
        const HWND owner = GetWindow(box, GW_OWNER);
        std::printf("owner: %s\n", owner == nullptr   ? "none"
                                   : owner == console ? "console"
                                                      : "other");
        std::printf("console: %s\n",
                    console != nullptr && IsWindowVisible(console) ? "shown" : "hidden");
        // The window manager may take a moment to bring it to the front.
        for (int i = 0; i < 100 && GetForegroundWindow() != box; ++i)
            Sleep(50);
        std::printf("front: %s\n", GetForegroundWindow() == box ? "yes" : "no");
        FreeConsole();
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    } else {
        std::printf("no box\n");
    }
    DWORD code = 0;
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
        std::printf("did not end\n");
        TerminateProcess(info.hProcess, 1);
    }
    GetExitCodeProcess(info.hProcess, &code);
    std::printf("exit %lu\n", code);
    return 0;
}

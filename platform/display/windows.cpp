// The Windows display: a full-screen window on the desktop, drawn by SDL's software
// renderer (SDL's "windows" video driver). SDL 2.26 reports Ctrl+Pause as Scroll Lock on
// Windows; the key press arrives as VK_CANCEL in the window's own messages, which are
// watched for it here, so that it is Ctrl-Break as on every other display.
#include "displays.h"

#include "platform/console.h"
#include "sdlvideo.h"

#include <SDL.h>
#include <windows.h>

#include <string_view>

namespace windows {
namespace {

// Sees each message of the window before SDL does.
void SDLCALL OnMessage(void*, void*, unsigned int message, Uint64 wParam, Sint64) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == VK_CANCEL)
        console::RequestBreak(); // the key wait is woken by the Ctrl-Break wake-up
}

display::Outcome Open(std::string_view caption) {
    SDL_SetWindowsMessageHook(OnMessage, nullptr);
    return sdlvideo::Open("windows", caption);
}

} // namespace
} // namespace windows

namespace display {
extern const Driver WindowsDisplay = {"windows", windows::Open, sdlvideo::Show, sdlvideo::Close,
                                      sdlvideo::WaitInput};
} // namespace display

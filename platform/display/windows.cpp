// The Windows display: a full-screen window on the desktop through SDL's "windows" video
// driver and its software renderer, on the monitor that the program's console is on. SDL
// runs for video only, with its signal handlers off (the console owns SIGINT). The seam
// places and copies the picture into a texture of the window's real pixels, shown 1:1. Key presses
// and the window's close are reported to the seam, whose wait watches the thread's window messages
// beside the console's handles. SDL 2.26 reports Ctrl+Pause as Scroll Lock on Windows; the key
// press arrives as VK_CANCEL in the window's own messages, which are watched for it here and
// reported as Ctrl+Pause, as on every other display. The process is per-monitor DPI aware (its
// manifest, and SDL's hint where the manifest is not read), so that sizes are the monitor's
// physical pixels at any display scaling and the picture is never stretched by Windows.
#include "driver.h"

#include "platform/keys.h"
#include "platform/scaled.h"

#include <SDL.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace windows {
namespace {

// The open window; Close puts it back as it was.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0; // the texture's size: the window's real pixels
};

Window win;

// DOS scan codes of the extended keys; 0 for keys without one.
std::uint8_t ScanCode(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10)
        return static_cast<std::uint8_t>(keys::F1 + s - SDL_SCANCODE_F1);
    switch (s) {
    case SDL_SCANCODE_F11: return keys::F11;
    case SDL_SCANCODE_F12: return keys::F12;
    case SDL_SCANCODE_HOME: return keys::Home;
    case SDL_SCANCODE_UP: return keys::Up;
    case SDL_SCANCODE_PAGEUP: return keys::PageUp;
    case SDL_SCANCODE_LEFT: return keys::Left;
    case SDL_SCANCODE_RIGHT: return keys::Right;
    case SDL_SCANCODE_END: return keys::End;
    case SDL_SCANCODE_DOWN: return keys::Down;
    case SDL_SCANCODE_PAGEDOWN: return keys::PageDown;
    case SDL_SCANCODE_INSERT: return keys::Insert;
    case SDL_SCANCODE_DELETE: return keys::Delete;
    default: return 0;
    }
}

bool IsModifierOrLock(SDL_Scancode s) {
    return (s >= SDL_SCANCODE_LCTRL && s <= SDL_SCANCODE_RGUI) || s == SDL_SCANCODE_CAPSLOCK ||
           s == SDL_SCANCODE_NUMLOCKCLEAR || s == SDL_SCANCODE_SCROLLLOCK || s == SDL_SCANCODE_MODE;
}

// Reports a key press to the seam.
void HandleKey(const SDL_KeyboardEvent& key) {
    const SDL_Scancode s = key.keysym.scancode;
    const SDL_Keycode sym = key.keysym.sym;
    const bool ascii = sym > 0 && sym < 128;
    display::KeyPressed({IsModifierOrLock(s), s == SDL_SCANCODE_PAUSE,
                         ascii ? static_cast<std::uint8_t>(sym) : std::uint8_t{0},
                         ascii ? std::uint8_t{0} : ScanCode(s)},
                        (key.keysym.mod & KMOD_CTRL) != 0, (key.keysym.mod & KMOD_SHIFT) != 0);
}

// Reports one event to the seam.
void Handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN: HandleKey(e.key); return;
    case SDL_QUIT: display::CloseRequested(); return; // the window was closed
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_SHOWN) {
            display::Redraw();
        }
        return;
    default: return;
    }
}

// What the seam draws the picture into: a streaming texture of the window's real pixels
// (also on HiDPI displays), made anew when that size changes, locked for the copy.
bool Target(display::Target& t, bool) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(win.renderer, &w, &h);
    if (w <= 0 || h <= 0) return false;
    if (win.texture == nullptr || w != win.width || h != win.height) {
        if (win.texture != nullptr) SDL_DestroyTexture(win.texture);
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, w, h);
        win.width = w;
        win.height = h;
        if (win.texture == nullptr) return false;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) != 0) return false;
    t.pixels = static_cast<std::byte*>(pixels);
    t.width = w;
    t.height = h;
    t.pitch = static_cast<std::size_t>(pitch);
    t.keeps = false; // a locked texture is for writing: what it held is not known
    return true;
}

// Puts the texture drawn into on view, one texture pixel per window pixel.
void Present(const display::Target&, screen::Placement) {
    SDL_UnlockTexture(win.texture);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
}

void Close();

// Gives up on the display, leaving nothing of SDL behind.
display::Outcome NotTaken(const std::string& why) {
    Close();
    return display::NotTaken(why);
}

// Sees each message of the window before SDL does: VK_CANCEL is Ctrl+Pause.
void SDLCALL OnMessage(void*, void*, unsigned int message, Uint64 wParam, Sint64) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == VK_CANCEL)
        display::KeyPressed({.pause = true}, true, false);
}

// The SDL display that the program starts on: the monitor of its console's window, where
// the person who started it looks, else the primary one (SDL's first).
int StartingDisplay() {
    const HWND console = GetConsoleWindow();
    if (console == nullptr) return 0;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(console, MONITOR_DEFAULTTOPRIMARY), &monitor)) return 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.x == monitor.rcMonitor.left &&
            bounds.y == monitor.rcMonitor.top)
            return i;
    }
    return 0;
}

// Starts SDL video with exactly its "windows" driver and opens a full-screen, pointer-less
// window titled `caption` covering the display it starts on, in that monitor's physical
// pixels; when that cannot be had, SDL is shut down again and the outcome says why.
display::Outcome Open(std::string_view caption) {
    constexpr const char* driver = "windows";
    SDL_SetWindowsMessageHook(OnMessage, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return NotTaken(SDL_GetError());
    // Only the driver asked for: never the offscreen or dummy stand-ins (SDL names its
    // drivers in its own case).
    if (SDL_strcasecmp(SDL_GetCurrentVideoDriver(), driver) != 0)
        return NotTaken(std::string("SDL started ") + SDL_GetCurrentVideoDriver());
    SDL_Rect bounds{0, 0, 640, 480};
    SDL_GetDisplayBounds(StartingDisplay(), &bounds);
    // SDL's software renderer draws straight into the window's framebuffer (GDI), with no
    // GL. The window is created borderless and hidden at the display's own
    // position and size, then made full-screen on the desktop (no change of video mode).
    const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    const std::string title(caption);
    win.window = SDL_CreateWindow(title.c_str(), bounds.x, bounds.y, bounds.w, bounds.h, flags);
    if (win.window == nullptr) return NotTaken(SDL_GetError());
    SDL_ShowWindow(win.window);
    SDL_SetWindowFullscreen(win.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    if (win.renderer == nullptr) return NotTaken(SDL_GetError());
    SDL_ShowCursor(SDL_DISABLE);
    SDL_RaiseWindow(win.window);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(win.renderer, &info);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(win.renderer, &w, &h);
    return display::Taken(std::to_string(w) + " x " + std::to_string(h) + " pixels, renderer " +
                          info.name);
}

void Close() {
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    win = Window{};
    SDL_Quit();
}

// Reports every queued event (SDL reads the window's messages for them).
void Pending() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Handle(e);
}

// The seam's wait watches the thread's window messages.
void Handles(display::Wait& wait) { wait.own[wait.count++].messages = true; }

// What the wait found is read by the next Pending.
void DispatchFound(const display::Wait&) {}

} // namespace
} // namespace windows

namespace display {
extern const Driver WindowsDisplay = {.name = "windows",
                                      .open = windows::Open,
                                      .close = windows::Close,
                                      .target = windows::Target,
                                      .present = windows::Present,
                                      .pending = windows::Pending,
                                      .handles = windows::Handles,
                                      .dispatch = windows::DispatchFound};
} // namespace display

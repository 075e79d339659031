// The Windows display: a full-screen window on the desktop through SDL's "windows" video
// driver and its software renderer, on the monitor that the program's console is on. SDL
// runs for video only, with its signal handlers off (the console owns SIGINT). The picture
// is shown at the largest whole-number scale that fits, centred on black; keys go to the
// console's keyboard buffer by the key rule; closing the window counts as a key. SDL 2.26
// reports Ctrl+Pause as Scroll Lock on Windows; the key press arrives as VK_CANCEL in the
// window's own messages, which are watched for it here, so that it is Ctrl-Break as on
// every other display. The process is per-monitor DPI aware (its manifest, and SDL's hint
// where the manifest is not read), so that sizes are the monitor's physical pixels at any
// display scaling and the picture is never stretched by Windows.
#include "displays.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/scaled.h"

#include <SDL.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace windows {
namespace {

// The open window and what a key wait needs of it; Close puts it back as it was.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool redrawPending = false; // the window needs the texture drawn again
    Uint32 wakeEvent = 0;       // pushed when one of the waited-for handles is ready
    waiting::Wake stopWatching; // ends the watcher thread of a wait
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

// Turns a key press into the console's key; returns true when it ends a wait.
bool HandleKey(const SDL_KeyboardEvent& key) {
    const SDL_Scancode s = key.keysym.scancode;
    const SDL_Keycode sym = key.keysym.sym;
    const bool ascii = sym > 0 && sym < 128;
    return display::Deliver(keys::Decide({IsModifierOrLock(s), s == SDL_SCANCODE_PAUSE,
                                          ascii ? static_cast<std::uint8_t>(sym) : std::uint8_t{0},
                                          ascii ? std::uint8_t{0} : ScanCode(s)},
                                         (key.keysym.mod & KMOD_CTRL) != 0,
                                         (key.keysym.mod & KMOD_SHIFT) != 0));
}

// Handles one event; returns true when it ends a wait.
bool Handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN: return HandleKey(e.key);
    case SDL_QUIT: // the window was closed: a key, Alt+F4
        return display::Deliver({keys::Kind::Key, 0, keys::AltF4});
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_SHOWN) {
            win.redrawPending = true;
        }
        return false;
    default: return e.type == win.wakeEvent;
    }
}

// Waits in a thread of its own for one of `handles` (the last is stopWatching) and then
// wakes the event wait, unless it was told to stop.
void Watch(std::vector<waiting::Handle> handles) {
    int ready;
    while ((ready = waiting::ForAny(handles)) < 0) {
    }
    if (static_cast<std::size_t>(ready) + 1 != handles.size()) {
        SDL_Event e{};
        e.type = win.wakeEvent;
        SDL_PushEvent(&e);
    }
}

// Draws the texture at the largest whole-number scale that fits, centred on black.
void Render() {
    win.redrawPending = false;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(win.renderer, &w, &h); // real pixels, also on HiDPI displays
    const screen::Placement at = screen::Fit(w, h);
    SDL_Rect target{at.left, at.top, screen::Width * at.scale, screen::Height * at.scale};
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, &target);
    SDL_RenderPresent(win.renderer);
}

// Handles every queued event, then draws once if any of them asked for it. Returns true
// when an event ends the wait.
bool HandleQueued() {
    bool ended = false;
    SDL_Event e;
    while (!ended && SDL_PollEvent(&e))
        ended = Handle(e);
    if (win.redrawPending) Render();
    return ended;
}

void Close();

// Gives up on the display, leaving nothing of SDL behind.
display::Outcome NotTaken(const std::string& why) {
    Close();
    return display::NotTaken(why);
}

// However the program ends through exit (Ctrl-Break, a graphics error), the display is
// closed.
void CloseAtExit() {
    if (win.window != nullptr) Close();
}

// Sees each message of the window before SDL does.
void SDLCALL OnMessage(void*, void*, unsigned int message, Uint64 wParam, Sint64) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == VK_CANCEL)
        console::RequestBreak(); // the key wait is woken by the Ctrl-Break wake-up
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
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB24,
                                    SDL_TEXTUREACCESS_STREAMING, screen::Width, screen::Height);
    if (win.texture == nullptr) return NotTaken(SDL_GetError());
    SDL_ShowCursor(SDL_DISABLE);
    SDL_RaiseWindow(win.window);
    win.wakeEvent = SDL_RegisterEvents(1);
    // Without it a key wait could not also watch the terminal: it would return at once,
    // again and again.
    if (win.wakeEvent == static_cast<Uint32>(-1) || !waiting::Open(win.stopWatching))
        return NotTaken("no wake-up for the key wait could be made");
    static bool closeAtExit = false;
    if (!closeAtExit) closeAtExit = std::atexit(CloseAtExit) == 0;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(win.renderer, &info);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(win.renderer, &w, &h);
    return display::Taken(std::to_string(w) + " x " + std::to_string(h) + " pixels, win.renderer " +
                          info.name);
}

void Show(const screen::Pixels& pixels) {
    static std::uint8_t rgb[screen::PixelCount * 3];
    screen::ToRgb(pixels, rgb);
    SDL_UpdateTexture(win.texture, nullptr, rgb, screen::Width * 3);
    Render();
}

void Close() {
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    waiting::Close(win.stopWatching);
    win = Window{};
    SDL_Quit();
}

void WaitInput(std::span<const waiting::Handle> handles) {
    if (HandleQueued()) return;
    std::vector<waiting::Handle> watched(handles.begin(), handles.end());
    watched.push_back(win.stopWatching.waitOn);
    std::thread watcher(Watch, std::move(watched));
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (Handle(e) || HandleQueued()) break;
    }
    waiting::Set(win.stopWatching);
    watcher.join();
    waiting::Clear(win.stopWatching);
    // A wake event from the watcher that lost the race stays queued; drop it.
    SDL_FlushEvent(win.wakeEvent);
}

} // namespace
} // namespace windows

namespace display {
extern const Driver WindowsDisplay = {"windows", windows::Open, windows::Show, windows::Close,
                                      windows::WaitInput};
} // namespace display

// SDL's way to the demo's window, for comparison with the floors (how the demo drew on X11
// before it had a client of its own): the least a program needs to show the demonstration
// screen full-screen with SDL and wait for a key. It opens SDL video, shows one frame (the
// screen of generator state 0, at the largest whole-number scale, centred, again when
// exposed), waits for a key press, and exits.
// - On X11 (no argument): a borderless window of the display's own size whose full-screen
//   state (_NET_WM_STATE_FULLSCREEN) is set before the window is mapped, so that neither
//   SDL nor the window manager waits for a change of geometry; SDL's software renderer.
// - On Wayland (argument "wayland"): a full-screen window drawn in device pixels with the
//   accelerated (GL) renderer, the only one that SDL 2 has there.
#include "fontdemo/demoscreen.h"
#include "fontdemo/vgainit.h"
#include "platform/graph.h"
#include "platform/graphhooks.h"
#include "platform/system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <vector>

namespace {

// SDL 2 wakes its event wait with an event sent to the window over a second connection,
// which the server may take after the window is destroyed; Xlib's default handler would end
// the program with exit code 1 for that BadWindow. Installed before SDL starts X11, so that
// SDL's own handler passes errors on to this one.
XErrorHandler previousHandler = nullptr;
int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool wayland = argc > 1 && SDL_strcmp(argv[1], "wayland") == 0;
    UseMemoryDisplay(true); // the picture is drawn in memory only, as the demo draws it
    InitVga();
    SetRandSeed(0);
    DrawDemoScreen();
    std::vector<std::uint8_t> rgb(screen::PixelCount * 3);
    screen::ToRgb(ScreenPixels(), rgb.data());

    if (!wayland) previousHandler = XSetErrorHandler(OnXError);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "wayland" : "x11");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Rect bounds{0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &bounds);
    SDL_Window* window = SDL_CreateWindow("minimal", bounds.x, bounds.y, bounds.w, bounds.h,
                                          wayland ? SDL_WINDOW_FULLSCREEN_DESKTOP |
                                                        SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI
                                                  : SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return 1;
    if (!wayland) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info)) return 1;
        Display* display = info.info.x11.display;
        Atom state = XInternAtom(display, "_NET_WM_STATE", False);
        Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(display, info.info.x11.window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullScreen), 1);
        SDL_ShowWindow(window);
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, wayland ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE);
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24,
                                                        SDL_TEXTUREACCESS_STREAMING, 640, 480)
                                    : nullptr;
    if (texture == nullptr) return 1;
    SDL_ShowCursor(SDL_DISABLE);
    SDL_UpdateTexture(texture, nullptr, rgb.data(), 640 * 3);
    SDL_Event e{};
    do { // the frame, and again whenever the window is exposed or resized, until a key
        if (e.type == 0 ||
            (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                           e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))) {
            int w = 0, h = 0;
            SDL_GetRendererOutputSize(renderer, &w, &h);
            const int scale = std::max(1, std::min(w / 640, h / 480));
            const SDL_Rect target{(w - 640 * scale) / 2, (h - 480 * scale) / 2, 640 * scale,
                                  480 * scale};
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, &target);
            SDL_RenderPresent(renderer);
        }
    } while (SDL_WaitEvent(&e) && e.type != SDL_KEYDOWN && e.type != SDL_QUIT);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

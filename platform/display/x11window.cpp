#include "x11window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(HATCH_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace x11window {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(HATCH_HAVE_X11)
namespace {

XErrorHandler previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

} // namespace
#endif

bool SetFullScreenStateBeforeMapping(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(HATCH_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    // A window manager reads the initial state when the window is mapped (EWMH); a bare
    // server ignores it, and the window's own size covers the screen there.
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, info.info.x11.window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullScreen), 1);
    return true;
#else
    (void)window;
    return false;
#endif
}

void IgnoreWakeUpsOfDestroyedWindows() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(HATCH_HAVE_X11)
    XErrorHandler before = XSetErrorHandler(OnXError);
    if (before != OnXError) previousHandler = before;
#endif
}

} // namespace x11window

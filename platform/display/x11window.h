// Inside the platform: what an X11 window needs that SDL 2 does not do itself. The window
// manager's full-screen state is set on the window before it is first mapped, so that a
// window created at the display's own size is full-screen from its first frame (covering
// panels) without SDL's waits for a change of geometry that never comes; and a late error
// about SDL's own wake-up message to a window already destroyed does not end the program.
// Nothing else of the window is touched; without X11 support in the build this does
// nothing.
#pragma once

struct SDL_Window;

namespace x11window {

// Sets _NET_WM_STATE to full-screen on `window`, an X11 window that is not yet mapped.
// Returns false, with the window unchanged, when it is not an X11 window.
bool SetFullScreenStateBeforeMapping(SDL_Window* window);

// Installs an X error handler that ignores BadWindow for a SendEvent request and passes
// every other error on to the handler in place before (by default: print and exit 1).
// SDL 2 wakes its event wait with an event sent to the window over a second connection,
// which the server may take after the window was destroyed over the first; Xlib's default
// handler would end the program with exit code 1 for it. Call before SDL starts X11, so
// that SDL's own handler passes errors on to this one. Safe to call more than once.
void IgnoreWakeUpsOfDestroyedWindows();

} // namespace x11window

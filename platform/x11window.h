// Inside the platform: what an X11 window needs that SDL 2 does not do itself. The window
// manager's full-screen state is set on the window before it is first mapped, so that a
// window created at the display's own size is full-screen from its first frame (covering
// panels) without SDL's waits for a change of geometry that never comes. Nothing else of
// the window is touched; without X11 support in the build this does nothing.
#pragma once

struct SDL_Window;

namespace x11window {

// Sets _NET_WM_STATE to full-screen on `window`, an X11 window that is not yet mapped.
// Returns false, with the window unchanged, when it is not an X11 window.
bool SetFullScreenStateBeforeMapping(SDL_Window* window);

} // namespace x11window

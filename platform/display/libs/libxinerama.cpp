// libXinerama.so.1, loaded when the X11 display (x11/) is tried, for its monitors as Xinerama's
// heads: the functions it calls, under their own names, each forwarded to the library's through the
// table that Load fills.
#include "libs.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

namespace {

#define FUNCTIONS(F)                                                                               \
    F(XineramaIsActive)                                                                            \
    F(XineramaQueryExtension)                                                                      \
    F(XineramaQueryScreens)

LIBS_TABLE("libXinerama.so.1")

} // namespace

bool libs::LoadXinerama(std::string& why) { return Load(library, why); }

extern "C" {

int XineramaIsActive(Display* dpy) { return At<XineramaIsActive>(XineramaIsActiveAt)(dpy); }

int XineramaQueryExtension(Display* dpy, int* event_base, int* error_base) {
    return At<XineramaQueryExtension>(XineramaQueryExtensionAt)(dpy, event_base, error_base);
}

XineramaScreenInfo* XineramaQueryScreens(Display* dpy, int* number) {
    return At<XineramaQueryScreens>(XineramaQueryScreensAt)(dpy, number);
}

} // extern "C"

// libXinerama.so.1, loaded when the X11 display (x11.cpp) is tried, for its monitors as Xinerama's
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

enum : int {
#define F(name) name##At,
    FUNCTIONS(F)
#undef F
        Count
};
constexpr const char* Names[Count] = {
#define F(name) #name,
    FUNCTIONS(F)
#undef F
};
void* slots[Count] = {};
libs::Library library{"libXinerama.so.1", Names, slots, Count};

// The library's function at `index`, as the type of `Declared`.
template <auto& Declared>
auto At(int index) {
    return reinterpret_cast<decltype(&Declared)>(libs::Function(library, index));
}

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

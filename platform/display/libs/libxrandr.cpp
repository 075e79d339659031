// libXrandr.so.2, loaded when the X11 display (x11/) is tried, for its monitors through RandR:
// the functions it calls, under their own names, each forwarded to the library's through the table
// that Load fills.
#include "libs.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

#define FUNCTIONS(F)                                                                               \
    F(XRRFreeMonitors)                                                                             \
    F(XRRGetMonitors)                                                                              \
    F(XRRQueryExtension)                                                                           \
    F(XRRQueryVersion)                                                                             \
    F(XRRSelectInput)                                                                              \
    F(XRRUpdateConfiguration)

LIBS_TABLE("libXrandr.so.2")

} // namespace

bool libs::LoadXrandr(std::string& why) { return Load(library, why); }

extern "C" {

void XRRFreeMonitors(XRRMonitorInfo* monitors) {
    return At<XRRFreeMonitors>(XRRFreeMonitorsAt)(monitors);
}

XRRMonitorInfo* XRRGetMonitors(Display* dpy, Window window, int get_active, int* nmonitors) {
    return At<XRRGetMonitors>(XRRGetMonitorsAt)(dpy, window, get_active, nmonitors);
}

int XRRQueryExtension(Display* dpy, int* event_base_return, int* error_base_return) {
    return At<XRRQueryExtension>(XRRQueryExtensionAt)(dpy, event_base_return, error_base_return);
}

int XRRQueryVersion(Display* dpy, int* major_version_return, int* minor_version_return) {
    return At<XRRQueryVersion>(XRRQueryVersionAt)(dpy, major_version_return, minor_version_return);
}

void XRRSelectInput(Display* dpy, Window window, int mask) {
    return At<XRRSelectInput>(XRRSelectInputAt)(dpy, window, mask);
}

int XRRUpdateConfiguration(XEvent* event) {
    return At<XRRUpdateConfiguration>(XRRUpdateConfigurationAt)(event);
}

} // extern "C"

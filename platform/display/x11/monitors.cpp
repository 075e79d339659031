// Inside the X11 display: the monitor the window is on, as RandR 1.5 or Xinerama tell of
// the screen's monitors.
#include "x11.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <string>
#include <vector>

namespace x11 {

// Gathers RandR's monitors, swaps them for Xinerama's heads when there are more of those, drops
// empty rectangles, then takes the primary one, else the one holding the pointer, else the first.
// It reads conn.display, conn.root and conn.randrEvents, so Open sets these first;
// FollowScreenChange runs it again and compares the result with conn.monitor.
Monitor ChooseMonitor() {
    std::vector<Monitor> monitors;
    int major = 0, minor = 0;
    // Open leaves randrEvents at -1 without the extension, so no RandR request is sent then.
    // Version 1.4 fails the test, 1.5 and 2.0 pass.
    if (conn.randrEvents >= 0 && XRRQueryVersion(conn.display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        if (XRRMonitorInfo* list = XRRGetMonitors(conn.display, conn.root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                char* name = XGetAtomName(conn.display, list[i].name);
                monitors.push_back({list[i].x, list[i].y, list[i].width, list[i].height,
                                    name != nullptr ? name : "?", list[i].primary != 0, "", -1});
                if (name != nullptr) XFree(name);
            }
            XRRFreeMonitors(list);
        }
    }
    // Xinerama's heads: the index of each monitor among them, or the heads themselves.
    int events = 0, errors = 0, heads = 0;
    XineramaScreenInfo* info = nullptr;
    if (XineramaQueryExtension(conn.display, &events, &errors) && XineramaIsActive(conn.display))
        info = XineramaQueryScreens(conn.display, &heads);
    // With equal counts RandR's list stays, keeping its names and primary flags. Without active
    // Xinerama heads is 0, so info is not read while null.
    if (heads > static_cast<int>(monitors.size())) {
        monitors.clear();
        for (int i = 0; i < heads; ++i)
            monitors.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height,
                                "Xinerama " + std::to_string(info[i].screen_number), false, "",
                                -1});
    }
    // Only an exact rectangle match counts, and the first one wins: mirrored heads 0 and 1 both
    // give 0. No match leaves -1.
    for (Monitor& m : monitors)
        for (int i = 0; i < heads; ++i)
            if (m.head < 0 && info[i].x_org == m.x && info[i].y_org == m.y &&
                info[i].width == m.width && info[i].height == m.height)
                m.head = i;
    if (info != nullptr) XFree(info);
    // Monitors of no size (RandR lists a monitor of an output turned off) are no use.
    std::erase_if(monitors, [](const Monitor& m) { return m.width <= 0 || m.height <= 0; });
    const int screenNumber = DefaultScreen(conn.display);
    if (monitors.empty()) {
        Monitor whole;
        whole.width = DisplayWidth(conn.display, screenNumber);
        whole.height = DisplayHeight(conn.display, screenNumber);
        whole.name = "screen";
        whole.chosen = "the whole screen";
        return whole;
    }

    const std::string of = " of " + std::to_string(monitors.size());
    for (Monitor& m : monitors)
        if (m.primary) {
            m.chosen = "primary" + of;
            return m;
        }
    Window rootReturn = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned buttons = 0;
    // The right and bottom edges are exclusive: with two 1920-wide monitors side by side from 0,
    // px 1920 is on the second. XQueryPointer returns False when the pointer is on another screen.
    if (monitors.size() > 1 &&
        XQueryPointer(conn.display, conn.root, &rootReturn, &child, &px, &py, &wx, &wy, &buttons))
        for (Monitor& m : monitors)
            if (px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height) {
                m.chosen = "under the pointer" + of;
                return m;
            }
    monitors[0].chosen = "the first" + of;
    return monitors[0];
}

} // namespace x11

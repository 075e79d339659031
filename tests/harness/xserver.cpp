#include "harness/xserver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace harness {

namespace {

// Windows come and go while the test looks at them: an X error there is no failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Display* OpenDisplay(const std::string& name) {
    XSetErrorHandler(IgnoreXError);
    return XOpenDisplay(name.c_str());
}

bool WindowManagerRunning(Display* d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &count, &after, &data) == Success &&
                 count == 1;
    if (data) XFree(data);
    return found;
}

// The viewable window titled "VELDIX06" at most `depth` levels below `w`, or 0.
Window FindTitled(Display* d, Window w, int depth) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, "VELDIX06") == 0;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    if (depth == 0) return 0;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = FindTitled(d, children[i], depth - 1);
        if (children) XFree(children);
    }
    return found;
}

} // namespace

bool StartX(XServer& x, int width, int height, bool withWindowManager, int depth,
            const std::vector<std::string>& serverOptions) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    SpawnOptions server;
    server.keepFd = fds[1];
    std::vector<std::string> command = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                        "-screen",   "0",          screen,
                                        "-nolisten", "tcp",        "-noreset"};
    command.insert(command.end(), serverOptions.begin(), serverOptions.end());
    x.server = Spawn(command, server);
    close(fds[1]);
    // The server writes its display number when it is ready for clients.
    std::string number;
    const auto end = Clock::now() + Ms(20000);
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, MsUntil(end)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return false;
    x.display = ":" + number;
    x.width = width;
    x.height = height;
    if (!withWindowManager) return true;
    SpawnOptions manager;
    manager.env = {"DISPLAY=" + x.display};
    x.windowManager = Spawn({"openbox", "--sm-disable"}, manager);
    Display* d = OpenDisplay(x.display);
    if (!d) return false;
    bool ready = WaitUntil([d] { return WindowManagerRunning(d); }, Ms(10000));
    XCloseDisplay(d);
    return ready;
}

void StopX(XServer& x) {
    x.windowManager.Stop();
    x.server.Stop();
}

std::vector<std::uint8_t> GrabScreen(const XServer& x) {
    std::vector<std::uint8_t> rgb;
    Display* d = OpenDisplay(x.display);
    if (!d) return rgb;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(x.width),
                              static_cast<unsigned>(x.height), AllPlanes, ZPixmap);
    if (image) {
        rgb.reserve(static_cast<std::size_t>(x.width) * x.height * 3);
        for (int yy = 0; yy < x.height; ++yy) {
            for (int xx = 0; xx < x.width; ++xx) {
                unsigned long px = XGetPixel(image, xx, yy);
                rgb.push_back(static_cast<std::uint8_t>((px & image->red_mask) >> 16));
                rgb.push_back(static_cast<std::uint8_t>((px & image->green_mask) >> 8));
                rgb.push_back(static_cast<std::uint8_t>(px & image->blue_mask));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return rgb;
}

bool DemoWindowShown(const XServer& x) {
    Display* d = OpenDisplay(x.display);
    if (!d) return false;
    bool shown = FindTitled(d, DefaultRootWindow(d), 2) != 0;
    XCloseDisplay(d);
    return shown;
}

void CloseDemoWindow(const XServer& x) {
    Display* d = OpenDisplay(x.display);
    if (!d) return;
    if (Window w = FindTitled(d, DefaultRootWindow(d), 2)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
    }
    XCloseDisplay(d);
}

bool CoverAndUncover(const XServer& x) {
    Display* d = OpenDisplay(x.display);
    if (!d) return false;
    const int s = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(d, s);
    const Window cover = XCreateWindow(
        d, RootWindow(d, s), 0, 0, static_cast<unsigned>(x.width), static_cast<unsigned>(x.height),
        0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    // The middle of the screen, where the picture is, turns white.
    const bool seen = WaitUntil(
        [&] {
            XImage* image =
                XGetImage(d, RootWindow(d, s), x.width / 2, x.height / 2, 1, 1, AllPlanes, ZPixmap);
            if (!image) return false;
            const bool white = XGetPixel(image, 0, 0) == WhitePixel(d, s);
            XDestroyImage(image);
            return white;
        },
        Ms(5000));
    XDestroyWindow(d, cover);
    XSync(d, False);
    XCloseDisplay(d);
    return seen;
}

void ResizeDemoWindow(const XServer& x, int width, int height) {
    Display* d = OpenDisplay(x.display);
    if (!d) return;
    if (Window w = FindTitled(d, DefaultRootWindow(d), 2)) {
        XResizeWindow(d, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(d, False);
    }
    XCloseDisplay(d);
}

int MapSpareKeycode(const XServer& x, const std::string& keysym) {
    Display* d = OpenDisplay(x.display);
    if (!d) return 0;
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(d, &first, &last);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(first), last - first + 1, &perCode);
    int spare = 0;
    for (int code = last; map && code >= first && spare == 0; --code) {
        const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - first) * perCode;
        if (std::all_of(syms, syms + perCode, [](KeySym s) { return s == NoSymbol; })) spare = code;
    }
    if (map) XFree(map);
    KeySym sym = XStringToKeysym(keysym.c_str());
    if (spare != 0 && sym != NoSymbol) {
        XChangeKeyboardMapping(d, spare, 1, &sym, 1);
        XSync(d, False);
    } else {
        spare = 0;
    }
    XCloseDisplay(d);
    return spare;
}

void SendKey(const XServer& x, const std::string& key) {
    SpawnOptions options;
    options.env = {"DISPLAY=" + x.display};
    RunToEnd({"xdotool", "key", key}, options, Ms(10000));
}

} // namespace harness

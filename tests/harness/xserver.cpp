/*
 * Runs a private X server for a test and looks at it, or acts on it, from outside as another X
 * client. A start goes through StartServer, which learns the display number from the server itself
 * and stores it in XServer; what follows finds the server through that string, so a start has to
 * succeed first. The Xlib queries each open a connection of their own and close it again, while
 * monitors, pointer and keys are left to xrandr and xdotool run as child processes. The screen
 * size in XServer is kept in step by the starts and by ArrangeMonitors, because the pixel readers
 * use it as the size to ask for. The recording window manager is the exception to short
 * connections: it holds one for a thread that lives until it is stopped.
 */
#include "harness/xserver.h"

#include "harness/answers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace harness {

namespace {

// Windows come and go while the test looks at them: an X error there is no failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The error handler is one for the whole process, so setting it at every open makes sure it is in
// place before the first request. Xlib's default handler would end the test process on, say, a
// BadWindow. The caller closes the display; a server that cannot be reached gives nullptr.
Display* OpenDisplay(const std::string& name) {
    XSetErrorHandler(IgnoreXError);
    return XOpenDisplay(name.c_str());
}

// Reads a single item of the root window's property. A missing property, or one of another type
// than WINDOW, is still a Success for Xlib but with a count of 0, hence the test for exactly one.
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
    // The depth counts down from the start window. With 2 from the root, the root, its children
    // and their children are looked at: enough for a client directly on the root and for one
    // inside a manager's frame.
    if (depth == 0) return 0;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    // A window destroyed since its parent was listed makes this query fail, which counts as
    // nothing found there, and the search goes on with its siblings.
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = FindTitled(d, children[i], depth - 1);
        if (children) XFree(children);
    }
    return found;
}

// True when the server of `name` answers a request (a round trip: XSync).
bool Answers(const std::string& name) {
    Display* d = OpenDisplay(name);
    if (d == nullptr) return false;
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

// Starts the X server `command`, whose argument "{fd}" becomes the descriptor on which it
// writes its display number when it is ready for clients (-displayfd), waits for that and
// for the server to answer a request. A failed start is told on standard error in full:
// how the server ended, its user, environment and whole output (and `log`, a log file
// of its own).
bool StartServer(XServer& x, std::vector<std::string> command, const std::string& log = "") {
    // Close-on-exec keeps the pipe's ends out of programs that are started meanwhile; the write
    // end alone is handed on, through keepFd. Its number in the command is the parent's, so the
    // server must have it under the same number.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::replace(command.begin(), command.end(), std::string("{fd}"), std::to_string(fds[1]));
    const int output = MemoryLog("xserver");
    SpawnOptions server;
    server.keepFd = fds[1];
    server.stdoutFd = output;
    server.stderrToStdout = true;
    x.server = Spawn(command, server);
    // The parent's copy of the write end has to go before the reading starts. With it open, a
    // server that dies would never bring the end of the pipe, and the loop below would wait out
    // the whole StartLimit.
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + StartLimit;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // Byte by byte up to the newline, so "99\n" gives "99" and the display ":99". The time left is
    // worked out anew for each byte: the limit holds for the whole number. A time-out or a closed
    // pipe ends the loop as well, and an empty number then counts as a failed start.
    while (poll(&p, 1, MsUntil(end)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    const bool answers = !number.empty() && Answers(":" + number);
    if (answers) {
        x.display = ":" + number;
    } else {
        // The server's state is asked for before Stop, so that the report tells how it ended by
        // itself, or that it was still running, and not how Stop ended it. The display stays unset
        // in this branch.
        std::fprintf(stderr, "%s\n",
                     StartReport(command[0], x.server.Wait(Ms(0)), server,
                                 ReadAll(output) + (log.empty() ? "" : ReadFile(log)))
                         .c_str());
        x.server.Stop();
    }
    if (output >= 0) close(output);
    return answers;
}

// True once the window manager manages new windows: a probe window, mapped, is
// reparented into a frame of its own. Openbox sets _NET_SUPPORTING_WM_CHECK early in its
// start-up, and a window mapped after that but before its start-up is over is never
// managed (it stays unmapped): a new probe is mapped until one is managed, each given
// longer, so that a slow machine's answer is awaited as well. Each probe is destroyed.
bool ManagesWindows(Display* d, Process& manager) {
    const Window root = DefaultRootWindow(d);
    const auto end = Clock::now() + StartLimit;
    // The probes are given 250, 500, 1000, 2000 and then 4000 ms each, cut to what is left of
    // StartLimit.
    for (Ms wait(250);; wait = std::min(wait * 2, Ms(4000))) {
        const Window probe = XCreateSimpleWindow(d, root, 0, 0, 16, 16, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        const bool managed = WaitUntil(
            [&] {
                // A manager that has ended will never frame the probe, so its end stops the wait
                // too. The check after the wait tells the two cases apart.
                if (manager.Wait(Ms(0))) return true;
                Window r = 0, parent = 0, *children = nullptr;
                unsigned int n = 0;
                if (!XQueryTree(d, probe, &r, &parent, &children, &n)) return false;
                if (children) XFree(children);
                // An unmanaged window stays a direct child of the root; a frame between them is
                // the sign waited for. A manager that does not reparent would not pass this test.
                return parent != root;
            },
            std::min(wait, Ms(MsUntil(end))));
        XDestroyWindow(d, probe);
        XSync(d, False);
        // The wait is also over when the manager has ended, so success needs it to be running
        // still.
        if (managed) return !manager.Wait(Ms(0));
        if (Clock::now() >= end) return false;
    }
}

// Starts openbox on the server and waits until it manages windows; told on standard
// error in full when it does not.
bool StartWindowManager(XServer& x) {
    const int output = MemoryLog("openbox");
    SpawnOptions manager;
    manager.env = {"DISPLAY=" + x.display};
    manager.stdoutFd = output;
    manager.stderrToStdout = true;
    // Without session management openbox does not try to reach a session manager of the machine
    // the test runs on.
    x.windowManager = Spawn({"openbox", "--sm-disable"}, manager);
    Display* d = OpenDisplay(x.display);
    // From the cheap sign to the sure one: the property first, then the probe windows. The first
    // wait ends early if openbox does, and ManagesWindows then turns that into a failure.
    bool ready =
        d != nullptr &&
        WaitUntil(
            [&] { return WindowManagerRunning(d) || x.windowManager.Wait(Ms(0)).has_value(); },
            StartLimit) &&
        ManagesWindows(d, x.windowManager);
    if (d != nullptr) XCloseDisplay(d);
    // Asked once more at the end, so that an openbox which came up and then ended is reported as a
    // failed start, with its exit status.
    const std::optional<int> ended = x.windowManager.Wait(Ms(0));
    ready = ready && !ended;
    if (!ready)
        std::fprintf(stderr, "%s\n",
                     StartReport("openbox", ended, manager, ReadAll(output)).c_str());
    if (output >= 0) close(output);
    return ready;
}

// The dummy driver's configuration: its outputs (16 since version 0.4) take any mode that
// xrandr makes within the monitor's wide ranges, on a virtual screen up to 8192 x 8192.
constexpr const char* DummyConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 600000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 1.0-2000.0
  VertRefresh 1.0-300.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 8192
  EndSubSection
EndSection
)";

// Runs xrandr on the server; its output, with its errors, in `out`. True when it succeeded.
bool Xrandr(const XServer& x, std::vector<std::string> args, std::string& out) {
    // The arguments are this function's own copy, so the program's name can be put in front
    // without touching the caller's list.
    args.insert(args.begin(), "xrandr");
    SpawnOptions options;
    options.env = {"DISPLAY=" + x.display};
    options.stderrToStdout = true;
    const Ran ran = RunToEnd(args, options, Ms(10000));
    out = ran.out;
    return ran.status == 0;
}

} // namespace

bool StartX(XServer& x, int width, int height, bool withWindowManager, int depth,
            const std::vector<std::string>& serverOptions) {
    // Xvfb's form of a screen: 1280, 720 and 24 give "1280x720x24".
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // By default an X server resets itself when its last client leaves, and the check in
    // StartServer is such a client. With -noreset, what one short connection sets up, a key
    // mapping for instance, is still there for the next.
    std::vector<std::string> command = {"Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                        screen, "-nolisten",  "tcp",  "-noreset"};
    command.insert(command.end(), serverOptions.begin(), serverOptions.end());
    if (!StartServer(x, command)) return false;
    // Set once the server answers, and before the window manager starts: if openbox then fails,
    // the server is still running with its size known, and StopX ends it.
    x.width = width;
    x.height = height;
    return !withWindowManager || StartWindowManager(x);
}

bool StartXorg(XServer& x, bool withWindowManager) {
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char made[] = "/tmp/hatch-xorg-XXXXXX";
    if (mkdtemp(made) == nullptr) return false;
    const std::string folder = made;
    // A folder of configuration snippets with none that counts (Xorg calls an empty one
    // missing), so that none of the machine's own is read.
    std::filesystem::create_directory(folder + "/conf.d");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the server starts. The same holds for xorg.conf below.
    std::ofstream(folder + "/conf.d/00-none.conf") << "# No snippets: all is in xorg.conf.\n";
    std::ofstream(folder + "/xorg.conf") << DummyConfig;
    // Xorg itself, not the wrapper that may ask for root.
    std::string xorg = FindProgram({"Xorg"}, {"/usr/lib/xorg"});
    if (xorg.empty()) xorg = "Xorg";
    const bool started =
        StartServer(x,
                    {xorg, "-config", folder + "/xorg.conf", "-configdir", folder + "/conf.d",
                     "-logfile", folder + "/Xorg.log", "-displayfd", "{fd}", "-nolisten", "tcp",
                     "-noreset", "-br", "-keeptty", "-sharevts", "-novtswitch"},
                    folder + "/Xorg.log");
    // Read by now; the log goes on in the open file. Nothing is left if the test is killed.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!started) return false;
    // No size is passed to Xorg, so it is read back from the server. Xlib takes these numbers from
    // the connection's set-up, and this connection is made after the start.
    Display* d = OpenDisplay(x.display);
    if (d == nullptr) return false;
    x.width = DisplayWidth(d, DefaultScreen(d));
    x.height = DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
    return !withWindowManager || StartWindowManager(x);
}

// The manager goes first, while its display still exists; the other way round it would end by
// losing its connection.
void StopX(XServer& x) {
    x.windowManager.Stop();
    x.server.Stop();
}

// First makes the modes, one output at a time, then sets the whole arrangement with a single
// xrandr call, so that outputs, positions and screen size change together. Entry i of the list
// goes to output DUMMYi, and entries after the sixteenth get no output.
bool ArrangeMonitors(XServer& x, const std::vector<MonitorSize>& monitors, std::string& why) {
    constexpr int Outputs = 16;
    std::vector<std::string> arrange;
    int left = 0, height = 0;
    for (int i = 0; i < Outputs; ++i) {
        const std::string output = "DUMMY" + std::to_string(i);
        // Outputs past the end of the list are switched off by name, or a monitor of an earlier,
        // longer arrangement would stay lit.
        if (i >= static_cast<int>(monitors.size())) {
            arrange.insert(arrange.end(), {"--output", output, "--off"});
            continue;
        }
        const MonitorSize& m = monitors[static_cast<std::size_t>(i)];
        // A mode of that size at 30 Hz (the dummy driver's clock limit), with short blanking; made
        // once per server (a second
        // --newmode of the same name fails, which is no matter).
        const std::string mode =
            "hatch-" + std::to_string(m.width) + "x" + std::to_string(m.height);
        // The clock is total width times total height times 30, in MHz. For 1920 x 1080 the totals
        // are 2080 and 1110, and 2080 * 1110 * 30 / 1e6 gives "69.264".
        const int hTotal = m.width + 160, vTotal = m.height + 30;
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.3f", hTotal * static_cast<double>(vTotal) * 30 / 1e6);
        std::string out;
        // Each direction is given as size, sync start, sync end and total: for 1920 x 1080 that is
        // 1920 1968 2000 2080 and 1080 1083 1088 1110. The results of this call and the next are
        // not looked at; a mode that could not be made shows when the final call asks for it.
        Xrandr(x,
               {"--newmode", mode, clock, std::to_string(m.width), std::to_string(m.width + 48),
                std::to_string(m.width + 80), std::to_string(hTotal), std::to_string(m.height),
                std::to_string(m.height + 3), std::to_string(m.height + 8), std::to_string(vTotal),
                "+hsync", "-vsync"},
               out);
        Xrandr(x, {"--addmode", output, mode}, out);
        // The left edge is the sum of the widths before it. Monitors of 1920 x 1080 and 1280 x
        // 1024 stand at 0x0 and 1920x0, in a screen of 3200x1080.
        arrange.insert(arrange.end(),
                       {"--output", output, "--mode", mode, "--pos", std::to_string(left) + "x0"});
        if (m.primary) arrange.push_back("--primary");
        left += m.width;
        height = std::max(height, m.height);
    }
    arrange.insert(arrange.begin(), {"--fb", std::to_string(left) + "x" + std::to_string(height)});
    // An earlier arrangement's primary output would otherwise keep that role.
    if (std::none_of(monitors.begin(), monitors.end(),
                     [](const MonitorSize& m) { return m.primary; }))
        arrange.push_back("--noprimary");
    if (!Xrandr(x, arrange, why)) return false;
    // Changed only after xrandr agreed, so that on a refusal x still has the size it had before.
    x.width = left;
    x.height = height;
    return true;
}

std::vector<std::uint8_t> GrabScreen(const XServer& x) {
    std::vector<std::uint8_t> rgb;
    Display* d = OpenDisplay(x.display);
    if (!d) return rgb;
    // The rectangle must lie within the root window: a size larger than the real screen is an X
    // error, which comes back here as no image and leaves the result empty.
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(x.width),
                              static_cast<unsigned>(x.height), AllPlanes, ZPixmap);
    if (image) {
        rgb.reserve(static_cast<std::size_t>(x.width) * x.height * 3);
        for (int yy = 0; yy < x.height; ++yy) {
            for (int xx = 0; xx < x.width; ++xx) {
                // The shifts count on the usual 24-bit layout, red in the top byte and blue in the
                // lowest: 0x336699 becomes 0x33, 0x66, 0x99. XGetPixel takes care of the image's
                // byte order and row padding.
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

std::vector<std::string> DemoWindowStates(const XServer& x) {
    std::vector<std::string> names;
    Display* d = OpenDisplay(x.display);
    if (!d) return names;
    if (Window w = FindTitled(d, DefaultRootWindow(d), 2)) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Up to 64 atoms are read. A window without the property still gives Success, with type
        // None and format 0, so both are checked before the data is read as atoms.
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                               &type, &format, &count, &after, &data) == Success &&
            type == XA_ATOM && format == 32) {
            // Xlib hands out 32-bit property items as an array of longs, also where a long has 64
            // bits. Atom is an unsigned long, so the cast fits; a 32-bit integer type would not.
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(d, atoms[i]);
                // An atom without a name still takes its place in the list, so the number of
                // states stays right.
                names.emplace_back(name != nullptr ? name : "?");
                if (name != nullptr) XFree(name);
            }
        }
        if (data) XFree(data);
    }
    XCloseDisplay(d);
    return names;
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
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever that client has selected. The function does not wait for the window to
        // go.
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
    // Override-redirect keeps a window manager from framing, moving or delaying the cover. The
    // server paints the background itself when the window is mapped, so this client has no Expose
    // event to answer.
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
    // Done after a wait that ran out as well, so that the white window is not left over the
    // demo's.
    XDestroyWindow(d, cover);
    XSync(d, False);
    XCloseDisplay(d);
    return seen;
}

void ResizeDemoWindow(const XServer& x, int width, int height) {
    Display* d = OpenDisplay(x.display);
    if (!d) return;
    if (Window w = FindTitled(d, DefaultRootWindow(d), 2)) {
        // Where a window manager redirects requests on the parent, the server passes this on as a
        // ConfigureRequest and the manager decides; without one it takes effect at once. A size of
        // zero is an X error, which is ignored, so the window keeps its size.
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
    // One row of perCode symbols per keycode, starting at the lowest one. With first 8 and perCode
    // 7, keycode 10 has the entries 14 to 20.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(first), last - first + 1, &perCode);
    int spare = 0;
    // Searches from the highest keycode down and stops at the first whose row is wholly empty.
    // Without a mapping the loop does not run, and spare stays 0.
    for (int code = last; map && code >= first && spare == 0; --code) {
        const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - first) * perCode;
        if (std::all_of(syms, syms + perCode, [](KeySym s) { return s == NoSymbol; })) spare = code;
    }
    if (map) XFree(map);
    KeySym sym = XStringToKeysym(keysym.c_str());
    // A name that Xlib does not know gives NoSymbol: the mapping is then left alone and the result
    // is 0, as when no keycode is free.
    if (spare != 0 && sym != NoSymbol) {
        XChangeKeyboardMapping(d, spare, 1, &sym, 1);
        XSync(d, False);
    } else {
        spare = 0;
    }
    XCloseDisplay(d);
    return spare;
}

// Shared between the test's thread and the loop's. The lock guards the two lists and nothing else:
// the display is the loop's alone from the moment the thread starts until it is joined, so no
// other thread may make Xlib calls on it in between.
struct RecordingWindowManager {
    Display* display = nullptr;
    Window check = 0;
    std::thread loop;
    int wake[2] = {-1, -1}; // written to end the loop
    std::mutex lock;
    std::vector<std::vector<long>> requests;
    std::vector<WindowChange> changes;
};

RecordingWindowManager* StartRecordingWindowManager(const XServer& x, bool claimsToMinimise,
                                                    int dropsBy) {
    auto* wm = new RecordingWindowManager;
    wm->display = OpenDisplay(x.display);
    // Nothing else exists at this point, so undoing a failed start takes no more than the
    // connection and the object.
    if (wm->display == nullptr || pipe2(wm->wake, O_CLOEXEC) != 0) {
        if (wm->display != nullptr) XCloseDisplay(wm->display);
        delete wm;
        return nullptr;
    }
    Display* d = wm->display;
    const Window root = DefaultRootWindow(d);
    // Redirection makes the server send the clients' map and configure requests here instead of
    // carrying them out; one client at a time may hold it on a window. The notify mask brings the
    // UnmapNotify that a client sends to the root when it withdraws a window.
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    wm->check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(d, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&wm->check), 1);
    // EWMH wants the check window to name itself as well, so that a client can tell a living
    // manager from a property left behind by a dead one.
    XChangeProperty(d, wm->check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&wm->check), 1);
    // The order counts twice: the thread takes the first three atoms by their index, and the
    // minimise action stands last so that a count of 3 leaves it out.
    const Atom supported[] = {XInternAtom(d, "_NET_WM_STATE", False),
                              XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False),
                              XInternAtom(d, "_NET_WM_FULLSCREEN_MONITORS", False),
                              XInternAtom(d, "_NET_WM_ACTION_MINIMIZE", False)};
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), claimsToMinimise ? 4 : 3);
    // When this returns, the server has the whole set-up, so a program started afterwards finds
    // the manager in place.
    XSync(d, False);
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    wm->loop = std::thread([wm, state = supported[0], fullScreen = supported[1],
                            monitors = supported[2], active, dropsBy] {
        Display* d = wm->display;
        // True when the window's _NET_WM_STATE holds full screen.
        auto isFullScreen = [&](Window w) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = false;
            if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                                   &after, &data) == Success &&
                type == XA_ATOM && format == 32) {
                const Atom* atoms = reinterpret_cast<const Atom*>(data);
                found = std::find(atoms, atoms + count, fullScreen) != atoms + count;
            }
            if (data) XFree(data);
            return found;
        };
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wm->wake[0], POLLIN, 0}};
        for (;;) {
            // Xlib may already have moved events from the socket into its own queue, where poll
            // cannot see them. The queue is therefore emptied before the thread goes to sleep.
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                const auto now = std::chrono::steady_clock::now();
                // send_event tells the UnmapNotify a client sent by hand, which means withdrawal,
                // from the server's own notice of any unmapping.
                const bool withdrawn = e.type == UnmapNotify && e.xunmap.send_event;
                if (e.type == MapRequest || withdrawn) {
                    // Read before the window is mapped, so it is the state the client asked for at
                    // the start, and before the lock is taken, as it costs a round trip to the
                    // server.
                    const bool mappedFullScreen =
                        e.type == MapRequest && isFullScreen(e.xmaprequest.window);
                    const std::lock_guard<std::mutex> hold(wm->lock);
                    wm->changes.push_back({withdrawn ? "withdraw" : "map", now, mappedFullScreen});
                }
                if (withdrawn) XDeleteProperty(d, e.xunmap.window, state);
                if (e.type == ClientMessage && e.xclient.message_type == active) {
                    const std::lock_guard<std::mutex> hold(wm->lock);
                    wm->changes.push_back({"activate", now});
                }
                if (e.type == MapRequest) {
                    // Moved before it is mapped, so the window first appears in its lowered place.
                    // With dropsBy 24, a window at y 0 and 1080 high comes to y 24 and 1104 high.
                    XWindowAttributes a;
                    if (dropsBy != 0 && XGetWindowAttributes(d, e.xmaprequest.window, &a))
                        XMoveResizeWindow(d, e.xmaprequest.window, a.x, a.y + dropsBy,
                                          static_cast<unsigned>(a.width),
                                          static_cast<unsigned>(a.height + dropsBy));
                    XMapWindow(d, e.xmaprequest.window);
                    // Must follow the mapping: giving the focus to a window that is not viewable
                    // is an X error and would have no effect.
                    XSetInputFocus(d, e.xmaprequest.window, RevertToPointerRoot, CurrentTime);
                } else if (e.type == ConfigureRequest) {
                    // Grants what the client asked, as it asked. The mask lets through just the
                    // position, size and border bits the request had set; sibling and stacking
                    // order are filtered out, so the two zeros at the end are never applied.
                    XWindowChanges c{e.xconfigurerequest.x,
                                     e.xconfigurerequest.y,
                                     e.xconfigurerequest.width,
                                     e.xconfigurerequest.height,
                                     e.xconfigurerequest.border_width,
                                     0,
                                     0};
                    XConfigureWindow(d, e.xconfigurerequest.window,
                                     static_cast<unsigned>(e.xconfigurerequest.value_mask) &
                                         (CWX | CWY | CWWidth | CWHeight | CWBorderWidth),
                                     &c);
                } else if (e.type == ClientMessage && e.xclient.message_type == monitors) {
                    const std::lock_guard<std::mutex> hold(wm->lock);
                    // The message's fifth value, EWMH's source indication, is not kept.
                    wm->requests.push_back({e.xclient.data.l[0], e.xclient.data.l[1],
                                            e.xclient.data.l[2], e.xclient.data.l[3]});
                }
            }
            // Poll below has no time limit, so requests still in Xlib's buffer must be sent first,
            // or a client could wait for its window while this thread sleeps.
            XFlush(d);
            // A signal that interrupts poll just leads to another round; another error ends the
            // thread.
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
        }
    });
    return wm;
}

std::vector<std::vector<long>> FullScreenMonitorsRequests(RecordingWindowManager* wm) {
    // The copy is made before the lock is released, so the caller can read it while the thread
    // goes on adding. MapsAndUnmaps does the same.
    const std::lock_guard<std::mutex> hold(wm->lock);
    return wm->requests;
}

std::vector<WindowChange> MapsAndUnmaps(RecordingWindowManager* wm) {
    const std::lock_guard<std::mutex> hold(wm->lock);
    return wm->changes;
}

// The wm pointer is invalid afterwards, so the requests and changes have to be fetched before. A
// nullptr from a failed start is accepted.
void StopRecordingWindowManager(RecordingWindowManager* wm) {
    if (wm == nullptr) return;
    const char end = 0;
    if (write(wm->wake[1], &end, 1) != 1) {
    }
    // The thread works on the connection, the pipe and the object until it returns, so all three
    // are released after the join. Closing the connection also destroys the check window and ends
    // the redirection.
    wm->loop.join();
    XCloseDisplay(wm->display);
    close(wm->wake[0]);
    close(wm->wake[1]);
    delete wm;
}

int XineramaHeadAt(const XServer& x, int left, int top) {
    Display* d = OpenDisplay(x.display);
    if (d == nullptr) return -1;
    int count = 0, found = -1;
    // No list comes back when Xinerama is not active, and the result stays -1. The corner must
    // match exactly; of several heads at the same corner, the first is taken.
    if (XineramaScreenInfo* heads = XineramaQueryScreens(d, &count)) {
        for (int i = 0; i < count && found < 0; ++i)
            if (heads[i].x_org == left && heads[i].y_org == top) found = i;
        XFree(heads);
    }
    XCloseDisplay(d);
    return found;
}

// Returns after xdotool has ended or its ten seconds are over. Its result is not looked at, so a
// test learns from the effect on the screen whether the pointer moved.
void MovePointer(const XServer& x, int left, int top) {
    SpawnOptions options;
    options.env = {"DISPLAY=" + x.display};
    RunToEnd({"xdotool", "mousemove", std::to_string(left), std::to_string(top)}, options,
             Ms(10000));
}

// No window is named, so the key goes to whichever window has the keyboard focus, as a real key
// press does; the focus has to be right before the call.
void SendKey(const XServer& x, const std::string& key) {
    SpawnOptions options;
    options.env = {"DISPLAY=" + x.display};
    RunToEnd({"xdotool", "key", key}, options, Ms(10000));
}

} // namespace harness

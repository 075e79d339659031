#include "harness/windowmanager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harness {

namespace {

// A point of the primary monitor where a panel stands, as fractions of its width and height.
struct Spot {
    double across, down;
};

// How a desktop is started: its manager, its panel (none when empty) and where that shows.
struct Recipe {
    Manager manager;
    const char* name;
    std::vector<std::string> command; // "{home}" becomes the desk's folder
    std::vector<std::string> panel;
    std::vector<Spot> spots;
    // Its panel maps its window before it draws it (Xfce's, whose plugins come after): the
    // desk is ready once the screen shows something drawn there.
    bool drawnLate = false;
};

constexpr Spot Bottom{0.5, 0.99}, Top{0.5, 0.01};

const Recipe Recipes[] = {
    {Manager::Openbox, "openbox", {"openbox", "--sm-disable"}, {"tint2"}, {Bottom}},
    {Manager::Xfwm4, "xfwm4", {"xfwm4"}, {"xfce4-panel"}, {Top}, true},
    {Manager::Kwin, "kwin_x11", {"kwin_x11"}, {"tint2"}, {Bottom}},
    {Manager::Mutter, "mutter", {"mutter", "--x11", "--sm-disable"}, {"tint2"}, {Bottom}},
    {Manager::Metacity, "metacity", {"metacity", "--sm-disable"}, {"tint2"}, {Bottom}},
    {Manager::Marco, "marco", {"marco", "--sm-disable"}, {"mate-panel"}, {Top, Bottom}},
    // Its own bar (i3bar), from a configuration that has just that, without the wizard that
    // the system's own starts for a user who has none.
    {Manager::I3, "i3", {"i3", "-c", "{home}/i3.config"}, {}, {Bottom}},
    {Manager::Awesome, "awesome", {"awesome"}, {}, {Top}},
    {Manager::Fluxbox, "fluxbox", {"fluxbox"}, {}, {Bottom}},
    {Manager::Icewm, "icewm", {"icewm"}, {}, {Bottom}},
    // Its default configuration's panel of buttons down the right edge.
    {Manager::Fvwm3, "fvwm3", {"fvwm3"}, {}, {{0.97, 0.5}}},
};

const Recipe& RecipeOf(Manager manager) {
    for (const Recipe& r : Recipes)
        if (r.manager == manager) return r;
    std::abort();
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Display* Open(const std::string& name) {
    XSetErrorHandler(IgnoreXError);
    return XOpenDisplay(name.c_str());
}

// A connection to an X server, closed when it goes out of scope; a null display when the
// server cannot be reached.
struct Connection {
    Display* display;
    explicit Connection(const std::string& name) : display(Open(name)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

// The window that the root's _NET_SUPPORTING_WM_CHECK names, when that window names itself
// too (EWMH: so the property is not a stale one of a manager gone), else 0.
Window SupportingWindow(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    auto named = [&](Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window found = 0;
        if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            type == XA_WINDOW && count == 1)
            found = *reinterpret_cast<Window*>(data);
        if (data != nullptr) XFree(data);
        return found;
    };
    const Window w = named(DefaultRootWindow(d));
    return w != 0 && named(w) == w ? w : 0;
}

// The viewable children of the root, but those as large as half the screen both ways (a
// compositor's overlay, a manager's own screen-sized windows).
std::vector<Area> PanelLike(Display* d) {
    std::vector<Area> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
            if (a.width * 2 > sw && a.height * 2 > sh) continue;
            found.push_back(
                {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width});
        }
        if (children != nullptr) XFree(children);
    }
    return found;
}

// The areas as X geometries (" WxH+X+Y" each), for messages.
std::string Listed(const std::vector<Area>& areas) {
    std::string out;
    for (const Area& a : areas)
        out += " " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" +
               std::to_string(a.x) + "+" + std::to_string(a.y);
    return out;
}

// True when the screen shows more than one colour in `a`: something is drawn there.
bool Drawn(Display* d, const Area& a) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), a.x, a.y, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0) & 0xffffff;
    bool more = false;
    for (int y = 0; y < a.height && !more; ++y)
        for (int x = 0; x < a.width && !more; ++x)
            more = (XGetPixel(image, x, y) & 0xffffff) != first;
    XDestroyImage(image);
    return more;
}

// The one of `areas` that stands at `spot` of the monitor `on`, where a panel is at home:
// it covers the spot, lies inside the monitor and touches the monitor's edge nearest the
// spot (a panel sliding in or hiding does not); nullptr when none does.
const Area* AtHome(const std::vector<Area>& areas, Spot spot, const Area& on) {
    const int px = on.x + static_cast<int>(spot.across * on.width);
    const int py = on.y + static_cast<int>(spot.down * on.height);
    const auto found = std::find_if(areas.begin(), areas.end(), [&](const Area& a) {
        const bool covers = px >= a.x && px < a.x + a.width && py >= a.y && py < a.y + a.height;
        const bool inside = a.x >= on.x && a.y >= on.y && a.x + a.width <= on.x + on.width &&
                            a.y + a.height <= on.y + on.height;
        const bool edge = spot.down < 0.1     ? a.y == on.y
                          : spot.down > 0.9   ? a.y + a.height == on.y + on.height
                          : spot.across > 0.9 ? a.x + a.width == on.x + on.width
                                              : a.x == on.x;
        return covers && inside && edge;
    });
    return found == areas.end() ? nullptr : &*found;
}

// The viewable window of class `wanted` at most `depth` levels below `w`, or 0.
Window FindClass(Display* d, Window w, const char* wanted, int depth) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        const bool match = hint.res_class != nullptr && std::strcmp(hint.res_class, wanted) == 0;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    if (depth == 0) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && found == 0; ++i)
            found = FindClass(d, children[i], wanted, depth - 1);
        if (children != nullptr) XFree(children);
    }
    return found;
}

// True when the keyboard focus is on `w` or a window inside it.
bool FocusWithin(Display* d, Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    while (focus != 0 && focus != PointerRoot) {
        if (focus == w) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &n)) return false;
        if (children != nullptr) XFree(children);
        if (focus == root) return false;
        focus = parent;
    }
    return false;
}

// The window that the root's _NET_ACTIVE_WINDOW names, or 0.
Window ActiveWindow(Display* d) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0,
                           1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1)
        found = *reinterpret_cast<Window*>(data);
    if (data != nullptr) XFree(data);
    return found;
}

// True when the screen shows the window `w`, where it is now, as it draws itself: a
// compositing manager has painted it there, done fading it in.
bool ShownAsDrawn(Display* d, Window w) {
    XWindowAttributes a{};
    int left = 0, top = 0;
    Window child = 0;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &left, &top, &child))
        return false;
    const auto width = static_cast<unsigned>(a.width), height = static_cast<unsigned>(a.height);
    XImage* own = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    XImage* seen = XGetImage(d, DefaultRootWindow(d), left, top, width, height, AllPlanes, ZPixmap);
    bool same = own != nullptr && seen != nullptr;
    for (int y = 0; same && y < a.height; ++y)
        for (int x = 0; same && x < a.width; ++x)
            same = (XGetPixel(own, x, y) & 0xffffff) == (XGetPixel(seen, x, y) & 0xffffff);
    if (own != nullptr) XDestroyImage(own);
    if (seen != nullptr) XDestroyImage(seen);
    return same;
}

// The environment of every program of the desk, the services its bus starts included: its
// display, its own home and folders, its bus, settings from their schemas' defaults in
// memory (nothing written), no accessibility bus.
std::vector<std::string> DeskEnvironment(const Desk& desk) {
    return {"DISPLAY=" + desk.display,
            "HOME=" + desk.home,
            "XDG_CONFIG_HOME=" + desk.home + "/config",
            "XDG_CACHE_HOME=" + desk.home + "/cache",
            "XDG_DATA_HOME=" + desk.home + "/data",
            "XDG_RUNTIME_DIR=" + desk.home,
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + desk.home + "/bus",
            "GSETTINGS_BACKEND=memory",
            "NO_AT_BRIDGE=1",
            "GTK_A11Y=none"};
}

// A program of the desk, its output appended to `log` in the desk's folder.
Process SpawnLogged(const Desk& desk, const std::vector<std::string>& command,
                    const std::string& log) {
    SpawnOptions options;
    options.env = DeskEnvironment(desk);
    const int fd =
        open((desk.home + "/" + log).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    options.stdoutFd = fd;
    options.stderrToStdout = true;
    Process p = Spawn(command, options);
    if (fd >= 0) close(fd);
    return p;
}

// Starts the desk's own session bus and waits until it says its address (it is ready then).
bool StartBus(Desk& desk, std::string& why) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = "no pipe for dbus-daemon";
        return false;
    }
    SpawnOptions options;
    options.env = DeskEnvironment(desk); // that of the services it starts (xfconfd, dconf)
    options.stdoutFd = fds[1];
    desk.bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                      "--address=unix:path=" + desk.home + "/bus"},
                     options);
    close(fds[1]);
    std::string line;
    const auto end = Clock::now() + StartLimit;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, MsUntil(end)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    if (line.empty()) why = "dbus-daemon did not start";
    return !line.empty();
}

} // namespace

const char* NameOf(Manager manager) { return RecipeOf(manager).name; }

Desk::~Desk() { StopDesk(*this); }

bool StartDesk(const XServer& x, Manager manager, const Area& on, Desk& desk, std::string& why) {
    const Recipe& recipe = RecipeOf(manager);
    desk.manager = manager;
    desk.display = x.display;
    char made[] = "/tmp/hatch-desk-XXXXXX";
    if (mkdtemp(made) == nullptr) {
        why = "no folder for the desk";
        return false;
    }
    desk.home = made;
    std::ofstream(desk.home + "/i3.config") << "bar {\n}\n";
    // IceWM's taskbar without the applets that redraw every second (its clock, its CPU,
    // memory and network graphs): the screen's pixels change only where windows do.
    // Xfce's top panel with its menu, task list and pager, without its dock and the
    // plugins that redraw on their own (the clock, the tray, the notifications): the dock
    // was seen moving by a few pixels and back, the panel's right part redrawn, during runs
    // with nothing of the demo mapped, which the check of the pause cannot tell from
    // something the run showed.
    std::ifstream xfcePanels("/etc/xdg/xfce4/panel/default.xml");
    std::string panels{std::istreambuf_iterator<char>(xfcePanels), {}};
    for (int plugin = 5; plugin <= 14; ++plugin) {
        const std::string id = R"(<value type="int" value=")" + std::to_string(plugin) + R"("/>)";
        if (const auto at = panels.find(id); at != std::string::npos) panels.erase(at, id.size());
    }
    const std::string dock = R"(<value type="int" value="2"/>)";
    if (const auto at = panels.find(dock); at != std::string::npos) panels.erase(at, dock.size());
    const std::string channels = desk.home + "/config/xfce4/xfconf/xfce-perchannel-xml";
    std::filesystem::create_directories(channels);
    std::ofstream(channels + "/xfce4-panel.xml") << panels;
    std::filesystem::create_directory(desk.home + "/.icewm");
    std::ofstream(desk.home + "/.icewm/preferences")
        << "TaskBarShowClock=0\nTaskBarShowCPUStatus=0\nTaskBarShowMEMStatus=0\n"
           "TaskBarShowNetStatus=0\nTaskBarShowMailboxStatus=0\nTaskBarShowApm=0\n";
    if (!StartBus(desk, why)) return false;

    std::vector<std::string> command = recipe.command;
    for (std::string& arg : command)
        if (const auto at = arg.find("{home}"); at != std::string::npos)
            arg.replace(at, 6, desk.home);
    desk.windowManager = SpawnLogged(desk, command, "manager.log");
    const Connection connection(x.display);
    Display* d = connection.display;
    if (d == nullptr) {
        why = "cannot reach the X server";
        return false;
    }
    if (!WaitUntil([&] { return SupportingWindow(d) != 0; }, StartLimit)) {
        why = std::string(recipe.name) + " did not come up; " + DeskLog(desk);
        return false;
    }
    if (!recipe.panel.empty()) desk.panels.push_back(SpawnLogged(desk, recipe.panel, "panel.log"));
    desk.monitor = on;
    desk.spots.clear();
    for (const Spot& s : recipe.spots) {
        desk.spots.push_back({s.across, s.down});
        if (!WaitUntil(
                [&] {
                    const std::vector<Area> now = PanelLike(d);
                    const Area* panel = AtHome(now, s, on);
                    return panel != nullptr && (!recipe.drawnLate || Drawn(d, *panel));
                },
                StartLimit)) {
            why = "no panel at home at " + std::to_string(s.across) + ", " +
                  std::to_string(s.down) + " of the monitor; windows:";
            why += Listed(PanelLike(d));
            why += "; " + DeskLog(desk);
            return false;
        }
    }
    // The terminal in the middle of the monitor, where the demo's window will cover it.
    desk.terminalArea = {on.x + on.width / 2 - 250, on.y + on.height / 2 - 170, 500, 340};
    desk.terminal = SpawnLogged(
        desk,
        {"xterm", "-geometry",
         "80x24+" + std::to_string(desk.terminalArea.x) + "+" + std::to_string(desk.terminalArea.y),
         "-e", "cat"},
        "terminal.log");
    if (!WaitUntil(
            [&] {
                desk.terminalWindow = FindClass(d, DefaultRootWindow(d), "XTerm", 3);
                return desk.terminalWindow != 0;
            },
            StartLimit)) {
        why = "the terminal's window never showed; " + DeskLog(desk);
        return false;
    }
    return true;
}

void StopDesk(Desk& desk) {
    desk.terminal.Stop();
    for (Process& p : desk.panels)
        p.Stop();
    desk.panels.clear();
    desk.windowManager.Stop();
    desk.bus.Stop();
    if (!desk.home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(desk.home, ignored);
        desk.home.clear();
    }
}

std::string DeskLog(const Desk& desk) {
    std::string out;
    for (const char* log : {"manager.log", "panel.log"}) {
        std::string text = ReadFile(desk.home + "/" + log);
        if (text.size() > 1500) text = "..." + text.substr(text.size() - 1500);
        out += std::string(log) + ": " + text + "\n";
    }
    return out;
}

bool FocusTerminal(const XServer& x, const Desk& desk, std::string& why) {
    const Connection connection(x.display);
    Display* d = connection.display;
    if (d == nullptr) {
        why = "cannot reach the X server";
        return false;
    }
    const bool home = WaitUntil(
        [&] {
            const std::vector<Area> now = PanelLike(d);
            return std::all_of(desk.spots.begin(), desk.spots.end(), [&](const auto& s) {
                return AtHome(now, {s.first, s.second}, desk.monitor) != nullptr;
            });
        },
        Ms(5000));
    if (!home) {
        why = "the panels are not back where they stand; windows:";
        why += Listed(PanelLike(d));
        return false;
    }
    XWindowAttributes a{};
    int left = 0, top = 0;
    Window child = 0;
    const Window w = desk.terminalWindow;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &left, &top, &child)) {
        why = "the terminal's window is gone";
        return false;
    }
    SpawnOptions options;
    options.env = {"DISPLAY=" + x.display};
    RunToEnd({"xdotool", "mousemove", std::to_string(left + a.width / 2),
              std::to_string(top + a.height / 2), "click", "1"},
             options, Ms(10000));
    // The keyboard, and the manager's word that the terminal's is the active window, which
    // panels show (a task list redraws its button).
    if (!WaitUntil([&] { return FocusWithin(d, w) && ActiveWindow(d) == w; }, Ms(5000))) {
        why = "the terminal's window does not get the keyboard";
        return false;
    }
    if (!WaitUntil([&] { return ShownAsDrawn(d, w); }, Ms(5000))) {
        why = "the screen does not show the terminal's window as it draws itself";
        return false;
    }
    return true;
}

std::vector<std::uint32_t> GrabPixels(const XServer& x) {
    std::vector<std::uint32_t> pixels;
    Display* d = Open(x.display);
    if (d == nullptr) return pixels;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(x.width),
                              static_cast<unsigned>(x.height), AllPlanes, ZPixmap);
    if (image != nullptr && image->bits_per_pixel == 32) {
        pixels.resize(static_cast<std::size_t>(x.width) * x.height);
        for (int y = 0; y < x.height; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * x.width],
                        image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                        static_cast<std::size_t>(x.width) * 4);
    }
    if (image != nullptr) XDestroyImage(image);
    XCloseDisplay(d);
    return pixels;
}

} // namespace harness

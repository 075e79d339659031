#!/usr/bin/python3
"""Drives a running mutter for the end-to-end tests over its D-Bus APIs (the session bus of
DBUS_SESSION_BUS_ADDRESS), one command a run:

  grab CONNECTOR FILE  one frame of the monitor CONNECTOR through mutter's ScreenCast API
                       and PipeWire (gst-launch-1.0 with pipewiresrc), written to FILE as a
                       binary PPM of its device pixels
  keys STEP...         keys through mutter's RemoteDesktop API, each STEP press:CODE or
                       release:CODE with an evdev key code, or sleep:MS
  serve FD             a keyboard that stays on the seat: one RemoteDesktop session whose
                       keyboard joins the seat at once, "ready" on standard output, then
                       for each line of STEPs read from descriptor FD those keys and "done"
                       (or "failed: why"); ends at the end of FD
  scale CONNECTOR S    the monitor's scale set to the one mutter offers nearest to S
                       (DisplayConfig ApplyMonitorsConfig, for the session only), its mode
                       kept, the monitors side by side
  state                the monitors as mutter reports them: connector, mode, scale, one a line
  owned                whether mutter owns the bus names of the APIs above (exit status 0
                       when it owns all of them; the ones it does not own on standard error)

Exit status 0 when done, 1 with a line on standard error otherwise. Needs python3-gi; grab
needs PipeWire in the same session (PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR)."""

import os
import re
import subprocess
import sys
import time

from gi.repository import Gio, GLib

BUS = None


def service_of(interface):
    """The bus name that serves org.gnome.Mutter.INTERFACE (its first word)."""
    return "org.gnome.Mutter." + interface.split(".")[0]


def call(path, interface, method, signature=None, *args, timeout=20000):
    """Calls METHOD of org.gnome.Mutter.INTERFACE at PATH; its answer as Python values."""
    params = GLib.Variant(signature, args) if signature else None
    answer = BUS.call_sync(service_of(interface), path, "org.gnome.Mutter." + interface, method,
                           params, None, Gio.DBusCallFlags.NONE, timeout, None)
    return answer.unpack() if answer is not None else ()


def fail(why):
    """Ends the helper with status 1 and WHY on standard error."""
    sys.exit("mutter_session: " + why)


def grab(connector, path):
    """Writes one frame of monitor CONNECTOR to PATH as a binary PPM."""
    session = call("/org/gnome/Mutter/ScreenCast", "ScreenCast", "CreateSession", "(a{sv})",
                   {})[0]
    stream = call(session, "ScreenCast.Session", "RecordMonitor", "(sa{sv})", connector,
                  {"cursor-mode": GLib.Variant("u", 0)})[0]
    loop = GLib.MainLoop()
    found = {}

    def added(_bus, _sender, _path, _interface, _signal, params):
        found["node"] = params.unpack()[0]
        loop.quit()

    BUS.signal_subscribe(None, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                         stream, None, Gio.DBusSignalFlags.NONE, added)
    call(session, "ScreenCast.Session", "Start")
    GLib.timeout_add(10000, loop.quit)
    loop.run()
    try:
        if "node" not in found:
            fail("no PipeWire stream from mutter")
        # The frame's size is that of the caps PipeWire negotiated (the stream's
        # "size" parameter is the monitor's logical size, smaller at a fractional scale).
        raw = path + ".raw"
        ran = subprocess.run(["gst-launch-1.0", "-v", "pipewiresrc", "path=%d" % found["node"],
                              "num-buffers=1", "always-copy=true", "!",
                              "video/x-raw,format=BGRx", "!", "filesink", "location=" + raw],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if ran.returncode != 0:
            fail("gst-launch-1.0: " + ran.stderr.decode(errors="replace").strip())
        caps = re.search(r"video/x-raw, format=\(string\)BGRx, width=\(int\)(\d+), "
                         r"height=\(int\)(\d+)", ran.stdout.decode(errors="replace"))
        if caps is None:
            fail("no frame size in gst-launch-1.0's caps")
        width, height = int(caps.group(1)), int(caps.group(2))
    finally:
        call(session, "ScreenCast.Session", "Stop")
    with open(raw, "rb") as source:
        data = source.read()
    os.remove(raw)
    stride = width * 4
    if len(data) < stride * height:
        fail("a frame of %d bytes for %d x %d" % (len(data), width, height))
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride:(y + 1) * stride]
        line = y * width * 3
        for c, source in enumerate((2, 1, 0)):
            rgb[line + c:line + width * 3:3] = row[source::4]
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def send(session, steps):
    """Carries out key STEPs on a started RemoteDesktop SESSION; ValueError on a bad one."""
    for step in steps:
        kind, _, value = step.partition(":")
        if kind in ("press", "release"):
            call(session, "RemoteDesktop.Session", "NotifyKeyboardKeycode", "(ub)", int(value),
                 kind == "press")
        elif kind == "sleep":
            time.sleep(int(value) / 1000)
        else:
            raise ValueError("unknown step " + step)


def start_keyboard():
    """A started RemoteDesktop session whose keyboard is on the seat."""
    session = call("/org/gnome/Mutter/RemoteDesktop", "RemoteDesktop", "CreateSession")[0]
    call(session, "RemoteDesktop.Session", "Start")
    # The session's keyboard joins the seat with its first event, which no client gets: a
    # lone Shift (nothing to the demo), then a pause for clients to take the new keyboard.
    send(session, ["press:42", "release:42", "sleep:200"])
    return session


def keys(steps):
    """Key STEPs through a RemoteDesktop session of their own."""
    session = start_keyboard()
    try:
        # A pause after the keys for mutter to deliver them before the keyboard goes.
        send(session, steps + ["sleep:100"])
    except ValueError as error:
        fail(str(error))
    finally:
        call(session, "RemoteDesktop.Session", "Stop")


def serve(fd):
    """Keys from the lines of descriptor FD through one lasting RemoteDesktop session."""
    session = start_keyboard()
    print("ready", flush=True)
    with os.fdopen(fd, "r") as commands:
        for line in commands:
            try:
                send(session, line.split())
                print("done", flush=True)
            except (ValueError, GLib.Error) as error:
                print("failed: " + str(error), flush=True)
    try:
        call(session, "RemoteDesktop.Session", "Stop")
    except GLib.Error:
        pass  # mutter has gone


def monitors():
    """GetCurrentState's serial, monitors and logical monitors."""
    serial, monitors, logical, _ = call("/org/gnome/Mutter/DisplayConfig", "DisplayConfig",
                                        "GetCurrentState")
    return serial, monitors, logical


def current_mode(monitor):
    """The current mode of a monitor of GetCurrentState, or None."""
    for mode in monitor[1]:
        if mode[6].get("is-current"):
            return mode
    return None


def state():
    """Prints each monitor: connector, current mode, logical position and scale."""
    _, mons, logical = monitors()
    scales = {}
    for x, y, scale, _t, _p, connected, _props in logical:
        for monitor_id in connected:
            scales[monitor_id[0]] = (x, y, scale)
    for monitor in mons:
        mode = current_mode(monitor)
        x, y, scale = scales.get(monitor[0][0], (0, 0, 0))
        print(monitor[0][0], "%dx%d" % (mode[1], mode[2]) if mode else "-", x, y, scale)


def set_scale(connector, scale):
    """Sets monitor CONNECTOR to the offered scale nearest SCALE, for the session only."""
    serial, mons, logical = monitors()
    _serial, _m, _l, properties = call("/org/gnome/Mutter/DisplayConfig", "DisplayConfig",
                                       "GetCurrentState")
    physical = properties.get("layout-mode", 1) == 2
    configs = []
    # Side by side from left to right as they are now, each moved to where the ones on its
    # left end at their new scales: mutter takes no gaps or overlaps.
    x = 0
    for _x, _y, old, transform, primary, connected, _props in sorted(logical):
        monitor_configs, width = [], 0
        for monitor_id in connected:
            monitor = next(m for m in mons if m[0] == monitor_id)
            mode = current_mode(monitor)
            monitor_configs.append((monitor_id[0], mode[0], {}))
            if monitor_id[0] == connector:
                # Of the scales that mutter offers for the mode, the nearest.
                old = min(mode[5], key=lambda s: abs(s - scale))
            width = max(width, mode[1] if physical else round(mode[1] / old))
        configs.append((x, 0, old, transform, primary, monitor_configs))
        x += width
    call("/org/gnome/Mutter/DisplayConfig", "DisplayConfig", "ApplyMonitorsConfig",
         "(uua(iiduba(ssa{sv}))a{sv})", serial, 1, configs, {})


def owned():
    """Ends with status 1, naming them, when mutter owns any of its APIs' names not yet."""
    missing = []
    for interface in ("DisplayConfig", "ScreenCast", "RemoteDesktop"):
        name = service_of(interface)
        answer = BUS.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                               None, Gio.DBusCallFlags.NONE, 10000, None)
        if not answer.unpack()[0]:
            missing.append(name)
    if missing:
        fail("no owner yet for " + ", ".join(missing))


def main():
    """Carries out the command of the arguments."""
    global BUS
    BUS = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    command, args = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ("", [])
    try:
        if command == "grab" and len(args) == 2:
            grab(*args)
        elif command == "keys":
            keys(args)
        elif command == "serve" and len(args) == 1:
            serve(int(args[0]))
        elif command == "scale" and len(args) == 2:
            set_scale(args[0], float(args[1]))
        elif command == "state" and not args:
            state()
        elif command == "owned" and not args:
            owned()
        else:
            fail("usage: grab CONNECTOR FILE | keys STEP... | serve FD | scale CONNECTOR S | state"
                 " | owned")
    except GLib.Error as error:
        fail(error.message)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The demo starts with no display library (nor zlib, for the terminal display's kitty
images) and loads only those of the displays it tries:
none is in its NEEDED entries; a run with no session and no terminal loads none of them;
a run that tries only X11 (a DISPLAY with no server) loads libX11 and nothing of Wayland
or DRM; one that tries Wayland too loads libwayland-client and libxkbcommon as well.

Usage: check_libraries.py FONTDEMO
"""

import os
import re
import subprocess
import sys

# The display libraries, by the start of their sonames, and what pulls each in.
DISPLAY_LIBRARIES = {
    "libX11.so": "x11", "libxcb.so": "x11", "libXrandr.so": "x11", "libXinerama.so": "x11",
    "libwayland-client.so": "wayland", "libxkbcommon.so": "wayland",
    "libdrm.so": "kmsdrm", "libz.so": "terminal",
}


def needed(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\).*\[(.*)\]", out)


def loaded(path, env):
    """The libraries a run loads (LD_DEBUG=libs), and the run's result."""
    full = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LD_DEBUG", "FONTDEMO_DEBUG")}
    full.update(env, LD_DEBUG="libs")
    # A session of its own: no controlling terminal, so neither the Linux console nor
    # the terminal display is tried.
    run = subprocess.run([path], env=full, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=60, start_new_session=True)
    names = set(re.findall(r"calling init: \S*/([^/\s]+)", run.stderr))
    return names, run


def display_libraries(names):
    return {n for n in names for prefix in DISPLAY_LIBRARIES if n.startswith(prefix)}


def main():
    path = sys.argv[1]
    failures = []
    linked = display_libraries(needed(path))
    if linked:
        failures.append(f"linked with display libraries: {sorted(linked)}")
    cases = [
        ("no session", {}, set()),
        ("X11 only", {"DISPLAY": ":9999"}, {"x11"}),
        ("Wayland, then X11", {"DISPLAY": ":9999", "WAYLAND_DISPLAY": "hatch-none"},
         {"x11", "wayland"}),
    ]
    for label, env, displays in cases:
        names, run = loaded(path, env)
        if run.returncode != 1 or "BGI Error" not in run.stdout + run.stderr:
            failures.append(f"{label}: not the graphics error (exit {run.returncode})")
        got = display_libraries(names)
        wrong = {n for n in got if not any(n.startswith(p) and d in displays
                                           for p, d in DISPLAY_LIBRARIES.items())}
        if wrong:
            failures.append(f"{label}: loaded {sorted(wrong)}")
        for d in displays:
            if not any(n.startswith(p) and DISPLAY_LIBRARIES[p] == d for n in got
                       for p in DISPLAY_LIBRARIES):
                failures.append(f"{label}: nothing of {d} loaded")
    for f in failures:
        print(f"check_libraries: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

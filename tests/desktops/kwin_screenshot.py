#!/usr/bin/python3
"""Writes one screen of a running KWin as a binary PPM to standard output, through KWin's
ScreenShot2 D-Bus API (the session bus of DBUS_SESSION_BUS_ADDRESS): the screen's device
pixels (native resolution), without the cursor. The first argument names the screen
(KWin's output name); without one, the active screen. Exit status 1 with a message on
standard error when KWin gives no picture. Needs python3-dbus; the caller must be allowed
to take screenshots (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 in KWin's environment)."""

import os
import sys
import threading

import dbus

# QImage formats that KWin hands out, as byte order in memory (little-endian host).
BGRX = {4, 5, 6}  # RGB32, ARGB32, ARGB32_Premultiplied: B G R A
RGBX = {16, 17, 18}  # RGBX8888, RGBA8888, RGBA8888_Premultiplied: R G B A


def main():
    """Writes the screen's picture as PPM, or ends with status 1."""
    bus = dbus.SessionBus()
    shot = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                          "org.kde.KWin.ScreenShot2")
    options = dbus.Dictionary({"native-resolution": True, "include-cursor": False},
                              signature="sv")
    read_end, write_end = os.pipe()
    chunks = []

    def drain():
        """Reads the pipe to its end into CHUNKS."""
        with os.fdopen(read_end, "rb") as source:
            while True:
                chunk = source.read(1 << 20)
                if not chunk:
                    return
                chunks.append(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        # The message carries a copy of the descriptor; ours closes once the call is sent,
        # so that the reader sees the end when KWin closes its copy.
        fd = dbus.types.UnixFd(write_end)
        os.close(write_end)
        if len(sys.argv) > 1:
            results = shot.CaptureScreen(sys.argv[1], options, fd, timeout=20)
        else:
            results = shot.CaptureActiveScreen(options, fd, timeout=20)
    finally:
        os.close(fd.take())
        reader.join()
    data = b"".join(chunks)
    width, height = int(results["width"]), int(results["height"])
    stride, form = int(results["stride"]), int(results["format"])
    if form in BGRX:
        order = (2, 1, 0)
    elif form in RGBX:
        order = (0, 1, 2)
    else:
        sys.exit(f"kwin_screenshot: unknown image format {form}")
    if len(data) < stride * height:
        sys.exit(f"kwin_screenshot: {len(data)} bytes for {width} x {height}")
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        line = y * width * 3
        for c, source in enumerate(order):
            rgb[line + c:line + width * 3:3] = row[source::4]
    sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Waits until an Xvfb screen shows a picture exactly, centred on black.

    xscreen.py FBDIR EXPECTED.png SECONDS OUT_DIR

FBDIR is the folder Xvfb was started with (-fbdir): it keeps screen 0 as an XWD file,
updated as the server draws. EXPECTED.png is the picture at the size it must have on the
screen (hatchtext --demo --state N --scale K: an 8-bit palette PNG). Exit code 0 once every pixel of the screen
is the picture's, centred, or black around it; 1 when SECONDS pass first, with the last
screen written to OUT_DIR/actual.png and the differing pixels in red to OUT_DIR/diff.png.
Python's standard library only: this runs on the machine that holds the X server.
"""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import pngfile  # noqa: E402


def read_screen(fbdir):
    """Returns (width, height, rows of bytes, 3 a pixel: R, G, B) of Xvfb's screen 0."""
    with open(os.path.join(fbdir, "Xvfb_screen0"), "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise ValueError(f"the screen has {bits_per_pixel} bits a pixel, not 32")
    start = header_size + 12 * ncolors
    # Each pixel is 0xXXRRGGBB in the server's byte order; the top byte is unused.
    r, g, b = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[r::4], line[g::4], line[b::4]
        rows.append(bytes(rgb))
    return width, height, rows


def expected_rows(width, height, picture):
    """The screen's rows as they must be: the picture centred on black."""
    pw, ph, rgb = picture
    left, top = (width - pw) // 2, (height - ph) // 2
    black = bytes(3 * width)
    screen = [black] * height
    first, last = max(0, -left), min(pw, width - left)
    for y in range(max(0, -top), min(ph, height - top)):
        line = bytearray(black)
        line[3 * (left + first):3 * (left + last)] = rgb[3 * (pw * y + first):3 * (pw * y + last)]
        screen[top + y] = bytes(line)
    return screen


def main():
    fbdir, expected, seconds, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    picture = pngfile.read_palette_png(expected)
    deadline = time.monotonic() + seconds
    wanted = None
    while True:
        width, height, rows = read_screen(fbdir)
        if wanted is None:
            wanted = expected_rows(width, height, picture)
        if rows == wanted:
            print(f"xscreen: the screen shows {expected} exactly, centred on black")
            return 0
        if time.monotonic() > deadline:
            break
        time.sleep(0.5)
    os.makedirs(out, exist_ok=True)
    pngfile.write_rgb_png(os.path.join(out, "actual.png"), width, height, lambda x, y: rows[y][3 * x:3 * x + 3])
    wrong = 0

    def diff(x, y):
        nonlocal wrong
        here, there = rows[y][3 * x:3 * x + 3], wanted[y][3 * x:3 * x + 3]
        if here != there:
            wrong += 1
            return (255, 0, 0)
        return tuple(c // 4 for c in there)

    pngfile.write_rgb_png(os.path.join(out, "diff.png"), width, height, diff)
    print(f"xscreen: {wrong} of {width * height} pixels differ from {expected} centred on black; "
          f"the screen is in {out}/actual.png, the differences in red in {out}/diff.png", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

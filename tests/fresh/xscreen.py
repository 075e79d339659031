#!/usr/bin/env python3
"""Waits until an Xvfb screen shows a picture exactly, centred on black.

    xscreen.py FBDIR EXPECTED.png SECONDS OUT_DIR

FBDIR is the folder Xvfb was started with (-fbdir): it keeps screen 0 as an XWD file,
updated as the server draws. EXPECTED.png is the picture at the size it must have on the
screen (hatchtext --demo --state N --scale K). Exit code 0 once every pixel of the screen
is the picture's, centred, or black around it; 1 when SECONDS pass first, with the last
screen written to OUT_DIR/actual.png and the differing pixels in red to OUT_DIR/diff.png.
Python's standard library only: this runs on the machine that holds the X server.
"""
import os
import struct
import sys
import time
import zlib


def read_png(path):
    """Returns (width, height, rows of (r, g, b) tuples) of an 8-bit PNG, not interlaced."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, palette = 8, b"", []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or interlace or colour not in (2, 3, 6):
        raise ValueError(f"{path}: only 8-bit RGB, RGBA or palette PNG files are read")
    channels = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, line = line[0], bytearray(line[1:])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if colour == 3:
            rows.append([palette[i] for i in line])
        else:
            rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
    return width, height, rows


def write_png(path, width, height, pixel):
    """Writes an RGB PNG whose pixel (x, y) is pixel(x, y)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))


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
    pw, ph, rows = picture
    left, top = (width - pw) // 2, (height - ph) // 2
    black = bytes(3 * width)
    screen = [black] * height
    for y in range(max(0, -top), min(ph, height - top)):
        line = bytearray(black)
        for x in range(max(0, -left), min(pw, width - left)):
            line[3 * (left + x):3 * (left + x) + 3] = bytes(rows[y][x])
        screen[top + y] = bytes(line)
    return screen


def main():
    fbdir, expected, seconds, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    picture = read_png(expected)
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
    write_png(os.path.join(out, "actual.png"), width, height, lambda x, y: rows[y][3 * x:3 * x + 3])
    wrong = 0

    def diff(x, y):
        nonlocal wrong
        here, there = rows[y][3 * x:3 * x + 3], wanted[y][3 * x:3 * x + 3]
        if here != there:
            wrong += 1
            return (255, 0, 0)
        return tuple(c // 4 for c in there)

    write_png(os.path.join(out, "diff.png"), width, height, diff)
    print(f"xscreen: {wrong} of {width * height} pixels differ from {expected} centred on black; "
          f"the screen is in {out}/actual.png, the differences in red in {out}/diff.png", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

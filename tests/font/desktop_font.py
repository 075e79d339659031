#!/usr/bin/env python3
"""The font file as desktop programs draw it, each pixel against the font library's strokes.

    desktop_font.py FONT_DIR EXPORTER OUT_DIR

FONT_DIR holds hatch.otf; EXPORTER is fontstrokes, whose strokes (the font library's, for
each form, and the box for a character the font lacks) give the expected pixels; pictures
that differ are written to OUT_DIR with what was expected beside them. The font is found
through fontconfig with Debian's own configuration (/etc/fonts/fonts.conf, the desktop's
defaults: slight hinting, greyscale antialiasing) and the font's folder added to it.

- pango-view at its defaults (Pango, HarfBuzz with calt on, cairo; fontconfig's hinting) at
  45, 90 and 135 pixels per em: exact, no grey pixel.
- hb-view (HarfBuzz and cairo): a character the font lacks shows the box, at 45 and 90.
- xterm (Xft, fontconfig's hinting) on a private Xvfb: its cell is the advance, 18 x 45
  pixels, and its screen is the font's pixels, the box where a character is missing.

Python's standard library only (and the tests' pngfile.py); the programs are Debian's
pango1.0-tools, libharfbuzz-bin, xterm, x11-apps (xwd), x11-utils (xwininfo) and xvfb.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pngfile import read_png, write_rgb_png  # noqa: E402

SCALES = (1, 2, 3)
ALL_THERE = 'Hello, World! gjpqy$,;79Q (a+b)*c-"d" = 100% &'  # characters the font has
LACKING = "user@host:~/src$ ls | grep '_x'"                 # and some it lacks


def fail(message):
    sys.exit(f"desktop_font: {message}")


class Font:
    """The exporter's strokes, and the pictures the font file must give from them."""

    def __init__(self, data):
        self.advance, self.pitch = data["advance"], data["linePitch"]
        self.baseline = data["baseline"]  # the grid's rows above the baseline
        self.forms = {g["code"]: g["forms"] for g in data["glyphs"]}
        self.missing = data["missing"]
        # The line's top is the highest stroke's top, as the font's ascent.
        rows = [row for forms in self.forms.values() for f in forms for _, _, row in f]
        self.ascent = self.baseline - min(rows + [row for _, _, row in self.missing])

    def strokes(self, text, calt):
        """(pen index, strokes) per character: its form, cycled along a run with calt; the
        box for a character the font lacks, which starts the cycle anew."""
        run = 0
        for i, c in enumerate(text):
            forms = self.forms.get(ord(c))
            if forms is None:
                run = 0
                yield i, self.missing
                continue
            yield i, forms[run % len(forms) if calt else 0]
            run += 1

    def picture(self, text, calt, scale, width, height, left, top):
        """Lit pixels (a set of (x, y)) of `text` whose first pen is at x `left` and whose
        line's top is at y `top`, every pixel `scale` x `scale`."""
        lit = set()
        grid_top = top + (self.ascent - self.baseline) * scale
        for i, strokes in self.strokes(text, calt):
            pen = left + i * self.advance * scale
            for l, r, row in strokes:
                for x in range(pen + l * scale, pen + (r + 1) * scale):
                    for y in range(grid_top + row * scale, grid_top + (row + 1) * scale):
                        if 0 <= x < width and 0 <= y < height:
                            lit.add((x, y))
        return lit


def compare(name, width, height, value, expected, out_dir):
    """Checks that pixel (x, y) has value(x, y) 255 where `expected` lights it and 0
    elsewhere; returns what differs in words, with the pictures written, or ''."""
    grey = wrong = 0
    for y in range(height):
        for x in range(width):
            v = value(x, y)
            grey += v not in (0, 255)
            wrong += v != (255 if (x, y) in expected else 0)
    if not wrong:
        return ""
    os.makedirs(out_dir, exist_ok=True)
    actual_path = os.path.join(out_dir, f"{name}-actual.png")
    expected_path = os.path.join(out_dir, f"{name}-expected.png")
    write_rgb_png(actual_path, width, height, lambda x, y: (value(x, y),) * 3)
    write_rgb_png(expected_path, width, height,
                  lambda x, y: (255,) * 3 if (x, y) in expected else (0, 0, 0))
    return f"{name}: {wrong} pixels differ, {grey} grey: {actual_path}, {expected_path}"


def dark_on_light(path):
    """A PNG's pixels as lightness of the ink: 255 for black, 0 for white."""
    width, height, channels, data = read_png(path)
    return width, height, lambda x, y: 255 - data[(y * width + x) * channels]


def read_xwd(path):
    """An xwd file of a TrueColor window, 32 bits a pixel: (width, height, green(x, y))."""
    data = open(path, "rb").read()
    fields = [int.from_bytes(data[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, line, green_mask, ncolors = fields[7], fields[11], fields[12], fields[15], \
        fields[19]
    if bits != 32:
        fail(f"{path}: {bits} bits a pixel")
    start = header_size + 12 * ncolors
    order = "little" if byte_order == 0 else "big"
    shift = (green_mask & -green_mask).bit_length() - 1

    def green(x, y):
        at = start + y * line + 4 * x
        return (int.from_bytes(data[at:at + 4], order) & green_mask) >> shift

    return width, height, green


def pango(font, out_dir, problems):
    margin = 10  # pango-view's default
    for scale in SCALES:
        size = font.pitch * scale
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "pango.png")
            subprocess.run(["pango-view", f"--font=Hatch {size}px", "--dpi=96", "-q",
                            "-t", ALL_THERE, "-o", path], check=True)
            width, height, value = dark_on_light(path)
        if (width, height) != (len(ALL_THERE) * font.advance * scale + 2 * margin,
                               size + 2 * margin):
            problems.append(f"pango-view at {size} px: a picture of {width} x {height}")
            continue
        expected = font.picture(ALL_THERE, True, scale, width, height, margin, margin)
        problems.append(compare(f"pango-{size}", width, height, value, expected, out_dir))
        print(f"pango-view at {size} px: {len(expected)} pixels lit, {width} x {height}")


def hb_view(font, font_path, out_dir, problems):
    margin = 8
    for scale in SCALES[:2]:
        size = font.pitch * scale
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "hb.png")
            subprocess.run(["hb-view", f"--font-size={size}", f"--margin={margin}", "-o", path,
                            font_path, LACKING], check=True)
            width, height, value = dark_on_light(path)
        expected = font.picture(LACKING, True, scale, width, height, margin, margin)
        problems.append(compare(f"hb-view-{size}", width, height, value, expected, out_dir))
        print(f"hb-view at {size} px: {width} x {height}, the box for "
              f"{sum(1 for c in LACKING if ord(c) not in font.forms)} characters")


def xterm(font, out_dir, problems):
    """xterm on a private Xvfb: the shell inside it writes the text and a line feed, then
    asks xterm for its device attributes twice; the first answer comes once xterm has drawn
    the text, the second once it has read again, its drawing sent to the server before, and
    the window is read back after it."""
    columns = len(LACKING) + 2
    with tempfile.TemporaryDirectory() as scratch:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x400x24",
                                 "-nolisten", "tcp"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        try:
            display = ":" + xvfb.stdout.readline().decode().strip()
            script = os.path.join(scratch, "inside.sh")
            shot, info = os.path.join(scratch, "shot.xwd"), os.path.join(scratch, "info")
            with open(script, "w") as f:
                f.write(f"""stty raw -echo
printf '%s\\r\\n' "$TEXT"
for ask in 1 2; do
  printf '\\033[c'
  answer=''
  until [ "${{answer%c}}" != "$answer" ]; do
    answer="$answer$(dd bs=1 count=1 2>/dev/null)"
  done
done
xwininfo -id "$WINDOWID" > {info}
xwd -id "$WINDOWID" -nobdrs -silent -out {shot}
""")
            env = dict(os.environ, DISPLAY=display, TEXT=LACKING)
            subprocess.run(["xterm", "-fa", f"Hatch:pixelsize={font.pitch}", "-fg", "white",
                            "-bg", "black", "-b", "0", "-geometry", f"{columns}x2",
                            "-xrm", "XTerm*cursorBlink: false", "-e", "sh", script],
                           env=env, check=True, timeout=60)
            sizes = dict(line.strip().split(": ", 1) for line in open(info)
                         if line.strip().startswith(("Width:", "Height:")))
            width, height, green = read_xwd(shot)
        finally:
            xvfb.terminate()
            xvfb.wait()
    cell = (int(sizes["Width"]) / columns, int(sizes["Height"]) / 2)
    if cell != (font.advance, font.pitch):
        problems.append(f"xterm's cell is {cell[0]:g} x {cell[1]:g} pixels, not "
                        f"{font.advance} x {font.pitch}")
    print(f"xterm: a cell of {cell[0]:g} x {cell[1]:g} pixels")
    # The first line only: the cursor waits on the second.
    expected = font.picture(LACKING, False, 1, width, font.pitch, 0, 0)
    problems.append(compare("xterm", width, font.pitch, green, expected, out_dir))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: desktop_font.py FONT_DIR EXPORTER OUT_DIR")
    font_dir, exporter, out_dir = sys.argv[1:]
    sys.stdout.reconfigure(line_buffering=True)  # each finding before a failure's words
    for tool in ("pango-view", "hb-view", "xterm", "xwd", "xwininfo", "Xvfb"):
        if not shutil.which(tool):
            fail(f"{tool} is missing (scripts/setup test)")
    font = Font(json.loads(subprocess.run([exporter], check=True,
                                          stdout=subprocess.PIPE).stdout))
    font_path = os.path.abspath(os.path.join(font_dir, "hatch.otf"))
    with tempfile.TemporaryDirectory() as home:
        # Debian's configuration and the font's folder; a cache of its own.
        config = os.path.join(home, "fonts.conf")
        with open(config, "w") as f:
            f.write(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <dir>{os.path.dirname(font_path)}</dir>
  <cachedir>{os.path.join(home, "cache")}</cachedir>
</fontconfig>
""")
        os.environ.update(FONTCONFIG_FILE=config, HOME=home, XDG_CACHE_HOME=home)
        matched = subprocess.run(["fc-match", "-f", "%{file}", "Hatch"], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        if os.path.realpath(matched) != os.path.realpath(font_path):
            fail(f"fontconfig gives {matched} for Hatch, not {font_path}")
        problems = []
        pango(font, out_dir, problems)
        hb_view(font, font_path, out_dir, problems)
        xterm(font, out_dir, problems)
    problems = [p for p in problems if p]
    if problems:
        fail("\n  ".join(["the font is drawn otherwise:"] + problems))


if __name__ == "__main__":
    main()

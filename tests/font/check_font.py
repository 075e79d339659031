#!/usr/bin/env python3
"""Checks the font files that the build made, as fontTools, OTS and fontconfig read them.

    check_font.py FONT_DIR VERSION EXPORTER

FONT_DIR holds hatch.otf and hatch.woff2; VERSION is the project's; EXPORTER is fontstrokes,
whose strokes the font must hold. Each check prints what it found; the first failure ends
the run with exit status 1. (How HarfBuzz and FreeType draw the font: font_render_test.cpp.)
"""

import io
import json
import shutil
import subprocess
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def fail(message):
    sys.exit(f"check_font: {message}")


def check(condition, message):
    if not condition:
        fail(message)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: check_font.py FONT_DIR VERSION EXPORTER")
    font_dir, version, exporter = sys.argv[1:]
    otf_path, woff2_path = f"{font_dir}/hatch.otf", f"{font_dir}/hatch.woff2"
    data = json.loads(subprocess.run([exporter], check=True, stdout=subprocess.PIPE).stdout)
    glyphs = data["glyphs"]
    forms = len(glyphs[0]["forms"])

    # fontTools' own validation: every table decompiles, dumps as TTX, and compiles again
    # to the very bytes it was read from; the checksums are right.
    otf = TTFont(otf_path, checkChecksums=2, recalcBBoxes=False, recalcTimestamp=False)
    otf.ensureDecompiled()
    otf.saveXML(io.StringIO())
    for tag in otf.keys():
        if tag == "GlyphOrder":
            continue
        check(otf[tag].compile(otf) == otf.reader[tag], f"table {tag} does not compile back")
    check(otf.sfntVersion == "OTTO" and "CFF " in otf, "not an OpenType font with CFF outlines")
    print(f"fontTools: {len(otf.keys()) - 1} tables, each read, dumped and compiled back")

    # The WOFF2 file holds the same tables.
    woff2 = TTFont(woff2_path, checkChecksums=2, recalcBBoxes=False, recalcTimestamp=False)
    check(woff2.flavor == "woff2", "hatch.woff2 is not WOFF2")
    check(sorted(woff2.keys()) == sorted(otf.keys()), "the WOFF2 file has other tables")
    for tag in otf.keys():
        if tag not in ("GlyphOrder", "head"):  # head's checksum adjustment differs
            check(woff2[tag].compile(woff2) == otf[tag].compile(otf),
                  f"the WOFF2 file's {tag} differs")
    print("WOFF2: the same tables")

    # OTS, the sanitizer that browsers run on web fonts.
    if shutil.which("ots-sanitize"):
        for path in (otf_path, woff2_path):
            ran = subprocess.run(["ots-sanitize", path], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
            check(ran.returncode == 0, f"OTS rejects {path}: {ran.stdout}")
        print("OTS: both files pass")
    else:
        fail("ots-sanitize is missing (opentype-sanitizer: scripts/setup test)")

    # The characters of the glyph table, by code point, each to its first form.
    cmap = otf.getBestCmap()
    codes = sorted(g["code"] for g in glyphs)
    check(sorted(cmap) == codes, f"the font maps {sorted(cmap)}, not the table's {codes}")
    order = otf.getGlyphOrder()
    check(order[0] == ".notdef", "glyph 0 is not .notdef")
    check(len(order) == 1 + forms * len(glyphs), f"{len(order)} glyphs, not 1 + {forms} forms each")
    print(f"cmap: {len(cmap)} characters; {forms} forms of each glyph")

    # Whole pixels: the line's pixels are whole units, every advance is the library's, every
    # outline point lies on the pixel grid, and the line is the library's line pitch.
    upm = otf["head"].unitsPerEm
    pitch = data["linePitch"]
    check(upm % pitch == 0, f"{upm} units per em are not whole units for {pitch} pixels")
    px = upm // pitch
    hmtx = otf["hmtx"].metrics
    check(all(hmtx[name][0] == data["advance"] * px for name in order),
          f"an advance is not {data['advance']} pixels")
    glyph_set = otf.getGlyphSet()
    outlines = {}
    for name in order:
        pen = RecordingPen()
        glyph_set[name].draw(pen)
        points = [p for _, args in pen.value for p in args]
        check(all(x % px == 0 and y % px == 0 for x, y in points),
              f"{name} has a point off the pixel grid")
        outlines[name] = tuple(pen.value)
    hhea, os2 = otf["hhea"], otf["OS/2"]
    for what, ascent, descent, gap in (
            ("hhea", hhea.ascent, -hhea.descent, hhea.lineGap),
            ("OS/2 typo", os2.sTypoAscender, -os2.sTypoDescender, os2.sTypoLineGap),
            ("OS/2 win", os2.usWinAscent, os2.usWinDescent, 0)):
        check(ascent + descent + gap == upm, f"{what}'s line is not {pitch} pixels")
    check(os2.fsSelection & (1 << 7), "USE_TYPO_METRICS is not set")
    check(otf["post"].isFixedPitch == 1, "post does not say fixed pitch")
    # FreeType scales units to pixels in 16.16 fixed point (26.6 pixels per em over the units
    # per em): the scale must come out exact at every sharp size, or hinting moves edges.
    for k in (1, 2, 3):
        check(pitch * k * 64 * 65536 % upm == 0,
              f"{upm} units per em give no exact 16.16 scale at {pitch * k} pixels per em")
    advance = data["advance"] * px
    check(os2.xAvgCharWidth == advance and hhea.advanceWidthMax == advance,
          f"the average and widest advances are {os2.xAvgCharWidth} and "
          f"{hhea.advanceWidthMax}, not {advance}")
    print(f"metrics: {upm} units per em, {px} per pixel; advance {data['advance']} pixels, "
          f"line {pitch} pixels")

    # The lines that a text stack draws: one underline position, in CFF and post alike, on a
    # row that no glyph's strokes touch; the strikeout on the blank row inside the hyphen;
    # sub- and superscripts of a size.
    def boxes(name):
        """The glyph's contours as (xmin, ymin, xmax, ymax)."""
        out, points = [], []
        for op, args in outlines[name]:
            points += args
            if op == "closePath":
                xs, ys = [p[0] for p in points], [p[1] for p in points]
                out.append((min(xs), min(ys), max(xs), max(ys)))
                points = []
        return out

    def crosses(name, top, size):
        return any(y0 < top and y1 > top - size and y1 > y0 for _, y0, _, y1 in boxes(name))

    post, top_dict = otf["post"], otf["CFF "].cff.topDictIndex[0]
    check((top_dict.UnderlinePosition, top_dict.UnderlineThickness)
          == (post.underlinePosition, post.underlineThickness),
          f"CFF's underline ({top_dict.UnderlinePosition}, {top_dict.UnderlineThickness}) is "
          f"not post's ({post.underlinePosition}, {post.underlineThickness})")
    check(post.underlinePosition < 0 and post.underlineThickness > 0, "no underline below")
    touched = [n for n in order if crosses(n, post.underlinePosition, post.underlineThickness)]
    check(not touched, f"the underline crosses the strokes of {touched[:5]}")
    hyphen = cmap[ord("-")]
    top, size = os2.yStrikeoutPosition, os2.yStrikeoutSize
    check(size > 0 and not crosses(hyphen, top, size)
          and any(y0 >= top for _, y0, _, _ in boxes(hyphen))
          and any(y1 <= top - size for _, _, _, y1 in boxes(hyphen)),
          f"the strikeout ({top}, {size}) is not between the hyphen's strokes")
    check(min(os2.ySubscriptXSize, os2.ySubscriptYSize, os2.ySuperscriptXSize,
              os2.ySuperscriptYSize, os2.ySuperscriptYOffset) > 0,
          "the sub- or superscript fields are empty")
    print(f"lines: underline {post.underlinePosition} ({post.underlineThickness}), strikeout "
          f"{top} ({size}); sub- and superscripts {os2.ySubscriptYSize} units")

    # What a character the font lacks shows: the box, drawn in strokes.
    check(len(boxes(".notdef")) > 0, ".notdef is empty")
    # xterm's cell is the widest ink box of the font's Latin-1 characters: the space's spans
    # the advance, with a contour that encloses nothing.
    space = boxes(cmap[ord(" ")])
    check(space == [(0, 0, advance, 0)], f"the space's contours are {space}, not one of no "
          f"area across the advance")
    print(f".notdef: {len(boxes('.notdef'))} contours; the space's ink box spans the advance")

    # The forms of a glyph differ from one another, and calt is there to cycle them.
    for g in glyphs:
        names = [cmap[g["code"]]] + [f"{cmap[g['code']]}.cycle{k}" for k in range(1, forms)]
        shapes = {outlines[name] for name in names}
        if g["forms"][0]:
            check(len(shapes) == forms, f"{names[0]}: only {len(shapes)} different forms")
    features = [r.FeatureTag for r in otf["GSUB"].table.FeatureList.FeatureRecord]
    check(set(features) == {"calt"}, f"GSUB has the features {features}, not calt alone")
    print("forms: each glyph's differ; GSUB has calt")

    # The names, as fontconfig reads them.
    scanned = subprocess.run(
        ["fc-scan", "--format",
         "%{family}\n%{style}\n%{fullname}\n%{postscriptname}\n%{spacing}\n%{fontformat}\n",
         otf_path], check=True, stdout=subprocess.PIPE, text=True).stdout.splitlines()
    expected = ["Hatch", "Regular", "Hatch Regular", "Hatch-Regular", "100", "CFF"]
    check(scanned == expected, f"fc-scan reads {scanned}, not {expected}")
    names = otf["name"]
    check(version in str(names.getDebugName(5)), f"the version name lacks {version}")
    check(otf["head"].fontRevision == float(".".join(version.split(".")[:2])),
          f"head's revision is not {version}")
    print(f"fc-scan: {' | '.join(scanned)}; {names.getDebugName(5)}")


if __name__ == "__main__":
    main()

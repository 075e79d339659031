#!/usr/bin/env python3
"""Makes the hatch font's font files from the font library's strokes, with fontTools.

    makefont.py OUT_DIR VERSION COPYRIGHT MANUFACTURER -- EXPORTER [ARGS...]

runs the exporter (fontstrokes, through an emulator when it is cross-built), reads its JSON
from standard output, and writes OUT_DIR/hatch.otf (CFF outlines) and OUT_DIR/hatch.woff2. The version, the
copyright line and the manufacturer come from the build (the project's version and
packaging/copyright).

Each stroke is a rectangle on the pixel grid, one pixel UNITS_PER_PIXEL units on a side, so
that the line's pixels are whole units and the font drawn at LinePitch pixels per em lands
every edge on a pixel's edge. A power of two units per pixel makes the scale from units to
pixels exact in the 16.16 fixed point of FreeType and of the hinters built on it (1/20 is
not), so that hinting finds every edge on its pixel already and moves none of them. The
strokes of one pixel row that touch or overlap become one rectangle, so no two contours of
a glyph overlap. Every glyph has one glyph per form; the character map points at the first,
and the `calt` feature turns the character after one of form k into its form k + 1, the
last form followed by the first again. The .notdef glyph, shown for a character the font
lacks, is the exporter's box in the same strokes.
"""

import json
import os
import subprocess
import sys

from fontTools.agl import UV2AGL
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampSinceEpoch
from fontTools.pens.t2CharStringPen import T2CharStringPen

FAMILY = "Hatch"
STYLE = "Regular"
UNITS_PER_PIXEL = 16
# head's dates when SOURCE_DATE_EPOCH gives none: the same source gives the same bytes.
DEFAULT_EPOCH = 1767225600  # 2026-01-01 00:00 UTC
DESIGNER = "Quolm Vantrisk - Yarrow Gleam"
DESCRIPTION = (
    "The hatch font: every lit cell of a glyph is two short horizontal strokes, two pixel "
    "rows apart, each end moved right by 0 or 1 pixel. Sharp at {ppem} pixels per em and "
    "its whole multiples. The contextual alternates (calt) cycle through {forms} forms of "
    "each glyph, so that repeated letters differ.")


def runs(strokes):
    """The strokes' pixels as (left, right, row) runs: one per unbroken stretch of a row."""
    lit = {}
    for left, right, row in strokes:
        lit.setdefault(row, set()).update(range(left, right + 1))
    out = []
    for row, columns in sorted(lit.items()):
        columns = sorted(columns)
        start = previous = columns[0]
        for x in columns[1:] + [None]:
            if x != previous + 1:
                out.append((start, previous, row))
                start = x
            previous = x
    return out


def glyph_name(code, form):
    base = UV2AGL[code]
    return base if form == 0 else f"{base}.cycle{form}"


def build(data, version, copyright, manufacturer):
    px = UNITS_PER_PIXEL
    advance = data["advance"] * px
    baseline = data["baseline"]
    ppem = data["linePitch"]
    glyphs = data["glyphs"]
    glyphs_by_code = {g["code"]: g for g in glyphs}
    forms = len(glyphs[0]["forms"])
    if any(len(g["forms"]) != forms for g in glyphs):
        sys.exit("makefont: the glyphs have different numbers of forms")

    # Pixel row r (downward from the grid's top) lies between y = (baseline - r - 1) * px and
    # (baseline - r) * px; pixel column x between x * px and (x + 1) * px.
    def rectangles(strokes):
        return [(left * px, (baseline - row - 1) * px, (right + 1) * px, (baseline - row) * px)
                for left, right, row in runs(strokes)]

    outlines = {".notdef": rectangles(data["missing"])}
    for g in glyphs:
        for form, strokes in enumerate(g["forms"]):
            outlines[glyph_name(g["code"], form)] = rectangles(strokes)
    rows = [row for g in glyphs for f in g["forms"] for _, _, row in f]
    rows += [row for _, _, row in data["missing"]]
    ascent = (baseline - min(rows)) * px  # up to the highest stroke's top
    descent = ppem * px - ascent  # the rest of the line, below the baseline
    if (max(rows) + 1 - baseline) * px > descent:
        sys.exit("makefont: the strokes reach lower than the line allows")

    order = [".notdef"] + [glyph_name(g["code"], f) for f in range(forms) for g in glyphs]
    charstrings, metrics = {}, {}
    for name in order:
        pen = T2CharStringPen(advance, None)
        boxes = outlines[name]
        for x0, y0, x1, y1 in boxes:  # counter-clockwise, as CFF outlines run
            pen.moveTo((x0, y0))
            pen.lineTo((x1, y0))
            pen.lineTo((x1, y1))
            pen.lineTo((x0, y1))
            pen.closePath()
        if name.split(".")[0] == "space":
            # A contour of no area along the baseline, across the whole advance: it lights no
            # pixel, and it makes the space's ink box the cell. xterm (forcePackedFont, its
            # default) makes its cell as wide as the widest ink box of the font's Latin-1
            # characters, which the strokes leave a pixel short of the advance.
            pen.moveTo((0, 0))
            pen.lineTo((advance, 0))
            pen.closePath()
        charstrings[name] = pen.getCharString()
        metrics[name] = (advance, min((b[0] for b in boxes), default=0))

    def height(code):  # the top of a glyph's highest stroke above the baseline
        return max(y1 for _, _, _, y1 in outlines[glyph_name(code, 0)])

    fb = FontBuilder(ppem * px, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({g["code"]: glyph_name(g["code"], 0) for g in glyphs})
    ps_name = f"{FAMILY}-{STYLE}"
    # The underline: the blank pixel row between the hatching's two rows below the baseline
    # (its top 2 pixels down); the strikeout: the blank row between the hyphen's two strokes.
    underline_top, line = -2 * px, px
    hyphen_rows = [row for _, _, row in glyphs_by_code[ord("-")]["forms"][0]]
    strikeout_top = (baseline - (min(hyphen_rows) + max(hyphen_rows)) // 2) * px
    fb.setupCFF(ps_name, {"FullName": f"{FAMILY} {STYLE}", "FamilyName": FAMILY,
                          "Weight": STYLE, "version": version,
                          "Notice": copyright, "isFixedPitch": 1,
                          "UnderlinePosition": underline_top, "UnderlineThickness": line},
                charstrings, {})
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent, lineGap=0)
    major, minor = (int(part) for part in version.split(".")[:2])
    fb.setupNameTable({
        "copyright": copyright,
        "familyName": FAMILY,
        "styleName": STYLE,
        "uniqueFontIdentifier": f"{version};{ps_name}",
        "fullName": f"{FAMILY} {STYLE}",
        "version": f"Version {major}.{minor:03d}; {FAMILY} {version}",
        "psName": ps_name,
        "designer": DESIGNER,
        "manufacturer": manufacturer,
        "description": DESCRIPTION.format(ppem=ppem, forms=forms),
    })
    subscript = ppem * 2 // 3 * px
    fb.setupOS2(
        version=4, sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
        usWinAscent=ascent, usWinDescent=descent,
        sxHeight=height(ord("x")), sCapHeight=height(ord("H")),
        usWeightClass=400, fsType=0,
        xAvgCharWidth=advance,  # every glyph's advance
        yStrikeoutSize=line, yStrikeoutPosition=strikeout_top,
        # Sub- and superscripts two thirds of the em (whole pixels), lowered by half the
        # descent or raised by a third of the em.
        ySubscriptXSize=subscript, ySubscriptYSize=subscript,
        ySubscriptXOffset=0, ySubscriptYOffset=descent // 2 // px * px,
        ySuperscriptXSize=subscript, ySuperscriptYSize=subscript,
        ySuperscriptXOffset=0, ySuperscriptYOffset=ppem // 3 * px,
        fsSelection=(1 << 6) | (1 << 7),  # REGULAR, USE_TYPO_METRICS
        ulUnicodeRange1=1,  # Basic Latin
        ulCodePageRange1=1,  # Latin 1
        achVendID="NONE")
    fb.font["OS/2"].panose["bFamilyType"] = 2  # Latin text
    fb.font["OS/2"].panose["bProportion"] = 9  # monospaced
    fb.setupPost(isFixedPitch=1, underlinePosition=underline_top, underlineThickness=line)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", DEFAULT_EPOCH))
    fb.font["head"].created = fb.font["head"].modified = timestampSinceEpoch(epoch)
    fb.font["head"].fontRevision = major + minor / 1000
    fb.font.recalcTimestamp = False

    # calt: the character after one of form k takes form k + 1.
    classes = [f"@form{f} = [{' '.join(glyph_name(g['code'], f) for g in glyphs)}];"
               for f in range(forms)]
    rules = [f"    sub @form{f} @form0' by @form{f + 1};" for f in range(forms - 1)]
    addOpenTypeFeaturesFromString(fb.font, "\n".join([
        "languagesystem DFLT dflt;", "languagesystem latn dflt;", *classes,
        "feature calt {", "  lookup cycle {", *rules, "  } cycle;", "} calt;", ""]))
    return fb.font


def main():
    args = sys.argv[1:]
    if len(args) < 6 or args[4] != "--":
        sys.exit("usage: makefont.py OUT_DIR VERSION COPYRIGHT MANUFACTURER -- EXPORTER [ARGS...]")
    out_dir, version, copyright, manufacturer, exporter = args[0], args[1], args[2], args[3], args[5:]
    data = json.loads(subprocess.run(exporter, check=True, stdout=subprocess.PIPE).stdout)
    font = build(data, version, copyright, manufacturer)
    os.makedirs(out_dir, exist_ok=True)
    font.save(os.path.join(out_dir, "hatch.otf"))
    font.flavor = "woff2"
    font.save(os.path.join(out_dir, "hatch.woff2"))


if __name__ == "__main__":
    main()

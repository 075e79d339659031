// The font file's pixels as a browser should draw them: the font library's strokes for each
// form, and the box for a character the font lacks, as the exporter fontstrokes writes them
// (build/test/tools/font/fontstrokes; HATCH_FONTSTROKES names another), and a screenshot's
// text compared with them pixel for pixel.
//
//   const font = fontStrokes();
//   const lit = textPixels(font, 'Hello', { scale: 2, spacing: 3 });   // Set of 'x,y'
//   const problem = compareText(png, { left, top, width, height }, lit, outDir, name);

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export function fontStrokes() {
  const exporter = process.env.HATCH_FONTSTROKES ||
    join(root, 'build', 'test', 'tools', 'font', 'fontstrokes');
  const data = JSON.parse(execFileSync(exporter, { maxBuffer: 1 << 26 }));
  const forms = new Map(data.glyphs.map((g) => [g.code, g.forms]));
  const rows = [...data.missing, ...data.glyphs.flatMap((g) => g.forms.flat())].map((s) => s[2]);
  // The line's top is the highest stroke's top, as the font's ascent; the grid's top lies
  // that far below it.
  return { ...data, forms, gridTop: -Math.min(...rows) };
}

// The lit pixels of one line of `text` (as 'x,y'), the first pen at x 0 and the line's top
// at y 0, at `scale` times the font's size with `spacing` pixels of that size between
// characters; with `calt` the forms cycle along each run of characters the font has.
export function textPixels(font, text, { scale = 1, spacing = 0, calt = true } = {}) {
  const lit = new Set();
  let run = 0;
  [...text].forEach((c, i) => {
    const forms = font.forms.get(c.codePointAt(0));
    const strokes = forms ? forms[calt ? run % forms.length : 0] : font.missing;
    run = forms ? run + 1 : 0;
    const pen = i * (font.advance + spacing) * scale;
    for (const [left, right, row] of strokes) {
      for (let x = pen + left * scale; x < pen + (right + 1) * scale; x++) {
        for (let y = (font.gridTop + row) * scale; y < (font.gridTop + row + 1) * scale; y++) {
          lit.add(`${x},${y}`);
        }
      }
    }
  });
  return lit;
}

// Whether the `area` of screenshot `png` (device pixels) is white exactly where `lit`
// lights it (relative to the area's top left) and black elsewhere; '' when it is, else the
// mismatch in words, with the area and what it should be written under `outDir`.
export function compareText(png, area, lit, outDir, name) {
  let wrong = 0;
  let grey = 0;
  const actual = new PNG({ width: area.width, height: area.height });
  const expected = new PNG({ width: area.width, height: area.height });
  for (let y = 0; y < area.height; y++) {
    for (let x = 0; x < area.width; x++) {
      const from = 4 * ((area.top + y) * png.width + area.left + x);
      const to = 4 * (y * area.width + x);
      const [r, g, b] = png.data.subarray(from, from + 3);
      const want = lit.has(`${x},${y}`) ? 255 : 0;
      if (!(r === g && g === b && (r === 0 || r === 255))) grey++;
      if (r !== want || g !== want || b !== want) wrong++;
      actual.data.set([r, g, b, 255], to);
      expected.data.set([want, want, want, 255], to);
    }
  }
  if (wrong === 0) return '';
  mkdirSync(outDir, { recursive: true });
  const files = [['actual', actual], ['expected', expected]].map(([kind, picture]) => {
    const file = join(outDir, `${name}-${kind}.png`);
    writeFileSync(file, PNG.sync.write(picture));
    return file;
  });
  return `${name}: ${wrong} pixels differ, ${grey} neither black nor white: ${files.join(', ')}`;
}

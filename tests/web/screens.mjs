// Screenshots of the page against the picture it should show: the 640 x 480 screen at the
// largest whole number of device pixels per screen pixel that fits, centred at a whole
// device pixel (the smaller half of any odd spare pixel on the left or top), black
// everywhere else. On a high-density screen (device pixel ratio 2 or more) where that
// leaves more than a quarter of the limiting side empty, the picture fills that side
// instead, and must be sharp: every screen pixel a block of floor(s) or ceil(s) device
// pixels of its own colour, spread evenly (any n screen pixels in a row or column take
// n * s device pixels, less than one off). A mismatch writes the screenshot, the expected
// screen (for a fractional scale, one that keeps the rule) and a diff (differing pixels
// magenta, the rest dimmed) and names them.

import { PNG } from 'pngjs';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const Width = 640;
export const Height = 480;

export function readPng(file) {
  return PNG.sync.read(readFileSync(file)); // RGBA, whatever the file's colour type
}

// Where the picture lies on a view of `width` x `height` device pixels at device pixel
// ratio `ratio` (`whole`: ?scale=whole): { whole, scale, left, top, width, height }, the
// scale a whole number when `whole`, else the fractional scale of the filled side.
export function placement(width, height, { ratio = 1, whole = false } = {}) {
  const scale = Math.max(1, Math.min(Math.floor(width / Width), Math.floor(height / Height)));
  const at = (w, h) => ({ left: Math.trunc((width - w) / 2), top: Math.trunc((height - h) / 2),
    width: w, height: h });
  const widthLimits = width / Width <= height / Height;
  const side = widthLimits ? width : height;
  const empty = side - scale * (widthLimits ? Width : Height);
  if (whole || ratio < 2 || width < Width || height < Height || empty <= side / 4) {
    return { whole: true, scale, ...at(Width * scale, Height * scale) };
  }
  const filled = widthLimits
    ? at(width, Math.floor((width * Height) / Width))
    : at(Math.floor((height * Width) / Height), height);
  return { whole: false, scale: filled.width / Width, ...filled };
}

// The view as it should look with `picture` (640 x 480 RGBA) on it; for a fractional
// scale, one view that keeps the rule (device column u of the picture shows screen column
// floor(u * 640 / width)).
export function expectedView(picture, width, height, options) {
  const at = placement(width, height, options);
  const view = new PNG({ width, height });
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const u = x - at.left;
      const v = y - at.top;
      const out = 4 * (y * width + x);
      view.data[out + 3] = 255;
      if (u < 0 || v < 0 || u >= at.width || v >= at.height) continue;
      const from = 4 * (Math.floor((v * Height) / at.height) * Width +
        Math.floor((u * Width) / at.width));
      view.data[out] = picture.data[from];
      view.data[out + 1] = picture.data[from + 1];
      view.data[out + 2] = picture.data[from + 2];
    }
  }
  return view;
}

const same = (a, i, b, j) => a[i] === b[j] && a[i + 1] === b[j + 1] && a[i + 2] === b[j + 2];

// Runs of equal items of `count` items, `equal(i, j)` telling two apart: their lengths.
function runs(count, equal) {
  const lengths = [];
  for (let i = 0; i < count; i++) {
    if (i > 0 && equal(i - 1, i)) lengths[lengths.length - 1]++;
    else lengths.push(1);
  }
  return lengths;
}

// Whether `shot` shows `picture` sharp in `at` (a fractional placement) and black around
// it: null when it does, else what breaks the rule. Device rows (and, in each, device
// columns) fall into runs of equal rows (pixels); the screen's rows (pixels) into runs of
// equal ones; the two must be the same runs, one for one, with the same colours, and a
// run of n screen pixels must be n * scale device pixels long, less than one off.
export function sharpProblem(shot, picture, at) {
  const { data, width } = shot;
  const px = (x, y) => 4 * (y * width + x);
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < width; x++) {
      const inside = x >= at.left && y >= at.top && x < at.left + at.width && y < at.top + at.height;
      const i = px(x, y);
      if (!inside && (data[i] || data[i + 1] || data[i + 2])) return `(${x}, ${y}) outside is not black`;
    }
  }
  const fits = (n, length, scale) => Math.abs(length - n * scale) < 1;
  const rowsEqual = (image, w, x0, y0) => (a, b) => {
    for (let x = 0; x < w; x++) {
      if (!same(image.data, 4 * ((y0 + a) * image.width + x0 + x), image.data,
        4 * ((y0 + b) * image.width + x0 + x))) return false;
    }
    return true;
  };
  const deviceRows = runs(at.height, rowsEqual(shot, at.width, at.left, at.top));
  const screenRows = runs(Height, rowsEqual(picture, Width, 0, 0));
  if (deviceRows.length !== screenRows.length) {
    return `${deviceRows.length} bands of equal device rows for ${screenRows.length} of screen rows`;
  }
  const scaleY = at.height / Height;
  const scaleX = at.width / Width;
  for (let r = 0, v = 0, y = 0; r < screenRows.length; v += deviceRows[r], y += screenRows[r], r++) {
    if (!fits(screenRows[r], deviceRows[r], scaleY)) {
      return `screen rows ${y}..${y + screenRows[r] - 1} take ${deviceRows[r]} device rows at ` +
        `scale ${scaleY.toFixed(4)}`;
    }
    const row = at.top + v;
    const device = runs(at.width, (a, b) => same(data, px(at.left + a, row), data, px(at.left + b, row)));
    const screen = runs(Width, (a, b) => same(picture.data, 4 * (y * Width + a), picture.data,
      4 * (y * Width + b)));
    if (device.length !== screen.length) {
      return `device row ${row}: ${device.length} runs of colour for ${screen.length} in screen row ${y}`;
    }
    for (let c = 0, u = 0, x = 0; c < screen.length; u += device[c], x += screen[c], c++) {
      if (!same(data, px(at.left + u, row), picture.data, 4 * (y * Width + x))) {
        return `device (${at.left + u}, ${row}) is not the colour of screen (${x}, ${y})`;
      }
      if (!fits(screen[c], device[c], scaleX)) {
        return `screen pixels ${x}..${x + screen[c] - 1} of row ${y} take ${device[c]} device ` +
          `columns at scale ${scaleX.toFixed(4)}`;
      }
    }
  }
  return null;
}

// The top left `width` x `height` pixels of `image`.
function crop(image, width, height) {
  if (image.width === width && image.height === height) return image;
  const part = new PNG({ width, height });
  for (let y = 0; y < height; y++) {
    image.data.copy(part.data, 4 * y * width, 4 * y * image.width, 4 * (y * image.width + width));
  }
  return part;
}

// Compares a screenshot with the view that `picture` should give at device pixel ratio
// `options.ratio` (options.whole: ?scale=whole) in a window of `options.css` CSS pixels
// [width, height] (by default the screenshot's size at ratio 1). When the window's size
// times the ratio is not whole, the part of a device pixel at its right or bottom edge is
// no place for a picture pixel: the view is its whole device pixels, and the rest of the
// screenshot is left out. Returns null when it is right, else a message naming the first
// difference and the files written to `outDir`.
export function compareView(whole, picture, outDir, name, options = {}) {
  const ratio = options.ratio ?? 1;
  const [width, height] = (options.css ?? [whole.width / ratio, whole.height / ratio])
    .map((css) => Math.floor(css * ratio + 0.01));
  if (whole.width < width || whole.height < height || whole.width > width + 1 ||
    whole.height > height + 1) {
    return `a screenshot of ${whole.width} x ${whole.height} device pixels for a view of ` +
      `${width} x ${height}`;
  }
  const shot = crop(whole, width, height);
  const at = placement(shot.width, shot.height, options);
  const expected = expectedView(picture, shot.width, shot.height, options);
  const broken = at.whole ? null : sharpProblem(shot, picture, at);
  const diff = new PNG({ width: shot.width, height: shot.height });
  let count = 0;
  let first = null;
  for (let i = 0; i < shot.data.length; i += 4) {
    const equal = same(shot.data, i, expected.data, i);
    if (!equal) {
      count++;
      if (!first) {
        const p = i / 4;
        first = `(${p % shot.width}, ${Math.floor(p / shot.width)}): ` +
          `got ${[...shot.data.subarray(i, i + 3)]}, expected ${[...expected.data.subarray(i, i + 3)]}`;
      }
    }
    diff.data[i] = equal ? shot.data[i] >> 2 : 255;
    diff.data[i + 1] = equal ? shot.data[i + 1] >> 2 : 0;
    diff.data[i + 2] = equal ? shot.data[i + 2] >> 2 : 255;
    diff.data[i + 3] = 255;
  }
  if (at.whole ? count === 0 : broken === null) return null;
  mkdirSync(outDir, { recursive: true });
  const files = { actual: shot, expected, diff };
  const paths = Object.entries(files).map(([kind, png]) => {
    const path = join(outDir, `${name}-${kind}.png`);
    writeFileSync(path, PNG.sync.write(png));
    return path;
  });
  const where = `scale ${at.whole ? at.scale : at.scale.toFixed(4)} at ${at.left}, ${at.top}`;
  const what = at.whole ? `${count} of ${shot.width * shot.height} device pixels differ ` +
    `(${where}); first at ${first}` : `not sharp (${where}): ${broken}`;
  return `${what}\n  wrote ${paths.join('\n        ')}`;
}

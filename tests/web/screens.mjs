// Screenshots of the page against the picture it should show: the 640 x 480 screen at the
// largest whole number of device pixels per screen pixel that fits, centred at a whole
// device pixel (the smaller half of any odd spare pixel on the left or top), black
// everywhere else. A mismatch writes the screenshot, the expected screen and a diff
// (differing pixels magenta, the rest dimmed) and names them.

import { PNG } from 'pngjs';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const Width = 640;
export const Height = 480;

export function readPng(file) {
  return PNG.sync.read(readFileSync(file)); // RGBA, whatever the file's colour type
}

// Where the picture lies on a view of `width` x `height` device pixels.
export function placement(width, height) {
  const scale = Math.max(1, Math.min(Math.floor(width / Width), Math.floor(height / Height)));
  return {
    scale,
    left: Math.trunc((width - Width * scale) / 2),
    top: Math.trunc((height - Height * scale) / 2),
  };
}

// The view as it should look with `picture` (640 x 480 RGBA) on it.
export function expectedView(picture, width, height) {
  const { scale, left, top } = placement(width, height);
  const view = new PNG({ width, height });
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const u = x - left;
      const v = y - top;
      const out = 4 * (y * width + x);
      view.data[out + 3] = 255;
      if (u < 0 || v < 0 || u >= Width * scale || v >= Height * scale) continue;
      const from = 4 * (Math.floor(v / scale) * Width + Math.floor(u / scale));
      view.data[out] = picture.data[from];
      view.data[out + 1] = picture.data[from + 1];
      view.data[out + 2] = picture.data[from + 2];
    }
  }
  return view;
}

// Compares a screenshot with the view that `picture` should give. Returns null when they
// are equal, else a message naming the first difference and the files written to `outDir`.
export function compareView(shot, picture, outDir, name) {
  const expected = expectedView(picture, shot.width, shot.height);
  const diff = new PNG({ width: shot.width, height: shot.height });
  let count = 0;
  let first = null;
  for (let i = 0; i < shot.data.length; i += 4) {
    const same = shot.data[i] === expected.data[i] && shot.data[i + 1] === expected.data[i + 1] &&
      shot.data[i + 2] === expected.data[i + 2];
    if (!same) {
      count++;
      if (!first) {
        const p = i / 4;
        first = `(${p % shot.width}, ${Math.floor(p / shot.width)}): ` +
          `got ${[...shot.data.subarray(i, i + 3)]}, expected ${[...expected.data.subarray(i, i + 3)]}`;
      }
    }
    diff.data[i] = same ? shot.data[i] >> 2 : 255;
    diff.data[i + 1] = same ? shot.data[i + 1] >> 2 : 0;
    diff.data[i + 2] = same ? shot.data[i + 2] >> 2 : 255;
    diff.data[i + 3] = 255;
  }
  if (count === 0) return null;
  mkdirSync(outDir, { recursive: true });
  const files = { actual: shot, expected, diff };
  const paths = Object.entries(files).map(([kind, png]) => {
    const path = join(outDir, `${name}-${kind}.png`);
    writeFileSync(path, PNG.sync.write(png));
    return path;
  });
  const { scale, left, top } = placement(shot.width, shot.height);
  return `${count} of ${shot.width * shot.height} device pixels differ (scale ${scale} at ` +
    `${left}, ${top}); first at ${first}\n  wrote ${paths.join('\n        ')}`;
}

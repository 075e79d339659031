// The web page's budgets, measured in headless Chromium on the page served from 127.0.0.1:
//   1. everything a visitor downloads, gzip-compressed (level 9): at most 32 KB (32,768 B);
//      the type tester's own download (tester.html, tester.js, tester.wasm; the font file
//      that it shows through @font-face is counted apart): at most 48 KB (49,152 B);
//   2. the picture painted at most 170 ms after navigation start: cold (a fresh browser on
//      a fresh profile each time), median of 10 visits, in a 1280 x 720 window (a
//      whole-number scale) and on an emulated 390 x 844 phone of ratio 3 (the sharp
//      fractional scale, which the page fills in pixel by pixel).
// Beside the page, the floor: a page that does the least the same job needs (wait out the
// 100 ms pause, then paint the same 640 x 480 picture from a PNG), timed the same way.
//
// Usage: node bench/web_budget.mjs [RUNS]   (after scripts/web --build; default 10 runs)
// Exits 1 when a budget is exceeded.

import { gzipSync } from 'node:zlib';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../platform/web/serve.mjs';
import { launchBrowser } from '../tests/web/browser.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] || 10);
const SizeBudget = 32 * 1024;
const TesterBudget = 48 * 1024;
const TesterFiles = ['/tester.html', '/tester.js', '/tester.wasm'];
const TimeBudget = 170;
const Viewport = { width: 1280, height: 720, deviceScaleFactor: 1 };
const Phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// The floor: the same picture from a PNG, painted once the 100 ms pause is over.
const FloorPage = `<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,">
<body style="margin:0;background:#000"><script>
const image = new Image();
const loaded = new Promise((resolve) => { image.onload = resolve; });
image.src = 'picture.png';
setTimeout(async () => {
  await loaded;
  document.body.append(image);
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { window.fontdemo = { phase: 'waiting', drawnAt: performance.now() }; };
    channel.port2.postMessage(0);
  });
}, 100);
</script>`;

const demoPainted = () => window.fontdemo && window.fontdemo.phase === 'waiting';

async function visit(url, record, viewport = Viewport, ready = demoPainted) {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const bodies = [];
    if (record) {
      page.on('response', (response) => bodies.push(
        response.buffer().then((body) => ({ url: response.url(), status: response.status(), body }))));
    }
    await page.goto(url);
    await page.waitForFunction(ready, { timeout: 10000 });
    const drawnAt = await page.evaluate(() => window.fontdemo?.drawnAt ?? null);
    return { drawnAt, responses: await Promise.all(bodies) };
  } finally {
    await browser.close();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function timeVisits(url, label, viewport) {
  const times = [];
  for (let i = 0; i < runs; i++) times.push((await visit(url, false, viewport)).drawnAt);
  const shown = times.map((t) => t.toFixed(1)).join(' ');
  console.log(`${label}: median ${median(times).toFixed(1)} ms (min ${Math.min(...times).toFixed(1)}, ` +
    `max ${Math.max(...times).toFixed(1)}) over ${runs} cold visits: ${shown}`);
  return median(times);
}

const floorDir = mkdtempSync(join(tmpdir(), 'hatch-floor-'));
writeFileSync(join(floorDir, 'index.html'), FloorPage);
copyFileSync(join(root, 'tests', 'golden', 'demo-state0.png'), join(floorDir, 'picture.png'));
const page = await serve(join(root, 'build', 'web'), 0);
const floor = await serve(floorDir, 0, '127.0.0.1', { '.png': 'image/png' });
let failed = false;
try {
  // Lists each response of a visit, gzip -9; returns the total of those that `counted` takes.
  const download = (responses, counted = () => true) => {
    let total = 0;
    for (const { url, status, body } of responses) {
      const packed = url.startsWith('data:') ? 0 : gzipSync(body, { level: 9 }).length;
      const path = new URL(url).pathname;
      if (counted(path)) total += packed;
      console.log(`  ${path.padEnd(16)} ${String(status).padEnd(4)} ` +
        `${String(body.length).padStart(6)} B, gzip ${String(packed).padStart(6)} B` +
        `${counted(path) ? '' : ' (apart)'}`);
      if (status !== 200) failed = true;
    }
    return total;
  };
  console.log('== download, gzip -9 of each response');
  const total = download((await visit(`${page.url}?state=0`, true)).responses);
  console.log(`total ${total} B gzip (${(total / 1024).toFixed(1)} KB), budget ${SizeBudget} B`);
  if (total > SizeBudget) failed = true;
  console.log('== the type tester\'s own download, gzip -9 of each response');
  const tester = download((await visit(`${page.url}tester.html`, true, Viewport,
    () => window.hatchTester && window.hatchTester.renders > 0)).responses,
  (path) => TesterFiles.includes(path));
  console.log(`total ${tester} B gzip (${(tester / 1024).toFixed(1)} KB), budget ${TesterBudget} B`);
  if (tester > TesterBudget) failed = true;

  console.log(`== picture painted, ms after navigation start (${Viewport.width} x ${Viewport.height})`);
  const drawn = await timeVisits(`${page.url}?state=0`, 'page ');
  const least = await timeVisits(floor.url, 'floor');
  console.log(`page - floor: ${(drawn - least).toFixed(1)} ms; budget ${TimeBudget} ms`);
  console.log(`== the same on a phone (${Phone.width} x ${Phone.height} at ratio ${Phone.deviceScaleFactor})`);
  const phone = await timeVisits(`${page.url}?state=0`, 'phone', Phone);
  console.log(`phone: budget ${TimeBudget} ms`);
  if (drawn > TimeBudget || phone > TimeBudget) failed = true;
} finally {
  page.server.close();
  floor.server.close();
  rmSync(floorDir, { recursive: true, force: true });
}
console.log(failed ? 'over budget' : 'within budget');
process.exit(failed ? 1 : 0);

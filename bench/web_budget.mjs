// The web page beside its floor, in headless Chromium on pages served from 127.0.0.1.
//
// The floor is the least a page needs for the same job with the same protocol: one HTML
// file with the console line and the banner in its markup, the state-0 picture inline as
// the golden image's palette PNG (tests/golden/demo-state0.png), a 100 ms timer, then one
// draw onto a canvas of one pixel per device pixel, placed by the page's own rule (the
// canvas's nearest-neighbour scaling for a fractional scale). It is made here, from the
// golden image, into a temporary folder, and is never shipped.
//
// Timed, both pages alternated visit by visit in one run, each visit in a fresh browser
// context (nothing cached): the banner (when the frame that showed its text was on screen,
// by element timing) and the picture (the page's `drawnAt`: the frame after it was put,
// then a task), in ms
// after navigation start, in four conditions: 1280 x 720 at full speed; the same at 4x
// CPU throttling (a phone's speed); a 390 x 844 phone at ratio 3, 4x; and 4x on a slow
// network (150 ms latency, 1.6 Mbit/s down, 750 kbit/s up).
//
// Budgets: the demo's download at most 16 KB gzip-compressed (level 9), the type tester's
// own (tester.html, tester.js, tester.wasm; the font file apart) at most 44 KB; the
// picture at most 25 ms after the floor's at 4x on the phone and 5 ms at full speed, the
// banner at most 10 ms after the floor's at 4x (medians).
//
// Usage: node bench/web_budget.mjs [VISITS [CONDITION...]]   (after scripts/web --build;
// default 21 visits, every condition; a condition by its name as printed, such as '4x CPU')
// HATCH_WEB_BEFORE=DIR times another build of the page (its index.html, fontdemo.js and
// fontdemo.wasm in DIR, such as an earlier commit's build/web) in the same run, alternated
// with the two, and prints it beside them.
// Exits 1 when a budget is exceeded.

import { gzipSync } from 'node:zlib';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../platform/web/serve.mjs';
import { launchBrowser } from '../tests/web/browser.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const visits = Number(process.argv[2] || 21);
const Banner = 'VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam';
const PageBudget = 16 * 1024;
const TesterBudget = 44 * 1024;
const TesterFiles = ['/tester.html', '/tester.js', '/tester.wasm'];
const Desk = { width: 1280, height: 720, deviceScaleFactor: 1 };
const Phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const Slow = { download: 1.6e6 / 8, upload: 750e3 / 8, latency: 150 };
const AllConditions = [
  { name: '1x', viewport: Desk, cpu: 1 },
  { name: '4x CPU', viewport: Desk, cpu: 4 },
  { name: 'phone 390 x 844 at ratio 3, 4x', viewport: Phone, cpu: 4 },
  { name: '4x, slow network', viewport: Desk, cpu: 4, network: Slow },
];
const chosen = process.argv.slice(3);
const Conditions = chosen.length ? AllConditions.filter((c) => chosen.includes(c.name)) : AllConditions;
// [condition, what, most ms after the floor]
const TimeBudgets = [['1x', 'picture', 5], ['4x CPU', 'banner', 10],
  ['phone 390 x 844 at ratio 3, 4x', 'picture', 25]];

// The floor, with the picture as a data: address. Its fit is the page's rule: the largest
// whole-number scale, or on a screen of ratio 2 or more where that leaves more than a
// quarter of the limiting side empty, the limiting side filled.
function floorPage(png) {
  return `<!doctype html><html lang="en"><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>floor</title>
<link rel="icon" href="data:,"><style>html,body{margin:0;height:100%;background:#000}
body{color:#aaa;font:clamp(14px,3vw,16px)/1.25 monospace}pre{margin:0;padding:.75em;font:inherit}
canvas{position:fixed;inset:0;width:100%;height:100%;display:none}</style>
<pre>$ fontdemo
${Banner}
</pre><canvas></canvas><script>
const image = new Image();
image.src = 'data:image/png;base64,${png.toString('base64')}';
setTimeout(async () => {
  await image.decode();
  const canvas = document.querySelector('canvas');
  const r = devicePixelRatio, w = Math.round(innerWidth * r), h = Math.round(innerHeight * r);
  canvas.width = w;
  canvas.height = h;
  const k = Math.max(1, Math.min(Math.floor(w / 640), Math.floor(h / 480)));
  const byWidth = w * 480 <= h * 640, side = byWidth ? w : h;
  let pw = 640 * k, ph = 480 * k;
  if (r >= 2 && side - (byWidth ? 640 : 480) * k > side / 4) {
    pw = byWidth ? w : Math.floor(h * 640 / 480);
    ph = byWidth ? Math.floor(w * 480 / 640) : h;
  }
  const context = canvas.getContext('2d', { alpha: false });
  context.imageSmoothingEnabled = false;
  context.drawImage(image, (w - pw) >> 1, (h - ph) >> 1, pw, ph);
  canvas.style.display = 'block';
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { window.fontdemo = { phase: 'waiting', drawnAt: performance.now() }; };
    channel.port2.postMessage(0);
  });
}, 100);
</script>`;
}

// Put into every document before its own scripts: notes in window.bannerAt when the banner
// was on screen, by the browser's element timing (the frame that showed its text): the
// element that holds the banner's text is marked as soon as the text is in the document.
function noteBanner(banner) {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.identifier === 'banner') window.bannerAt = entry.renderTime || entry.loadTime;
    }
  }).observe({ type: 'element', buffered: true });
  const observer = new MutationObserver(() => {
    if (!document.body) return;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.data.includes(banner)) {
        observer.disconnect();
        node.parentElement.setAttribute('elementtiming', 'banner');
        // Should the browser report no element timing: the frame after, then a task.
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => { window.bannerFrame = performance.now(); };
          channel.port2.postMessage(0);
        });
        return;
      }
    }
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
}

const painted = () => window.fontdemo && window.fontdemo.phase === 'waiting' &&
  window.bannerFrame !== undefined;
let fallbacks = 0; // visits whose banner had no element timing

async function visit(browser, url, condition) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport(condition.viewport);
    if (condition.cpu !== 1) await page.emulateCPUThrottling(condition.cpu);
    if (condition.network) await page.emulateNetworkConditions(condition.network);
    await page.evaluateOnNewDocument(noteBanner, Banner);
    await page.goto(url);
    await page.waitForFunction(painted, { timeout: 20000 });
    await page.waitForFunction(() => window.bannerAt !== undefined, { timeout: 1000 }).catch(() => {
      fallbacks++;
    });
    return await page.evaluate(() => ({ banner: window.bannerAt ?? window.bannerFrame,
      picture: window.fontdemo.drawnAt }));
  } finally {
    await context.close();
  }
}

// Every response of one visit: its path, status and size, gzip -9.
async function responses(browser, url, ready) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport(Desk);
    const bodies = [];
    // A body that the browser no longer holds (a preload's, once used) is fetched again.
    page.on('response', (response) => bodies.push(response.buffer().catch(() => fetch(response.url())
      .then((again) => again.arrayBuffer()).then((bytes) => Buffer.from(bytes))).then((body) => ({
      path: response.url().startsWith('data:') ? response.url().slice(0, 20)
        : response.url().startsWith('blob:') ? 'blob:' : new URL(response.url()).pathname, status: response.status(), size: body.length,
      packed: /^(data|blob):/.test(response.url()) ? 0 : gzipSync(body, { level: 9 }).length,
    }))));
    await page.goto(url);
    await page.waitForFunction(ready, { timeout: 20000 });
    const all = await Promise.all(bodies);
    return all.filter((r, i) => all.findIndex((other) => other.path === r.path) === i);
  } finally {
    await context.close();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const floorDir = mkdtempSync(join(tmpdir(), 'hatch-floor-'));
writeFileSync(join(floorDir, 'index.html'),
  floorPage(readFileSync(join(root, 'tests', 'golden', 'demo-state0.png'))));
const site = await serve(join(root, 'build', 'web'), 0);
const floor = await serve(floorDir, 0);
const before = process.env.HATCH_WEB_BEFORE ? await serve(process.env.HATCH_WEB_BEFORE, 0) : null;
// What is timed: [name, address], alternated visit by visit.
const pages = [['page', `${site.url}?state=0`], ['floor', floor.url]];
if (before) pages.push(['before', `${before.url}?state=0`]);
const browser = await launchBrowser();
let failed = false;
try {
  console.log(`${new Date().toISOString()}, ${cpus().length} cores, ${browser.version ? await browser.version() : ''}`);
  const download = (list, counted) => {
    let total = 0;
    for (const { path, status, size, packed } of list) {
      const counts = counted(path);
      if (counts) total += packed;
      console.log(`  ${path.padEnd(16)} ${String(status).padEnd(4)} ${String(size).padStart(6)} B, ` +
        `gzip ${String(packed).padStart(6)} B${counts ? '' : ' (apart)'}`);
      if (status !== 200) failed = true;
    }
    return total;
  };
  const report = (what, list, counted, budget) => {
    console.log(`== ${what}, gzip -9 of each response`);
    const total = download(list, counted);
    console.log(`total ${total} B (${(total / 1024).toFixed(1)} KB) in ${list.filter((r) => counted(r.path)).length} ` +
      `request(s); budget ${budget} B`);
    if (total > budget) failed = true;
  };
  report('the demo', await responses(browser, `${site.url}?state=0`,
    () => window.fontdemo && window.fontdemo.phase === 'waiting'), () => true, PageBudget);
  report('the type tester', await responses(browser, `${site.url}tester.html`,
    () => window.hatchTester && window.hatchTester.renders > 0), (p) => TesterFiles.includes(p),
  TesterBudget);
  report('the floor', await responses(browser, floor.url,
    () => window.fontdemo && window.fontdemo.phase === 'waiting'), () => true, Infinity);

  if (before) {
    report('the page before', await responses(browser, `${before.url}?state=0`,
      () => window.fontdemo && window.fontdemo.phase === 'waiting'), () => true, Infinity);
  }
  const times = Conditions.map(() => Object.fromEntries(pages.map(([name]) =>
    [name, { banner: [], picture: [] }])));
  for (let i = 0; i < visits; i++) {
    for (const [c, condition] of Conditions.entries()) {
      // Alternated: each visit starts with the next page in turn.
      const order = pages.map((_, k) => pages[(i + k) % pages.length]);
      for (const [which, url] of order) {
        const t = await visit(browser, url, condition);
        times[c][which].banner.push(t.banner);
        times[c][which].picture.push(t.picture);
      }
    }
  }
  console.log(`== ms after navigation start, median of ${visits} visits each (min-max)` +
    (fallbacks ? `; ${fallbacks} banner(s) timed by the frame after, without element timing` : ''));
  const spread = (v) => `${median(v).toFixed(1)} (${Math.min(...v).toFixed(1)}-${Math.max(...v).toFixed(1)})`;
  for (const [c, condition] of Conditions.entries()) {
    const { page, floor: least, before: earlier } = times[c];
    console.log(condition.name);
    const signed = (v) => `${v >= 0 ? '+' : ''}${v.toFixed(1)}`;
    for (const what of ['banner', 'picture']) {
      const difference = median(page[what]) - median(least[what]);
      console.log(`  ${what.padEnd(8)} page ${spread(page[what]).padEnd(22)} floor ${spread(least[what]).padEnd(22)} ` +
        `page - floor ${signed(difference)}` + (earlier ? `; before ${spread(earlier[what])}, ` +
        `before - floor ${signed(median(earlier[what]) - median(least[what]))}` : ''));
      for (const [name, budgetWhat, most] of TimeBudgets) {
        if (name === condition.name && budgetWhat === what && difference > most) {
          console.log(`  over budget: the ${what} more than ${most} ms after the floor's`);
          failed = true;
        }
      }
    }
  }
} finally {
  await browser.close();
  site.server.close();
  floor.server.close();
  before?.server.close();
  rmSync(floorDir, { recursive: true, force: true });
}
console.log(failed ? 'over budget' : 'within budget');
process.exit(failed ? 1 : 0);

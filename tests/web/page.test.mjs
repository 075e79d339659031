// The demo's web page in headless Chromium (and the type tester on phones): the picture as the browser paints it (its
// screenshots) at several window sizes and device pixel ratios and on emulated phones
// (upright, sideways, turned, tapped), the clock seed and
// ?state=N, the keys, taps and Ctrl-Break, the pause, the exit codes, the text mode after
// the end and running again, and a key wait that uses no CPU.
//
// Needs the page built (scripts/web --build) and, for the clock-seeded visit, the native
// hatchtext tool (build/test/tools/hatchtext; HATCH_HATCHTEXT names another). Run with
//   node --test tests/web/page.test.mjs
// Mismatching screenshots are written under build/web-test-out/.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

import { serve } from '../../platform/web/serve.mjs';
import { launchBrowser } from './browser.mjs';
import { compareView, placement, readPng } from './screens.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const site = join(root, 'build', 'web');
const outDir = join(root, 'build', 'web-test-out');
const golden = readPng(join(root, 'tests', 'golden', 'demo-state0.png'));
const hatchtext = process.env.HATCH_HATCHTEXT || join(root, 'build', 'test', 'tools', 'hatchtext');
const Banner = 'VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam';

let server;
let url;
let browser;

before(async () => {
  assert.ok(existsSync(join(site, 'index.html')), 'build the page first: scripts/web --build');
  ({ server, url } = await serve(site, 0));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
  server?.closeAllConnections();
});

// A fresh tab on the page at `query`, `width` x `height` CSS pixels at `ratio`; resolves
// once the run has reached `phase` ('waiting': the picture is painted and the key wait
// has begun; 'text': the page is loading or in the pause; null: nothing awaited).
async function open(query = '?state=0', { width = 1000, height = 700, ratio = 1,
  phase = 'waiting', touch = false } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: ratio, hasTouch: touch });
  await page.goto(url + query);
  if (phase) await reach(page, phase);
  return page;
}

function reach(page, phase) {
  return page.waitForFunction((p) => window.fontdemo && window.fontdemo.phase === p,
    { timeout: 10000 }, phase);
}

const status = (page) => page.evaluate(() => ({ ...window.fontdemo }));

// Lets two frames pass, so anything that a key or tap set off has run.
const settle = (page) => page.evaluate(() => new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));

// What the text mode shows: the console line, the text screen, the exit line.
const textMode = (page) => page.evaluate(() => {
  const text = (id) => document.getElementById(id).textContent;
  const shown = (id) => document.getElementById(id).checkVisibility();
  return {
    command: text('command'), screen: text('text'), exit: shown('end') ? text('exit') : null,
    canvas: shown('picture'), focused: document.activeElement.id,
  };
});

async function screenshot(page) {
  return PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
}

// The screenshot against `picture` as the page should show it at its device pixel ratio
// (and ?scale=whole when its address says so).
async function assertPicture(page, picture, name) {
  const options = await page.evaluate(() => ({ ratio: devicePixelRatio,
    whole: new URLSearchParams(location.search).get('scale') === 'whole',
    css: [innerWidth, innerHeight] }));
  const problem = compareView(await screenshot(page), picture, outDir, name, options);
  if (problem) assert.fail(problem);
}

// The table of CutNote's test in tests/scaled_test.cpp: [width, height, the note or null].
function cutNoteCases() {
  const source = readFileSync(join(root, 'tests', 'scaled_test.cpp'), 'utf8');
  const table = /TEST\(CutNote,[^]*?const Case cases\[\] = \{([^]*?)\n {4}\};/.exec(source);
  assert.ok(table, 'no CutNote table in tests/scaled_test.cpp');
  const cases = [...table[1].matchAll(/\{(\d+), (\d+),\s*((?:"[^"]*"\s*)+)\}/g)].map((m) =>
    [Number(m[1]), Number(m[2]), [...m[3].matchAll(/"([^"]*)"/g)].map((p) => p[1]).join('') || null]);
  assert.ok(cases.length > 0, 'no cases read from the CutNote table');
  return cases;
}

describe('the picture as the browser paints it', () => {
  // Window sizes in CSS pixels and device pixel ratios (emulated): whole and fractional
  // ratios, odd spare pixels, a picture that fills the window exactly, a phone held
  // upright, windows smaller than the screen (cut equally, an odd pixel on the right and
  // below, and 600 x 400 device pixels at ratio 2), and filled views at fill scales of 2 or
  // more (900 x 700 at ratio 2: 2.8125; a phone-shaped 636 x 1130 at ratio 3: 2.98125).
  const views = [
    [1000, 700, 1], [640, 480, 1], [1280, 800, 1.25], [1283, 801, 1.25], [1000, 700, 1.5],
    [1002, 702, 1.5], [800, 600, 2], [1366, 768, 2], [640, 480, 3], [375, 667, 3],
    [600, 400, 1], [320, 240, 1], [599, 399, 1], [300, 200, 2], [900, 700, 2], [636, 1130, 3],
  ];
  for (const [width, height, ratio] of views) {
    test(`?state=0 equals the golden image at ${width} x ${height}, ratio ${ratio}`, async () => {
      const page = await open('?state=0', { width, height, ratio });
      try {
        await assertPicture(page, golden, `state0-${width}x${height}@${ratio}`);
      } finally {
        await page.close();
      }
    });
  }

  // The words of the other displays' note on an area smaller than the screen.
  // The cases of CutNote's own test (tests/scaled_test.cpp), as CSS pixels at ratio 1, and
  // one at ratio 2: the page's words for the cut are the other displays'.
  test('a window smaller than the screen in device pixels says how the picture is cut',
    async () => {
      const cases = cutNoteCases().map(([width, height, note]) => [width, height, 1, note]);
      cases.push([300, 200, 2, '600 x 400 is smaller than 640 x 480: the picture at 1x, ' +
        'centred, cut 20 left, 20 right, 40 top, 40 bottom']);
      const page = await open('?state=0', { width: 1000, height: 700 });
      try {
        for (const [width, height, ratio, note] of cases) {
          await page.setViewport({ width, height, deviceScaleFactor: ratio });
          await page.waitForFunction((w, h) => innerWidth === w && innerHeight === h, {}, width,
            height);
          await settle(page);
          assert.equal(await page.evaluate(() => window.fontdemo.cut), note,
            `${width} x ${height} at ratio ${ratio}`);
        }
      } finally {
        await page.close();
      }
    });

  test('it is placed afresh when the window or its pixel ratio changes', async () => {
    const page = await open('?state=0', { width: 1000, height: 700, ratio: 1 });
    try {
      for (const [width, height, ratio] of [[1600, 1000, 1], [900, 1300, 1.5], [800, 600, 2]]) {
        await page.setViewport({ width, height, deviceScaleFactor: ratio });
        await settle(page);
        await assertPicture(page, golden, `resized-${width}x${height}@${ratio}`);
      }
    } finally {
      await page.close();
    }
  });

  // As on a HiDPI display: the browser's own device scale, windows of any size in device
  // pixels, and the window resized by the window system.
  for (const ratio of [1.25, 1.5, 2, 3]) {
    test(`it is sharp on a display of ratio ${ratio}, also after the window is resized`,
      async () => {
        const display = await launchBrowser({ ratio, window: [1001, 701] });
        try {
          const [page] = await display.pages();
          await page.goto(`${url}?state=0`);
          await reach(page, 'waiting');
          await assertPicture(page, golden, `display-${ratio}`);
          const cdp = await page.createCDPSession();
          const { windowId } = await cdp.send('Browser.getWindowForTarget');
          await cdp.send('Browser.setWindowBounds', { windowId, bounds: { width: 1403, height: 1001 } });
          await page.waitForFunction(() => innerWidth > 1100);
          await settle(page);
          await assertPicture(page, golden, `display-${ratio}-resized`);
        } finally {
          await display.close();
        }
      });
  }
});

// Phones as Chromium emulates them (a mobile viewport, touch, the device pixel ratio), in
// CSS pixels held upright: an iPhone 12 to 15 (390 x 844, ratio 3: 1170 x 2532 device
// pixels), a Pixel 7 (412 x 915, ratio 2.625: 1081.5 x 2401.875, as the emulation takes
// whole CSS pixels only) and a phone of ratio 2.625 whose device size is whole (408 x 912:
// 1071 x 2394).
const phones = [['a 390 x 844 phone of ratio 3', 390, 844, 3],
  ['a 412 x 915 phone of ratio 2.625', 412, 915, 2.625],
  ['a 408 x 912 phone of ratio 2.625', 408, 912, 2.625]];

async function holdPhone(page, [, width, height, ratio], landscape) {
  await page.setViewport({ width: landscape ? height : width, height: landscape ? width : height,
    deviceScaleFactor: ratio, isMobile: true, hasTouch: true, isLandscape: landscape });
}

async function openPhone(phone, landscape) {
  const page = await browser.newPage();
  await holdPhone(page, phone, landscape);
  await page.goto(`${url}?state=0`);
  await reach(page, 'waiting');
  return page;
}

describe('on a phone', () => {
  for (const phone of phones) {
    const [name, width, , ratio] = phone;
    for (const landscape of [false, true]) {
      test(`${name} held ${landscape ? 'sideways' : 'upright'}: the picture is sharp`, async () => {
        const page = await openPhone(phone, landscape);
        try {
          await assertPicture(page, golden, `phone-${width}@${ratio}-${landscape ? 'sideways' : 'upright'}`);
        } finally {
          await page.close();
        }
      });
    }

    test(`${name} held upright: the picture fills at least 90% of the width`, async () => {
      const page = await openPhone(phone, false);
      try {
        const shot = await screenshot(page);
        const at = placement(shot.width, shot.height, { ratio });
        assert.ok(at.width >= 0.9 * shot.width, `${at.width} of ${shot.width} device pixels`);
      } finally {
        await page.close();
      }
    });

    test(`${name} turned while the picture waits: placed afresh, sharp`, async () => {
      const page = await openPhone(phone, false);
      try {
        for (const landscape of [true, false]) {
          await holdPhone(page, phone, landscape);
          await settle(page);
          await assertPicture(page, golden, `turned-${width}@${ratio}-${landscape ? 'sideways' : 'upright'}`);
        }
        assert.equal((await status(page)).phase, 'waiting');
      } finally {
        await page.close();
      }
    });

    test(`${name}: a tap ends it; the end reads without zooming and Run again takes a tap`,
      async () => {
        const page = await openPhone(phone, false);
        try {
          await page.touchscreen.tap(200, 400);
          await reach(page, 'ended');
          assert.equal((await status(page)).exitCode, 0);
          const end = await page.evaluate(() => {
            const box = (id) => {
              const r = document.getElementById(id).getBoundingClientRect();
              return { x: r.x + r.width / 2, y: r.y + r.height / 2, width: r.width, height: r.height };
            };
            const view = document.getElementById('screen');
            const sizes = ['command', 'text', 'exit', 'again', 'share'].map((id) =>
              parseFloat(getComputedStyle(document.getElementById(id)).fontSize));
            return { again: box('again'), share: box('share'), smallest: Math.min(...sizes),
              overflow: view.scrollWidth - view.clientWidth };
          });
          for (const target of ['again', 'share']) {
            assert.ok(end[target].width >= 44 && end[target].height >= 44,
              `${target} is ${end[target].width} x ${end[target].height} CSS pixels`);
          }
          assert.ok(end.smallest >= 14, `text of ${end.smallest} CSS pixels`);
          assert.equal(end.overflow, 0, 'the end screen is wider than the phone');
          await page.touchscreen.tap(end.again.x, end.again.y);
          await reach(page, 'waiting');
          assert.equal((await status(page)).runs, 2);
        } finally {
          await page.close();
        }
      });
  }
});

// The time of day that a generator state seeded from the clock holds, in seconds.
function seedTime(state) {
  const minute = state & 0xff;
  const hour = (state >>> 8) & 0xff;
  const hundredths = (state >>> 16) & 0xff;
  const second = state >>> 24;
  assert.ok(hour < 24 && minute < 60 && second < 60 && hundredths < 100, `state ${state}`);
  return hour * 3600 + minute * 60 + second + hundredths / 100;
}

// The local time of day at `ms` (since the epoch) in `timeZone`, in seconds.
function localTime(ms, timeZone) {
  const parts = Object.fromEntries(new Intl.DateTimeFormat('en-GB', {
    timeZone, hour: 'numeric', minute: 'numeric', second: 'numeric', hourCycle: 'h23',
  }).formatToParts(new Date(ms)).map((p) => [p.type, Number(p.value)]));
  return parts.hour * 3600 + parts.minute * 60 + parts.second + (ms % 1000) / 1000;
}

// Whether `state` is the clock's reading in `timeZone` between `from` and `to` (ms).
function isClockSeed(state, from, to, timeZone) {
  const t = seedTime(state);
  const a = localTime(from, timeZone) - 0.01;
  const b = localTime(to, timeZone);
  return a <= b ? a <= t && t <= b : t >= a || t <= b; // across midnight
}

describe('the generator state', () => {
  test('a visit is seeded from the local time of day and draws what hatchtext draws from it',
    async () => {
      assert.ok(existsSync(hatchtext), `build the native tools first: ${hatchtext}`);
      const timeZone = 'Asia/Kathmandu'; // UTC+05:45: hours and minutes both differ from UTC
      const page = await browser.newPage();
      const scratch = mkdtempSync(join(tmpdir(), 'hatch-web-'));
      try {
        await page.emulateTimezone(timeZone);
        await page.setViewport({ width: 1280, height: 1000, deviceScaleFactor: 1 });
        const from = Date.now();
        await page.goto(url);
        await reach(page, 'waiting');
        const to = Date.now();
        const { state } = await status(page);
        assert.ok(isClockSeed(state, from, to, timeZone),
          `state ${state} (${seedTime(state)} s) is not the local time between the visit's ends`);
        const file = join(scratch, 'expected.png');
        execFileSync(hatchtext, ['--demo', '--state', String(state), '-o', file]);
        await assertPicture(page, readPng(file), `clock-${state}`);
        await page.keyboard.press('q');
        await reach(page, 'ended');
        assert.equal(await page.$eval('#share', (a) => a.getAttribute('href')), `?state=${state}`);
      } finally {
        await page.close();
        rmSync(scratch, { recursive: true, force: true });
      }
    });

  // What ?state= says: the state, or nothing (then the clock seeds it).
  const queries = [
    ['?state=0', 0], ['?state=007', 7], ['?state=0x1F', 31], ['?state=0XfFfFfFfF', 4294967295],
    ['?state=4294967295', 4294967295], ['?state=4294967296', null], ['?state=-1', null],
    ['?state=1e3', null], ['?state=', null], ['?state=0x', null], ['?state=12abc', null],
    ['?seed=5', null],
  ];
  for (const [query, expected] of queries) {
    test(`${query} gives ${expected ?? 'the clock'}`, async () => {
      const from = Date.now();
      const page = await open(query);
      const to = Date.now();
      try {
        const { state } = await status(page);
        if (expected !== null) assert.equal(state, expected);
        else assert.ok(isClockSeed(state, from, to, await page.evaluate(() =>
          Intl.DateTimeFormat().resolvedOptions().timeZone)), `state ${state}`);
      } finally {
        await page.close();
      }
    });
  }
});

// Presses `keys` together, in order, and lets go of them in reverse.
async function chord(page, keys) {
  for (const key of keys) await page.keyboard.down(key);
  for (const key of [...keys].reverse()) await page.keyboard.up(key);
}

// Put into the document before its own scripts: every text that the text screen shows
// until graphics mode (window.texts), when text was first on it (window.textAt) and when
// graphics mode began (window.graphicsAt).
function noteTextScreen() {
  window.texts = [];
  window.textAt = null;
  window.graphicsAt = null;
  new MutationObserver(() => {
    const text = document.getElementById('text');
    if (window.graphicsAt !== null) return;
    if (document.body?.classList.contains('graphics')) {
      window.graphicsAt = performance.now();
    } else if (text && text.textContent !== window.texts.at(-1)) {
      window.textAt ??= performance.now();
      window.texts.push(text.textContent);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
}

describe('the banner and the pause', () => {
  test('the banner is in the page before the program runs; graphics mode comes 100 ms after it',
    async () => {
      const page = await browser.newPage();
      try {
        await page.evaluateOnNewDocument(noteTextScreen);
        await page.goto(`${url}?state=0`);
        await reach(page, 'waiting');
        const seen = await page.evaluate(() => ({ texts: window.texts, graphicsAt: window.graphicsAt,
          textAt: window.textAt, command: document.getElementById('command').textContent,
          firstPaint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime }));
        assert.deepEqual(seen.texts, [`${Banner}\n`], 'the text screen changed before graphics mode');
        assert.equal(seen.command, '$ fontdemo');
        assert.ok(seen.graphicsAt - seen.textAt >= 100,
          `graphics mode ${(seen.graphicsAt - seen.textAt).toFixed(1)} ms after the banner`);
        assert.ok(seen.firstPaint !== undefined && seen.firstPaint < seen.graphicsAt,
          'the first paint came after graphics mode');
      } finally {
        await page.close();
      }
    });

  test('without JavaScript the page says it needs it and shows no banner', async () => {
    const page = await browser.newPage();
    try {
      await page.setJavaScriptEnabled(false);
      await page.goto(url);
      const shown = await page.evaluate(() => document.body.innerText);
      assert.ok(shown.includes('The demo needs JavaScript and WebAssembly.'), shown);
      assert.ok(!shown.includes(Banner), shown);
    } finally {
      await page.close();
    }
  });

  test('a banner in the markup that the program does not write gives way to what it writes',
    async () => {
      const stale = mkdtempSync(join(tmpdir(), 'hatch-web-'));
      const other = await serve(stale, 0);
      const page = await browser.newPage();
      try {
        for (const file of ['fontdemo.js', 'fontdemo.wasm']) execFileSync('cp', [join(site, file), stale]);
        const html = readFileSync(join(site, 'index.html'), 'utf8');
        assert.ok(html.includes(Banner));
        writeFileSync(join(stale, 'index.html'), html.replace(Banner, 'VELDIX00 - an older banner'));
        await page.evaluateOnNewDocument(noteTextScreen);
        await page.goto(`${other.url}?state=0`);
        await reach(page, 'waiting');
        const texts = await page.evaluate(() => window.texts);
        assert.equal(texts.at(-1), `${Banner}\n`);
        await page.keyboard.press('a');
        await reach(page, 'ended');
        assert.equal((await textMode(page)).screen, '');
      } finally {
        await page.close();
        other.server.close();
        rmSync(stale, { recursive: true, force: true });
      }
    });
});

// Put into the document before its own scripts: the drawing calls on the page's canvas
// (#picture) from graphics mode on, until the picture is painted (window.drawn).
function noteDrawing() {
  window.drawn = [];
  const proto = CanvasRenderingContext2D.prototype;
  for (const name of ['putImageData', 'drawImage', 'fillRect', 'clearRect']) {
    const original = proto[name];
    proto[name] = function (...args) {
      const graphics = document.body?.classList.contains('graphics');
      if (this.canvas.id === 'picture' && graphics && window.fontdemo?.phase !== 'waiting') {
        window.drawn.push(name);
      }
      return original.apply(this, args);
    };
  }
}

describe('the draw after the pause', () => {
  const windows = [
    ['1000 x 700 at ratio 1 (1x)', { width: 1000, height: 700, ratio: 1 }, ['putImageData']],
    ['1920 x 1080 at ratio 1 (2x)', { width: 1920, height: 1080, ratio: 1 }, ['drawImage']],
    ['390 x 844 at ratio 3 (filled)', { width: 390, height: 844, ratio: 3 }, ['putImageData']],
  ];
  for (const [name, { width, height, ratio }, expected] of windows) {
    test(`${name}: the picture is put once, on a canvas black from the start`, async () => {
      const page = await browser.newPage();
      try {
        await page.setViewport({ width, height, deviceScaleFactor: ratio });
        await page.evaluateOnNewDocument(noteDrawing);
        await page.goto(`${url}?state=0`);
        await reach(page, 'waiting');
        assert.deepEqual(await page.evaluate(() => window.drawn), expected);
        await assertPicture(page, golden, `put-once-${width}x${height}@${ratio}`);
      } finally {
        await page.close();
      }
    });
  }
});

describe('keys, taps and the end', () => {
  test('the page has the keyboard without a click', async () => {
    const page = await open();
    try {
      assert.equal(await page.evaluate(() => document.hasFocus()), true);
    } finally {
      await page.close();
    }
  });

  const endingKeys = [['a'], ['Enter'], ['Escape'], [' '], ['F1'], ['ArrowLeft'], ['Delete'],
    ['Control', 'c'], ['Shift', 'A'], ['Pause'], ['ContextMenu']];
  for (const keys of endingKeys) {
    test(`${keys.join('+')} ends the demo with exit code 0 and text mode`, async () => {
      const page = await open();
      try {
        await chord(page, keys);
        await reach(page, 'ended');
        assert.equal((await status(page)).exitCode, 0);
        assert.deepEqual(await textMode(page), {
          command: '$ fontdemo', screen: '', exit: 'exit code 0', canvas: false, focused: 'again',
        });
      } finally {
        await page.close();
      }
    });
  }

  test('a whole run, run again, writes no error on the browser console', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error' || message.type() === 'warn') errors.push(message.text());
    });
    try {
      await page.goto(`${url}?state=0`);
      for (let run = 0; run < 2; run++) {
        await reach(page, 'waiting');
        await page.keyboard.press('a');
        await reach(page, 'ended');
        await page.keyboard.press('Enter');
      }
      await reach(page, 'waiting');
      await chord(page, ['Control', 'Pause']);
      await reach(page, 'ended');
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test('modifier and lock keys alone do not end it', async () => {
    const page = await open();
    try {
      for (const key of ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock',
        'ScrollLock']) {
        await page.keyboard.press(key);
        await settle(page);
        assert.equal((await status(page)).phase, 'waiting', `${key} ended the key wait`);
      }
      await page.keyboard.press('x');
      await reach(page, 'ended');
      assert.equal((await status(page)).exitCode, 0);
    } finally {
      await page.close();
    }
  });

  test('Ctrl+Pause is Ctrl-Break: "^C" under the banner, exit code 255', async () => {
    const page = await open();
    try {
      await chord(page, ['Control', 'Pause']);
      await reach(page, 'ended');
      assert.equal((await status(page)).exitCode, 255);
      assert.deepEqual(await textMode(page), {
        command: '$ fontdemo', screen: `${Banner}\n^C\n`, exit: 'exit code 255', canvas: false,
        focused: 'again',
      });
    } finally {
      await page.close();
    }
  });

  test('a tap counts as a key', async () => {
    const page = await open('?state=0', { touch: true });
    try {
      await page.touchscreen.tap(500, 350);
      await reach(page, 'ended');
      assert.equal((await status(page)).exitCode, 0);
    } finally {
      await page.close();
    }
  });

  test('a click counts as a key', async () => {
    const page = await open();
    try {
      await page.mouse.click(20, 690);
      await reach(page, 'ended');
      assert.equal((await status(page)).exitCode, 0);
    } finally {
      await page.close();
    }
  });

  // Notes the run's phase when each key goes down, before the page sees the key.
  const notePhaseAtKeys = (page) => page.evaluateOnNewDocument(() => {
    window.phasesAtKeys = [];
    addEventListener('keydown', () => window.phasesAtKeys.push(window.fontdemo?.phase), true);
  });
  const duringPause = [
    [['k'], 0, ''],
    [['Control', 'Pause'], 255, `${Banner}\n^C\n`],
  ];
  for (const [keys, code, screen] of duringPause) {
    test(`${keys.join('+')} typed during the pause ends the demo once the picture is painted`,
      async () => {
        const page = await browser.newPage();
        try {
          await notePhaseAtKeys(page);
          await page.goto(`${url}?state=0`);
          await page.waitForFunction((banner) => document.getElementById('text')
            .textContent.includes(banner), { polling: 'mutation' }, Banner);
          await chord(page, keys);
          await reach(page, 'ended');
          const after = await status(page);
          assert.deepEqual(await page.evaluate(() => window.phasesAtKeys),
            keys.map(() => 'text'), 'the keys came after the pause');
          assert.notEqual(after.drawnAt, null, 'the picture was never painted');
          assert.equal(after.exitCode, code);
          assert.equal((await textMode(page)).screen, screen);
        } finally {
          await page.close();
        }
      });
  }

  test('Run again runs it again on a fresh press, not on the key that ended it', async () => {
    const page = await open();
    const runs = async () => (await status(page)).runs;
    try {
      // A button takes Enter on its press and Space on its release; shortcuts with Ctrl are
      // left to the browser, so their keypress reaches the button.
      const enders = [['Enter'], [' '], ['Control', 'Enter'], ['Alt', ' ']];
      for (const keys of enders) {
        await chord(page, keys);
        await reach(page, 'ended');
        await settle(page);
        assert.equal((await status(page)).phase, 'ended', `${keys} ended the run and ran it again`);
        await page.keyboard.press('Enter');
        await reach(page, 'waiting');
      }
      assert.equal(await runs(), enders.length + 1);
      await assertPicture(page, golden, 'run-again');
      await page.keyboard.press('z');
      await reach(page, 'ended');
      await page.click('#again');
      await reach(page, 'waiting');
      assert.equal(await runs(), enders.length + 2);
    } finally {
      await page.close();
    }
  });

  test('a page that cannot load its program says so and offers to try again', async () => {
    const broken = mkdtempSync(join(tmpdir(), 'hatch-web-'));
    const partial = await serve(broken, 0);
    const page = await browser.newPage();
    try {
      for (const file of ['index.html', 'fontdemo.js']) {
        execFileSync('cp', [join(site, file), broken]);
      }
      await page.goto(partial.url);
      await reach(page, 'ended');
      const shown = await textMode(page);
      assert.match(shown.exit, /^The demo could not run: .*fontdemo\.wasm: 404/);
      assert.equal(shown.screen, '', 'the banner of a program that never ran');
      assert.equal(shown.focused, 'again');
    } finally {
      await page.close();
      partial.server.close();
      rmSync(broken, { recursive: true, force: true });
    }
  });
});

test('a server that does not call the wasm application/wasm still serves a working page',
  async () => {
    const plain = await serve(site, 0, '127.0.0.1', { '.wasm': 'application/octet-stream' });
    const page = await browser.newPage();
    try {
      await page.setViewport({ width: 1000, height: 700, deviceScaleFactor: 1 });
      await page.goto(`${plain.url}?state=0`);
      await reach(page, 'waiting');
      await assertPicture(page, golden, 'octet-stream');
    } finally {
      await page.close();
      plain.server.close();
      plain.server.closeAllConnections();
    }
  });

// The type tester on the same phones: every control takes a finger (44 x 44 CSS pixels at
// least), its text reads without zooming (16 CSS pixels, at which a phone does not zoom
// into a field), the page is no wider than the phone, and a tap on "Time of day" draws
// the picture anew from the clock.
describe('the type tester on a phone', () => {
  for (const phone of phones) {
    test(`${phone[0]}: controls for a finger, no zoom, a tap takes the time of day`, async () => {
      const page = await browser.newPage();
      try {
        await holdPhone(page, phone, false);
        await page.goto(`${url}tester.html`);
        await page.waitForFunction(() => window.hatchTester && window.hatchTester.renders > 0,
          { timeout: 10000 });
        const layout = await page.evaluate(() => {
          const controls = [...document.querySelectorAll('textarea, select, input, button, a')];
          return {
            small: controls.map((c) => [c.id || c.textContent, c.getBoundingClientRect()])
              .filter(([, r]) => r.width < 44 || r.height < 44)
              .map(([what, r]) => `${what}: ${r.width} x ${r.height}`),
            smallest: Math.min(...[...document.querySelectorAll('body, p, label, textarea, select, input, button, a')]
              .map((e) => parseFloat(getComputedStyle(e).fontSize))),
            overflow: document.documentElement.scrollWidth - innerWidth,
            now: (() => {
              const r = document.getElementById('now').getBoundingClientRect();
              return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
            })(),
          };
        });
        assert.deepEqual(layout.small, [], 'controls smaller than 44 x 44 CSS pixels');
        assert.ok(layout.smallest >= 16, `text of ${layout.smallest} CSS pixels`);
        assert.equal(layout.overflow, 0, 'the page is wider than the phone');
        const { renders } = await page.evaluate(() => ({ ...window.hatchTester }));
        await page.touchscreen.tap(layout.now.x, layout.now.y);
        await page.waitForFunction((n) => window.hatchTester.renders > n, { timeout: 5000 }, renders);
        assert.match(await page.$eval('#state', (e) => e.value), /^[0-9]+$/);
      } finally {
        await page.close();
      }
    });
  }
});

describe('the key wait', () => {
  test('uses no CPU while nobody presses a key', async () => {
    const page = await open();
    try {
      const cdp = await page.createCDPSession();
      await cdp.send('Performance.enable');
      const metrics = async () => Object.fromEntries(
        (await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      await new Promise((resolve) => setTimeout(resolve, 1000)); // the start-up's last tasks
      const before = await metrics();
      await new Promise((resolve) => setTimeout(resolve, 2000));
      const after = await metrics();
      const ms = (name) => (after[name] - before[name]) * 1000;
      // A timer or frame loop every 10 ms runs about 3 ms of script and 20 ms of tasks here.
      assert.ok(ms('ScriptDuration') < 0.5, `script ran ${ms('ScriptDuration')} ms in 2 s`);
      assert.ok(ms('TaskDuration') < 5, `tasks ran ${ms('TaskDuration')} ms in 2 s`);
      assert.equal((await status(page)).phase, 'waiting');
    } finally {
      await page.close();
    }
  });
});

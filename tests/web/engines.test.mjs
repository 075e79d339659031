// The demo's web page in the three browser engines: Chromium (headless, CDP), Firefox ESR
// (headless, WebDriver BiDi) and WebKitGTK (MiniBrowser on Xvfb, W3C WebDriver). In each:
// exact screenshots at scale 1 and 2 and at device pixel ratio 2 (whole and fractional
// scales, ?scale=whole), a key, a click, Ctrl+Pause, running again, no script running
// while the page waits, and nothing on the page's console across a whole run. Then the
// type tester (tester.html) in each: typing and its options give the PNG and SVG files
// of the native hatchtext (build/test/tools/hatchtext; HATCH_HATCHTEXT names another)
// byte for byte, its link reproduces them, the time of day seeds it, an error withdraws the
// downloads and the link, and the font file loads through @font-face, its preview cycling
// the forms at any spacing. And the font file on a page of its own at 45, 90 and 135 px:
// each pixel the font library's (fontfile.mjs), none grey, under the engine's own hinting.
//
// The page is served from a copy of build/web whose index.html first loads probe.js (what
// reaches the console, what runs while the page waits); Chromium and Firefox also report
// the console through their protocols. HATCH_ENGINES=chromium,firefox picks engines.
// Needs the page built (scripts/web --build). Run with
//   node --test tests/web/engines.test.mjs
// Mismatching screenshots are written under build/web-test-out/.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

import { serve } from '../../platform/web/serve.mjs';
import { launchBrowser, launchFirefox } from './browser.mjs';
import { compareText, fontStrokes, textPixels } from './fontfile.mjs';
import { compareView, readPng } from './screens.mjs';
import { KeyCodes, launchWebKit } from './webkit.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const site = join(root, 'build', 'web');
const outDir = join(root, 'build', 'web-test-out');
const golden = readPng(join(root, 'tests', 'golden', 'demo-state0.png'));
const Banner = 'VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server;
let url;
let copy;

// The font file on a page of its own: one line at each sharp size, white on black, each at
// a whole pixel, contextual alternates as a page has them by default.
const FontText = 'Hello, World! aaaa'; // characters the font has: no fallback font steps in
const FontLines = [[1, 8], [2, 62], [3, 161]]; // [scale, top] of each line; left 8
const fontCheckPage = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Hatch</title><link rel="icon" href="data:,">
<style>
  @font-face { font-family: Hatch; src: url("hatch.woff2") format("woff2"); }
  html, body { margin: 0; background: #000; }
  p { position: absolute; left: 8px; margin: 0; font-family: Hatch; color: #fff; white-space: pre; }
</style></head><body>
${FontLines.map(([k, top]) => `<p style="top: ${top}px; font-size: ${45 * k}px; ` +
  `line-height: ${45 * k}px">${FontText}</p>`).join('\n')}
</body></html>
`;

before(async () => {
  assert.ok(existsSync(join(site, 'index.html')), 'build the page first: scripts/web --build');
  copy = mkdtempSync(join(tmpdir(), 'hatch-engines-'));
  const index = readFileSync(join(site, 'index.html'), 'utf8');
  assert.match(index, /<meta charset="utf-8">/);
  writeFileSync(join(copy, 'index.html'),
    index.replace('<meta charset="utf-8">', '<meta charset="utf-8">\n<script src="probe.js"></script>'));
  for (const file of ['fontdemo.js', 'fontdemo.wasm', 'tester.html', 'tester.js', 'tester.wasm',
    'hatch.woff2', 'hatch.otf']) {
    copyFileSync(join(site, file), join(copy, file));
  }
  copyFileSync(join(here, 'probe.js'), join(copy, 'probe.js'));
  writeFileSync(join(copy, 'font-check.html'), fontCheckPage);
  ({ server, url } = await serve(copy, 0));
});

after(() => {
  server?.close();
  server?.closeAllConnections();
  if (copy) rmSync(copy, { recursive: true, force: true });
});

// ---- The engines behind one kind of tab: evaluate(fn, ...args) runs fn in the page,
// chord(keys) presses keys together (and lets go in reverse), clickAt(x, y) clicks at a
// CSS pixel of the view, clickAgain() clicks "Run again", screenshot() gives a PNG of the
// view in device pixels, problems() what reached the console.

// Chromium or Firefox through puppeteer-core.
async function puppeteerEngine(launch) {
  const browser = await launch();
  return {
    async open(address, { width, height, ratio }) {
      const page = await browser.newPage();
      const problems = [];
      page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
      page.on('console', (message) => {
        if (['error', 'warn', 'warning'].includes(message.type())) {
          problems.push(`console ${message.type()}: ${message.text()}`);
        }
      });
      await page.setViewport({ width, height, deviceScaleFactor: ratio });
      await page.goto(address);
      return {
        evaluate: (fn, ...args) => page.evaluate(fn, ...args),
        async chord(keys) {
          for (const key of keys) await page.keyboard.down(key);
          for (const key of [...keys].reverse()) await page.keyboard.up(key);
        },
        clickAt: (x, y) => page.mouse.click(x, y),
        clickAgain: () => page.click('#again'),
        screenshot: async () => PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' }))),
        problems: async () => [...problems, ...await probeProblems(page.evaluate.bind(page))],
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

// WebKitGTK through WebDriver.
async function webkitEngine() {
  const webkit = await launchWebKit();
  return {
    async open(address, options) {
      const tab = await webkit.open(address, options);
      const evaluate = (fn, ...args) => tab.run(`return (${fn}).apply(null, arguments)`, ...args);
      const key = (k) => KeyCodes[k] || k;
      const pointer = (actions) => tab.actions([{ type: 'pointer', id: 'mouse',
        parameters: { pointerType: 'mouse' }, actions }]);
      return {
        evaluate,
        chord: (keys) => tab.actions([{ type: 'key', id: 'keyboard', actions: [
          ...keys.map((k) => ({ type: 'keyDown', value: key(k) })),
          ...[...keys].reverse().map((k) => ({ type: 'keyUp', value: key(k) })),
        ] }]),
        clickAt: (x, y) => pointer([{ type: 'pointerMove', x, y, origin: 'viewport' },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]),
        clickAgain: async () => tab.click(await tab.element('#again')),
        screenshot: async () => PNG.sync.read(await tab.screenshot()),
        problems: () => probeProblems(evaluate),
        close: () => tab.close(),
      };
    },
    close: () => webkit.close(),
  };
}

const probeProblems = (evaluate) => evaluate(() => window.fontdemoProbe.problems);

const Engines = {
  chromium: () => puppeteerEngine(() => launchBrowser()),
  firefox: () => puppeteerEngine(() => launchFirefox()),
  webkit: webkitEngine,
};
const chosen = process.env.HATCH_ENGINES ? process.env.HATCH_ENGINES.split(',') : Object.keys(Engines);

// ---- What the tests ask of a tab.

async function reach(tab, phase) {
  for (const started = Date.now(); Date.now() - started < 10000; await sleep(25)) {
    if (await tab.evaluate(() => window.fontdemo && window.fontdemo.phase) === phase) return;
  }
  assert.fail(`the page did not reach phase ${phase}: ${JSON.stringify(await status(tab))}`);
}

const status = (tab) => tab.evaluate(() => ({ ...window.fontdemo }));

// What the text mode shows: the console line, the text screen, the exit line.
const textMode = (tab) => tab.evaluate(() => {
  const text = (id) => document.getElementById(id).textContent;
  const shown = (id) => document.getElementById(id).getClientRects().length > 0;
  return {
    command: text('command'), screen: text('text'), exit: shown('end') ? text('exit') : null,
    canvas: shown('picture'), focused: document.activeElement.id,
  };
});

async function assertPicture(tab, name) {
  const options = await tab.evaluate(() => ({ ratio: devicePixelRatio,
    whole: new URLSearchParams(location.search).get('scale') === 'whole',
    css: [innerWidth, innerHeight] }));
  const problem = compareView(await tab.screenshot(), golden, outDir, name, options);
  if (problem) assert.fail(problem);
}

// ---- The type tester (tester.html) in each engine: typed text and options give the files
// that hatchtext writes for them, byte for byte; its link reproduces the picture; the time
// of day seeds it; the font file loads through @font-face.

const hatchtext = process.env.HATCH_HATCHTEXT || join(root, 'build', 'test', 'tools', 'hatchtext');

// hatchtext's file for `args` (before "-o FILE"), as bytes.
function hatchtextFile(args, extension) {
  const dir = mkdtempSync(join(tmpdir(), 'hatch-tester-'));
  try {
    const file = join(dir, `out.${extension}`);
    execFileSync(hatchtext, [...args, '-o', file]);
    return readFileSync(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// What the tester offers for download: the bytes behind the PNG and SVG links, its link.
const testerFiles = async (tab) => {
  const files = await tab.evaluate(async () => {
    const bytes = async (id) => {
      const data = new Uint8Array(await (await fetch(document.getElementById(id).href)).arrayBuffer());
      let text = '';
      for (const b of data) text += String.fromCharCode(b);
      return btoa(text);
    };
    return { png: await bytes('png'), svg: await bytes('svg'), link: document.getElementById('link').href };
  });
  return { png: Buffer.from(files.png, 'base64'), svg: Buffer.from(files.svg, 'base64'), link: files.link };
};

const testerStatus = (tab) => tab.evaluate(() => ({ ...window.hatchTester }));

// Until the tester has made more than `renders` pictures.
async function rendered(tab, renders = 0) {
  for (const started = Date.now(); Date.now() - started < 10000; await sleep(25)) {
    const s = await testerStatus(tab);
    if (s.ready && s.renders > renders) return s;
  }
  assert.fail(`the tester made no picture: ${JSON.stringify(await testerStatus(tab))}`);
}

// Sets the tester's options as a person picks them: each field changed, then its input event.
const choose = (tab, values) => tab.evaluate((v) => {
  for (const [id, value] of Object.entries(v)) {
    const field = document.getElementById(id);
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
}, values);

// The tester's tests, in the engine that `engine()` gives, named `engineName`.
function testerTests(engine, engineName) {
  async function withTester(address, body) {
    const tab = await engine().open(address, { width: 1000, height: 700, ratio: 1 });
    try {
      await rendered(tab);
      await body(tab);
    } finally {
      await tab.close();
    }
  }

  // One tab at a time: WebKitWebDriver has one session, one tab.
  test('typed text and options give hatchtext\'s PNG and SVG; the link reproduces them', async () => {
    const typed = 'Hatch,\n42 ok!';
    let files;
    await withTester(`${url}tester.html`, async (tab) => {
      await tab.evaluate(() => {
        const text = document.getElementById('text');
        text.value = '';
        text.dispatchEvent(new Event('input', { bubbles: true }));
        text.focus();
      });
      for (const key of [...'Hatch,', 'Enter', ...'42 ok!']) await tab.chord([key]);
      assert.equal(await tab.evaluate(() => document.getElementById('text').value), typed);
      const before = (await testerStatus(tab)).renders;
      await choose(tab, { color: '12', background: '1', scale: '2', spacing: '3', state: '0xdeadbeef' });
      await rendered(tab, before);
      const args = ['--color', '12', '--background', '1', '--scale', '2', '--spacing', '3',
        '--state', String(0xdeadbeef), typed];
      files = await testerFiles(tab);
      assert.ok(files.png.equals(hatchtextFile(args, 'png')), 'the PNG is not hatchtext\'s');
      assert.ok(files.svg.equals(hatchtextFile(args, 'svg')), 'the SVG is not hatchtext\'s');
    });
    await withTester(files.link, async (tab) => {
      const reproduced = await testerFiles(tab);
      assert.ok(reproduced.png.equals(files.png), 'the link gives another PNG');
      assert.ok(reproduced.svg.equals(files.svg), 'the link gives another SVG');
      assert.equal(await tab.evaluate(() => document.getElementById('text').value), typed);
    });
  });

  test('the time of day seeds it; no background is transparent', () =>
    withTester(`${url}tester.html?text=Time&background=none`, async (tab) => {
      const before = (await testerStatus(tab)).renders;
      await tab.evaluate(() => document.getElementById('now').click());
      await rendered(tab, before);
      const state = await tab.evaluate(() => document.getElementById('state').value);
      assert.match(state, /^[0-9]+$/);
      const files = await testerFiles(tab);
      const args = ['--background', 'none', '--state', state, 'Time'];
      assert.ok(files.png.equals(hatchtextFile(args, 'png')), 'the PNG is not hatchtext\'s');
      assert.ok(files.svg.equals(hatchtextFile(args, 'svg')), 'the SVG is not hatchtext\'s');
      assert.match(files.link, new RegExp(`[?&]state=${state}(&|$)`));
    }));

  // Whether each of the downloads and the link is on view, and where it leads.
  const offered = (tab) => tab.evaluate(() => ['png', 'svg', 'link'].map((id) => {
    const a = document.getElementById(id);
    return { id, shown: a.getClientRects().length > 0, href: a.getAttribute('href') };
  }));

  test('an option out of range is said, makes no file and withdraws the downloads and link', () =>
    withTester(`${url}tester.html?text=ok`, async (tab) => {
      const { renders } = await testerStatus(tab);
      assert.ok((await offered(tab)).every((a) => a.shown && a.href));
      await choose(tab, { scale: '65' });
      assert.match((await testerStatus(tab)).error, /scale must be 1 to 64/);
      assert.equal((await testerStatus(tab)).renders, renders);
      assert.deepEqual(await offered(tab), ['png', 'svg', 'link'].map((id) =>
        ({ id, shown: false, href: null })));
      await choose(tab, { scale: '2' });
      await rendered(tab, renders);
      assert.equal((await testerStatus(tab)).error, '');
      const files = await testerFiles(tab);
      assert.ok(files.png.equals(hatchtextFile(['--scale', '2', 'ok'], 'png')),
        'the PNG after the error is not hatchtext\'s');
      assert.ok((await offered(tab)).every((a) => a.shown && a.href));
    }));

  test('the font file\'s preview cycles the four forms at spacing 3', () =>
    withTester(`${url}tester.html?text=aaaaaaaaa&spacing=3&background=0`, async (tab) => {
      const box = await tab.evaluate(async () => {
        await document.fonts.load('45px Hatch');
        await document.fonts.ready;
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const face = document.getElementById('face');
        const r = face.getBoundingClientRect();
        const padding = parseFloat(getComputedStyle(face).paddingLeft);
        return { left: r.left + padding, top: r.top + padding, width: r.width - 2 * padding,
          spacing: getComputedStyle(face).letterSpacing };
      });
      assert.equal(box.spacing, '3px');
      const font = fontStrokes();
      const text = 'aaaaaaaaa';
      // Every engine sets the line's text on a whole pixel, wherever the line box lies.
      const area = { left: Math.round(box.left), top: Math.round(box.top),
        width: text.length * (font.advance + 3), height: font.linePitch };
      const problem = compareText(await tab.screenshot(), area,
        textPixels(font, text, { spacing: 3 }), outDir, `${engineName}-tester-preview`);
      if (problem) assert.fail(problem);
    }));

  test('the font file loads through @font-face', () =>
    withTester(`${url}tester.html`, async (tab) => {
      const loaded = await tab.evaluate(async () => {
        await document.fonts.load('45px Hatch');
        return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Hatch')
          .map((f) => f.status);
      });
      assert.deepEqual(loaded, ['loaded']);
    }));
}

for (const name of chosen) {
  describe(`in ${name}`, { timeout: 120000 }, () => {
    let engine;
    before(async () => {
      assert.ok(name in Engines, `no engine ${name}; there are ${Object.keys(Engines)}`);
      engine = await Engines[name]();
    });
    after(() => engine?.close());

    // A fresh tab on ?state=0 (and `query`), `width` x `height` CSS pixels at `ratio`,
    // once the picture is painted and the key wait has begun.
    async function open({ query = '', width = 1000, height = 700, ratio = 1 } = {}) {
      const tab = await engine.open(`${url}?state=0${query}`, { width, height, ratio });
      try {
        await reach(tab, 'waiting');
      } catch (error) {
        await tab.close();
        throw error;
      }
      return tab;
    }

    async function withTab(options, body) {
      const tab = await open(options);
      try {
        await body(tab);
      } finally {
        await tab.close();
      }
    }

    // Scale 1, scale 2, a whole scale at ratio 2, the sharp fractional scale at ratio 2
    // (a whole 2 would leave 31% of the height empty), and ?scale=whole there.
    const views = [
      [1000, 700, 1, ''], [1400, 1000, 1, ''], [800, 600, 2, ''], [1000, 700, 2, ''],
      [1000, 700, 2, '&scale=whole'],
    ];
    for (const [width, height, ratio, query] of views) {
      test(`the picture at ${width} x ${height}, ratio ${ratio}${query}`, () =>
        withTab({ width, height, ratio, query }, (tab) =>
          assertPicture(tab, `${name}-${width}x${height}@${ratio}${query.replace('&', '-')}`)));
    }

    test('a key ends it with exit code 0 and text mode', () => withTab({}, async (tab) => {
      await tab.chord(['a']);
      await reach(tab, 'ended');
      assert.equal((await status(tab)).exitCode, 0);
      assert.deepEqual(await textMode(tab), {
        command: '$ fontdemo', screen: '', exit: 'exit code 0', canvas: false, focused: 'again',
      });
    }));

    test('a click ends it', () => withTab({}, async (tab) => {
      await tab.clickAt(20, 690);
      await reach(tab, 'ended');
      assert.equal((await status(tab)).exitCode, 0);
    }));

    test('Ctrl+Pause is Ctrl-Break: "^C" under the banner, exit code 255', () =>
      withTab({}, async (tab) => {
        await tab.chord(['Control', 'Pause']);
        await reach(tab, 'ended');
        assert.deepEqual({ code: (await status(tab)).exitCode, ...await textMode(tab) }, {
          code: 255, command: '$ fontdemo', screen: `${Banner}\n^C\n`, exit: 'exit code 255',
          canvas: false, focused: 'again',
        });
      }));

    test('Run again, by Enter and by a click, runs it again with the same picture', () =>
      withTab({}, async (tab) => {
        await tab.chord(['Escape']);
        await reach(tab, 'ended');
        await tab.chord(['Enter']);
        await reach(tab, 'waiting');
        await assertPicture(tab, `${name}-run-again`);
        await tab.chord(['z']);
        await reach(tab, 'ended');
        await tab.clickAgain();
        await reach(tab, 'waiting');
        assert.equal((await status(tab)).runs, 3);
      }));

    test('no script runs while the page waits for a key', () => withTab({}, async (tab) => {
      await sleep(500); // the start-up's last tasks
      const before = await tab.evaluate(() => window.fontdemoProbe.ran);
      await sleep(2000);
      const ran = await tab.evaluate(() => window.fontdemoProbe.ran) - before;
      assert.equal(ran, 0, `${ran} timer, frame or message callbacks ran in 2 s of waiting`);
      assert.equal((await status(tab)).phase, 'waiting');
    }));

    test('a whole run, run again, puts nothing on the console', () =>
      withTab({}, async (tab) => {
        for (let run = 0; run < 2; run++) {
          await tab.chord(['a']);
          await reach(tab, 'ended');
          await tab.chord(['Enter']);
          await reach(tab, 'waiting');
        }
        await tab.chord(['Control', 'Pause']);
        await reach(tab, 'ended');
        await sleep(200); // anything the end sets off
        assert.deepEqual(await tab.problems(), []);
      }));

    describe('the type tester', () => testerTests(() => engine, name));

    test('the font file at 45, 90 and 135 px is the font library\'s pixels', async () => {
      const tab = await engine.open(`${url}font-check.html`, { width: 1000, height: 700, ratio: 1 });
      try {
        await tab.evaluate(async () => {
          await Promise.all([45, 90, 135].map((size) => document.fonts.load(`${size}px Hatch`)));
          await document.fonts.ready;
          await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        });
        const shot = await tab.screenshot();
        const font = fontStrokes();
        const problems = FontLines.map(([scale, top]) => compareText(shot,
          { left: 8, top, width: FontText.length * font.advance * scale, height: font.linePitch * scale },
          textPixels(font, FontText, { scale }), outDir, `${name}-font-${font.linePitch * scale}px`));
        assert.deepEqual(problems.filter(Boolean), []);
      } finally {
        await tab.close();
      }
    });
  });
}

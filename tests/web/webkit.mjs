// WebKitGTK for the page's tests: Debian's MiniBrowser (the WebKitGTK engine, as Safari has
// WebKit) through Debian's WebKitWebDriver (W3C WebDriver over HTTP on the loopback
// address), on a private Xvfb display. Each session is a browser window of its own; a
// device pixel ratio is the display's scale (GDK_SCALE), one driver per ratio. The
// browser reaches no address but this machine's own: every other one goes to a proxy that
// is not there (port 9 of the loopback address, where nothing listens). The display, the
// drivers and their browsers end with this process (browser.mjs).
//
//   const webkit = await launchWebKit();
//   const tab = await webkit.open(url, { width, height, ratio });   // CSS pixels
//   await tab.run('return document.title'); ... await tab.close();
//   await webkit.close();

import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

import { endWithThisProcess } from './browser.mjs';

const Driver = process.env.HATCH_WEBKITDRIVER || '/usr/bin/WebKitWebDriver';
const Browser = process.env.HATCH_MINIBROWSER ||
  '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const Screen = '3200x2400x24'; // room for a 1400 x 1000 window at ratio 2

// WebDriver's codes of the keys that have no character.
export const KeyCodes = {
  Control: '\uE009', Shift: '\uE008', Alt: '\uE00A', Pause: '\uE00B', Escape: '\uE00C',
  Enter: '\uE007', Backspace: '\uE003', Tab: '\uE004', ArrowLeft: '\uE012', Delete: '\uE017',
  F1: '\uE031',
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer().once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A private X display: resolves to its name once Xvfb is ready.
function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', Screen, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  endWithThisProcess(xvfb);
  return new Promise((resolve, reject) => {
    let text = '';
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it was ready`)));
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.endsWith('\n')) resolve({ name: `:${text.trim()}`, process: xvfb });
    });
  });
}

// One WebDriver command: resolves to its value, throws WebDriver's error.
async function command(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${value.error}: ${value.message}`);
  return value;
}

// A WebKitWebDriver for `display` at `ratio`, ready for sessions.
async function startDriver(display, ratio) {
  const port = await freePort();
  const env = { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', GDK_SCALE: String(ratio) };
  delete env.WAYLAND_DISPLAY;
  const driver = spawn(Driver, [`--port=${port}`, '--host=127.0.0.1'],
    { env, stdio: ['ignore', 'ignore', 'inherit'] });
  endWithThisProcess(driver);
  const base = `http://127.0.0.1:${port}`;
  for (let tries = 0; ; tries++) {
    try {
      if ((await command(base, 'GET', '/status')).ready) return { base, process: driver };
    } catch (error) {
      if (tries > 100 || driver.exitCode !== null) throw new Error(`${Driver}: ${error.message}`);
    }
    await sleep(50);
  }
}

export async function launchWebKit() {
  const display = await startDisplay();
  const drivers = new Map(); // ratio -> driver, started when first needed

  async function open(url, { width = 1000, height = 700, ratio = 1 } = {}) {
    if (!drivers.has(ratio)) drivers.set(ratio, startDriver(display.name, ratio));
    const { base } = await drivers.get(ratio);
    const session = await command(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': {
            binary: Browser,
            args: ['--automation', '--proxy=http://127.0.0.1:9', '--ignore-host=127.0.0.1',
              '--ignore-host=localhost'],
          },
        },
      },
    });
    const at = `/session/${session.sessionId}`;
    const call = (method, path, body) => command(base, method, at + path, body);
    const tab = {
      // Runs `script` (a function body) with `args`; resolves to what it returns.
      run: (script, ...args) => call('POST', '/execute/sync', { script, args }),
      // Runs `script` with a callback as its last argument; resolves to what it is given.
      runAsync: (script, ...args) => call('POST', '/execute/async', { script, args }),
      goto: (address) => call('POST', '/url', { url: address }),
      actions: (actions) => call('POST', '/actions', { actions }),
      element: (css) => call('POST', '/element', { using: 'css selector', value: css }),
      click: (element) => call('POST', `/element/${Object.values(element)[0]}/click`, {}),
      screenshot: async () => Buffer.from(await call('GET', '/screenshot'), 'base64'),
      close: () => call('DELETE', ''),
    };
    try {
      // The window's size such that the view inside it (below the browser's bar) is
      // `width` x `height`.
      let rect = { width, height };
      for (let tries = 0; tries < 3; tries++) {
        await call('POST', '/window/rect', rect);
        const [w, h] = await tab.run('return [innerWidth, innerHeight]');
        if (w === width && h === height) break;
        rect = { width: rect.width + width - w, height: rect.height + height - h };
      }
      await tab.goto(url);
    } catch (error) {
      await tab.close().catch(() => {});
      throw error;
    }
    return tab;
  }

  async function close() {
    for (const pending of drivers.values()) {
      const driver = await pending.catch(() => null);
      driver?.process.kill('SIGTERM');
    }
    display.process.kill('SIGTERM');
  }

  return { open, close };
}

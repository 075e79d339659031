// Headless Chromium for the page's tests and benchmarks: Debian's chromium (HATCH_CHROMIUM
// names another), driven through puppeteer-core over a pipe, on a fresh profile that is
// removed when the browser is closed or this process exits. The browser ends with this
// process however it ends: it is killed on exit, SIGINT, SIGTERM and SIGHUP, and a
// browser whose pipe closes (its parent died, even by SIGKILL) quits by itself.
//
// With `ratio`, the browser runs as on a display of that device pixel ratio (as a HiDPI
// monitor does, not by emulation) and its tabs take the window's size, `window` CSS
// pixels [width, height].

import puppeteer from 'puppeteer-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const profiles = new Set();
const running = new Set();

// Kills every browser still running, waits for them to be gone, removes their profiles.
async function killAll() {
  await Promise.all([...running].map((browser) => new Promise((gone) => {
    const child = browser.process();
    if (!child || child.exitCode !== null || child.signalCode !== null) return gone();
    child.once('exit', gone);
    child.kill('SIGKILL');
  })));
  for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
}

process.on('exit', () => {
  for (const browser of running) browser.process()?.kill('SIGKILL');
});
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.on(signal, () => {
    setTimeout(() => process.exit(128 + number), 3000).unref();
    killAll().finally(() => process.exit(128 + number));
  });
}

export async function launchBrowser({ ratio = null, window = [1000, 700] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'hatch-chromium-'));
  profiles.add(profile);
  const args = [
    '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox'); // root has none
  if (ratio) args.push(`--force-device-scale-factor=${ratio}`, `--window-size=${window}`);
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: process.env.HATCH_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      userDataDir: profile,
      defaultViewport: ratio ? null : undefined,
      pipe: true,
      handleSIGINT: false, // the handlers above
      handleSIGTERM: false,
      handleSIGHUP: false,
      args,
    });
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    profiles.delete(profile);
    throw error;
  }
  running.add(browser);
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      rmSync(profile, { recursive: true, force: true, maxRetries: 3 });
      profiles.delete(profile);
      running.delete(browser);
    }
  };
  return browser;
}

// The browsers of the page's tests and benchmarks, each on a fresh profile that is removed
// when the browser is closed or this process exits, and none reaching any address but
// this machine's own:
//   launchBrowser   headless Chromium (Debian's chromium; HATCH_CHROMIUM names another),
//                   through puppeteer-core over a pipe (CDP);
//   launchFirefox   headless Firefox ESR (Debian's firefox-esr; HATCH_FIREFOX names
//                   another), through puppeteer-core over WebDriver BiDi.
// WebKitGTK, through W3C WebDriver, is in webkit.mjs.
//
// A browser ends with this process however it ends: it is killed on exit, SIGINT, SIGTERM
// and SIGHUP; a Chromium whose pipe closes (its parent died, even by SIGKILL) quits by
// itself, a Firefox does not.
//
// With `ratio`, Chromium runs as on a display of that device pixel ratio (as a HiDPI
// monitor does, not by emulation) and its tabs take the window's size, `window` CSS
// pixels [width, height].

import puppeteer from 'puppeteer-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const profiles = new Set();
const running = new Set(); // child processes

// Kills every browser still running, waits for them to be gone, removes their profiles.
async function killAll() {
  await Promise.all([...running].map((child) => new Promise((gone) => {
    if (child.exitCode !== null || child.signalCode !== null) return gone();
    child.once('exit', gone);
    child.kill('SIGKILL');
  })));
  for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
}

process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.on(signal, () => {
    setTimeout(() => process.exit(128 + number), 3000).unref();
    killAll().finally(() => process.exit(128 + number));
  });
}

// A fresh profile folder, removed when this process exits if not before (`dropProfile`).
export function newProfile(name) {
  const profile = mkdtempSync(join(tmpdir(), `hatch-${name}-`));
  profiles.add(profile);
  return profile;
}

export function dropProfile(profile) {
  rmSync(profile, { recursive: true, force: true, maxRetries: 3 });
  profiles.delete(profile);
}

// Kills `child` (a browser or its driver) when this process ends, until it exits.
export function endWithThisProcess(child) {
  running.add(child);
  child.once('exit', () => running.delete(child));
}

// Launches with puppeteer `options` on `profile`; the browser's close also removes it.
async function launchOn(profile, options) {
  let browser;
  try {
    browser = await puppeteer.launch({
      ...options,
      headless: true,
      userDataDir: profile,
      handleSIGINT: false, // the handlers above
      handleSIGTERM: false,
      handleSIGHUP: false,
    });
  } catch (error) {
    dropProfile(profile);
    throw error;
  }
  const child = browser.process();
  if (child) endWithThisProcess(child);
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      dropProfile(profile);
    }
  };
  return browser;
}

export async function launchBrowser({ ratio = null, window = [1000, 700] } = {}) {
  const args = [
    '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox'); // root has none
  if (ratio) args.push(`--force-device-scale-factor=${ratio}`, `--window-size=${window}`);
  return launchOn(newProfile('chromium'), {
    executablePath: process.env.HATCH_CHROMIUM || '/usr/bin/chromium',
    defaultViewport: ratio ? null : undefined,
    pipe: true,
    args,
  });
}

// Firefox's own network services off, and every address but this machine's own sent to a
// proxy that is not there (port 9 of the loopback address, where nothing listens).
const FirefoxPrefs = {
  'network.proxy.type': 1,
  'network.proxy.http': '127.0.0.1',
  'network.proxy.http_port': 9,
  'network.proxy.ssl': '127.0.0.1',
  'network.proxy.ssl_port': 9,
  'network.proxy.no_proxies_on': 'localhost, 127.0.0.1',
  'network.proxy.allow_hijacking_localhost': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'app.update.disabledForTesting': true,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.enabled': false,
  'browser.region.network.url': '',
};

export function launchFirefox() {
  return launchOn(newProfile('firefox'), {
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: process.env.HATCH_FIREFOX || '/usr/bin/firefox-esr',
    extraPrefsFirefox: FirefoxPrefs,
  });
}

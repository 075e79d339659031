// Loaded before the page's own scripts in the browser tests' copy of the page: notes what
// reaches the page's console (errors and warnings, uncaught errors and rejections) in
// window.fontdemoProbe.problems, and counts in window.fontdemoProbe.ran every timer, frame,
// idle and message callback that runs, to show that nothing runs while the page waits.
(() => {
  'use strict';
  const probe = { problems: [], ran: 0 };
  window.fontdemoProbe = probe;
  const text = (what) => (what && (what.stack || what.message)) || String(what);
  for (const level of ['error', 'warn']) {
    const original = console[level];
    console[level] = function (...args) {
      probe.problems.push(`console.${level}: ${args.map(text).join(' ')}`);
      return original.apply(this, args);
    };
  }
  addEventListener('error', (e) => probe.problems.push(`uncaught: ${text(e.error || e.message)}`));
  addEventListener('unhandledrejection', (e) => probe.problems.push(`unhandled rejection: ${text(e.reason)}`));
  // The callback that a scheduling function is given, counted when it runs.
  const counted = (owner, name) => {
    const original = owner[name];
    if (!original) return;
    owner[name] = function (callback, ...rest) {
      const run = typeof callback === 'function' ? function (...args) {
        probe.ran++;
        return callback.apply(this, args);
      } : callback;
      return original.call(this, run, ...rest);
    };
  };
  for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame', 'requestIdleCallback']) {
    counted(window, name);
  }
  // Messages: each one delivered was posted; a post counts.
  for (const [owner, name] of [[MessagePort.prototype, 'postMessage'], [window, 'postMessage']]) {
    const original = owner[name];
    owner[name] = function (...args) {
      probe.ran++;
      return original.apply(this, args);
    };
  }
})();

// The page around the demo program: the console's text screen, the canvas that graphics
// mode shows, the keyboard and taps, and the end of a run with its exit code and a way to
// run it again. The program itself is the WebAssembly module that createFontDemo (same
// file) instantiates; its console and display call the `page` object below.
//
// What the page shows, top to bottom: the console line (the command that started the
// run), the text screen (80 x 25, what the program wrote), "exit code N" and the controls
// to run again. In graphics mode only the canvas shows, alone on black, at the largest
// whole number of device pixels per screen pixel that fits, at a whole device pixel; on a
// high-density screen where that would leave much of the window empty (a phone held
// upright), at the largest scale that fits, still sharp (the display places it:
// platform/display/web.cpp).
//
// window.fontdemo tells tests and tools how the run stands: phase ('text' until graphics
// mode, 'graphics', 'waiting' once the picture is painted and the key wait begins,
// 'ended'), exitCode, state (the generator state of the picture), drawnAt (when the
// picture was painted, in ms since navigation start), runs, and cut: in a window smaller
// than the screen in device pixels, the words the other displays note for it ("600 x 400 is
// smaller than 640 x 480: the picture at 1x, centred, cut 20 left, ..."), else null.
(() => {
  'use strict';

  const Width = 640;
  const Height = 480;
  const Columns = 80;
  const Rows = 25;
  const Command = '$ fontdemo';
  const TapKey = 13; // a tap or click is taken for Enter
  // Keys that do not count alone: modifiers and locks.
  const Modifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super',
    'Hyper', 'Fn', 'FnLock', 'Symbol', 'SymbolLock', 'CapsLock', 'NumLock', 'ScrollLock']);
  // PC scan codes, handed out after a 0, of the keys without a character.
  const ScanCodes = {
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
    F11: 133, F12: 134, Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77,
    End: 79, ArrowDown: 80, PageDown: 81, Insert: 82, Delete: 83,
  };
  const ControlKeys = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

  const byId = (id) => document.getElementById(id);
  const screenView = byId('screen');
  const commandLine = byId('command');
  const textScreen = byId('text');
  const ending = byId('end');
  const exitLine = byId('exit');
  const again = byId('again');
  const share = byId('share');
  const canvas = byId('picture');
  const context = canvas.getContext('2d', { alpha: false });

  const status = { phase: 'text', exitCode: null, state: null, drawnAt: null, runs: 0,
    cut: null };
  window.fontdemo = status;

  // ---- The text screen: 80 columns, CR and LF, wrapping at the right edge, scrolling
  // at the bottom.
  let lines = [''];
  let column = 0;

  function newLine() {
    lines.push('');
    if (lines.length > Rows) lines.shift();
    column = 0;
  }

  function putChar(ch) {
    const row = lines.length - 1;
    const line = lines[row].padEnd(column);
    lines[row] = line.slice(0, column) + ch + line.slice(column + 1);
    if (++column === Columns) newLine();
  }

  // The first run's text screen as the markup shows it before the program runs: what the
  // program writes before its first pause (the banner), put there by the build. It stays
  // on view while the program's output is the same text, and goes at the first difference
  // (the screen then shows what the program wrote). The time since the markup was written
  // counts as part of the pause that follows it (`shownEarly`).
  let shownFirst = textScreen.textContent || null;
  const shownFirstAt = window.fontdemoText ?? performance.now();
  let early = 0; // ms by which the program's last output was on view before it wrote it

  function write(bytes) {
    for (const b of bytes) {
      if (b === 13) column = 0;
      else if (b === 10) newLine();
      else if (b === 8) column = Math.max(0, column - 1);
      else if (b >= 32) putChar(String.fromCharCode(b)); // one byte, one character
    }
    const text = lines.join('\n');
    early = 0;
    if (shownFirst !== null && shownFirst.startsWith(text)) {
      if (text === shownFirst) {
        early = performance.now() - shownFirstAt;
        shownFirst = null;
      }
      return; // on view already
    }
    shownFirst = null;
    textScreen.textContent = text;
  }

  function clearText() {
    lines = [''];
    column = 0;
    if (shownFirst === null) textScreen.textContent = '';
  }

  // Drops the markup's text if the program has not written it (it never ran).
  function dropShownFirst() {
    if (shownFirst === null) return;
    shownFirst = null;
    textScreen.textContent = lines.join('\n');
  }

  // ---- Graphics. The canvas covers the window and has one pixel per device pixel; the
  // program's display places the screen on it and hands over the pixels to put, so the
  // browser shows the canvas as it is and never resamples the picture, at any device pixel
  // ratio. A window whose CSS size times the ratio is not whole (a browser zoom, an
  // emulated phone) ends in part of a device pixel: the canvas takes the nearest whole
  // size, and the picture is placed in the whole device pixels only.
  let viewWidth = innerWidth; // the window's size in CSS pixels as laid out
  let viewHeight = innerHeight;
  const picture = document.createElement('canvas'); // the 640 x 480 screen, for whole scales
  picture.width = Width;
  picture.height = Height;
  const pictureContext = picture.getContext('2d', { alpha: false });
  let blank = true; // the canvas is all black
  let placeAgain = null; // the display's placement, while graphics mode is on
  let placedOn = [0, 0]; // the whole device pixels of the view that `view` gave last
  // ?scale=whole: whole-number scales only, whatever the screen.
  const wholeOnly = new URLSearchParams(location.search).get('scale') === 'whole';

  // Sizes the canvas to the window; returns the whole device pixels [width, height] (a
  // float's error below a hundredth forgiven) and whether the picture may fill the
  // limiting side: on a high-density screen (ratio 2 or more, where one device pixel is
  // too small to see), unless ?scale=whole.
  function view() {
    const ratio = devicePixelRatio;
    const width = Math.round(viewWidth * ratio);
    const height = Math.round(viewHeight * ratio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width; // which clears it
      canvas.height = height;
      blank = true;
    }
    placedOn = [Math.floor(viewWidth * ratio + 0.01), Math.floor(viewHeight * ratio + 0.01)];
    return [...placedOn, !wholeOnly && ratio >= 2 ? 1 : 0];
  }

  // Sizes the canvases and has the browser make their pixels (it makes them at their first
  // drawing): a black pixel on black.
  function prepare() {
    view();
    context.fillRect(0, 0, 1, 1);
    pictureContext.fillRect(0, 0, 1, 1);
  }

  function clear() {
    if (!blank) context.fillRect(0, 0, canvas.width, canvas.height);
    blank = true;
  }

  // How a view of `width` x `height` device pixels smaller than the screen cuts the picture
  // that is placed at (left, top) at 1x, in the other displays' words (screen::CutNote),
  // or null when the whole screen fits.
  function cutNote(width, height, left, top) {
    if (width >= Width && height >= Height) return null;
    const cut = [];
    const side = (pixels, where) => { if (pixels > 0) cut.push(`${pixels} ${where}`); };
    if (width < Width) {
      side(-left, 'left');
      side(Width + left - width, 'right');
    }
    if (height < Height) {
      side(-top, 'top');
      side(Height + top - height, 'bottom');
    }
    return `${width} x ${height} is smaller than ${Width} x ${Height}: ` +
      `the picture at 1x, centred, cut ${cut.join(', ')}`;
  }

  // Puts `width` x `height` RGBA `pixels` at (left, top) of the canvas, each `scale` x
  // `scale` device pixels, black around them, placed on the view that `view` gave last.
  function put(pixels, width, height, left, top, scale) {
    clear();
    const image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset,
      pixels.length), width, height);
    if (scale === 1) {
      context.putImageData(image, left, top);
    } else {
      pictureContext.putImageData(image, 0, 0);
      context.imageSmoothingEnabled = false; // copies of each pixel
      context.drawImage(picture, left, top, width * scale, height * scale);
    }
    blank = false;
    status.cut = cutNote(...placedOn, left, top);
  }

  const showing = () => status.phase === 'graphics' || status.phase === 'waiting';

  // The window's size in device pixels: its CSS size as laid out times the ratio.
  new ResizeObserver(([entry]) => {
    const { width, height } = entry.contentRect;
    if (width === viewWidth && height === viewHeight) return; // as placed (a first report)
    viewWidth = width;
    viewHeight = height;
    if (showing() && placeAgain) placeAgain();
  }).observe(screenView);
  // A change of the device pixel ratio alone (zoom, another monitor) also moves pixels.
  (function watchRatio() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
      ({ width: viewWidth, height: viewHeight } = screenView.getBoundingClientRect());
      if (showing() && placeAgain) placeAgain();
      watchRatio();
    }, { once: true });
  })();

  function showGraphics(on) {
    document.body.classList.toggle('graphics', on);
  }

  // Back to text mode: the canvas hidden and made black for the next run.
  function leaveGraphics() {
    placeAgain = null;
    showGraphics(false);
    clear();
  }

  // Resolves after the browser has painted the frame with what was drawn before the call.
  function painted() {
    return new Promise((resolve) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    }));
  }

  // ---- The keyboard buffer: a byte per key, 0 and a scan code for keys without a
  // character. Ctrl-Break is a flag beside it.
  let keys = [];
  let breakPending = false;
  let waiter = null;

  const running = () => status.phase !== 'ended';

  function wake() {
    if (waiter) {
      const resolve = waiter;
      waiter = null;
      resolve();
    }
  }

  function keyBytes(e) {
    if (e.key.length === 1 && e.key.charCodeAt(0) < 128) {
      const c = e.key.charCodeAt(0);
      if (e.ctrlKey && /[a-z]/i.test(e.key)) return [c & 0x1f]; // Ctrl-A .. Ctrl-Z
      return [c];
    }
    if (e.key in ControlKeys) return [ControlKeys[e.key]];
    return [0, ScanCodes[e.key] || 0];
  }

  addEventListener('keydown', (e) => {
    if (!running()) return;
    if (Modifiers.has(e.key)) return;
    if (e.ctrlKey && (e.code === 'Pause' || e.key === 'Pause' || e.key === 'Cancel')) {
      breakPending = true; // Ctrl-Break
      e.preventDefault();
    } else {
      keys.push(...keyBytes(e));
      // Browser shortcuts still work; other keys do nothing but end the demo.
      if (!(e.ctrlKey || e.altKey || e.metaKey || /^F\d+$/.test(e.key))) e.preventDefault();
    }
    wake();
  });

  addEventListener('pointerdown', (e) => {
    if (!running()) return;
    keys.push(TapKey);
    e.preventDefault();
    wake();
  });

  // ---- What the program's console and display call.
  const page = {
    write,
    exit: finish,
    shownEarly() {
      const ms = early;
      early = 0;
      return ms;
    },
    openGraphics(again) {
      placeAgain = again;
      clear(); // graphics mode starts all black
      showGraphics(true);
      status.phase = 'graphics';
      return 1;
    },
    view,
    put,
    async awaitPaint() {
      await painted();
      if (status.drawnAt === null) status.drawnAt = performance.now();
      status.phase = 'waiting';
    },
    closeGraphics() {
      leaveGraphics();
      clearText(); // the switch back to text mode clears the text screen
    },
    takeKey() {
      return keys.length ? keys.shift() : -1;
    },
    keyOrBreak() {
      if (keys.length || breakPending) return Promise.resolve();
      return new Promise((resolve) => { waiter = resolve; });
    },
    takeBreak() {
      if (!breakPending) return 0;
      breakPending = false;
      keys = [];
      return 1;
    },
    fixedState() {
      return fixedState;
    },
    noteState(state) {
      status.state = state;
    },
  };

  // ?state=N: 0 to 4294967295, decimal or 0x-prefixed hexadecimal; anything else is
  // ignored and the clock seeds the generator.
  const fixedState = (() => {
    const text = new URLSearchParams(location.search).get('state');
    const match = /^(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$/.exec(text || '');
    if (!match) return -1;
    const value = match[1] ? parseInt(match[1], 16) : Number(match[2]);
    return value <= 0xffffffff ? value : -1;
  })();

  // ---- A run: the console line, the program, then its exit code and the controls.
  let compiled = null; // the compiled program, fetched once for every run

  // The compilation that index.html started, or, when that failed (a server that does not
  // call it application/wasm), one from the whole file.
  function compile() {
    const early = window.fontdemoWasm || Promise.resolve(null);
    window.fontdemoWasm = null; // a second try fetches afresh
    return early.then((module) => module || fetch('fontdemo.wasm')
      .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`fontdemo.wasm: ${r.status}`))))
      .then((bytes) => WebAssembly.compile(bytes)));
  }

  // Ends the run: back to text mode with the exit code (`code`), or with what stopped the
  // program from running (`trouble`).
  function finish(code, trouble = null) {
    if (!running()) return;
    leaveGraphics();
    dropShownFirst();
    status.phase = 'ended';
    status.exitCode = code;
    exitLine.textContent = trouble ? `The demo could not run: ${trouble}` : `exit code ${code}`;
    share.hidden = status.state === null;
    share.href = `?state=${status.state}`;
    ending.hidden = false;
    again.focus();
  }

  function run() {
    status.runs++;
    status.phase = 'text';
    status.exitCode = null;
    status.state = null;
    status.drawnAt = null;
    status.cut = null;
    keys = [];
    breakPending = false;
    ending.hidden = true;
    commandLine.textContent = Command;
    clearText();
    window.focus();
    // The canvas is made ready while the program loads and pauses, not when it draws.
    setTimeout(prepare);
    createFontDemo({
      page,
      instantiateWasm(imports, receive) {
        compiled = compiled || compile();
        compiled.then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)))
          .catch((error) => fail(error));
        return {};
      },
      onAbort: (what) => fail(what),
    }).catch(fail);
  }

  function fail(error) {
    if (!running()) return;
    compiled = null; // fetch it afresh on the next try
    finish(null, String(error));
  }

  again.addEventListener('click', run);

  run();
})();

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
// upright), at the largest scale that fits, still sharp (see `fit`).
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
  const view = byId('screen');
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

  function write(bytes) {
    for (const b of bytes) {
      if (b === 13) column = 0;
      else if (b === 10) newLine();
      else if (b === 8) column = Math.max(0, column - 1);
      else if (b >= 32) putChar(String.fromCharCode(b)); // one byte, one character
    }
    textScreen.textContent = lines.join('\n');
  }

  function clearText() {
    lines = [''];
    column = 0;
    textScreen.textContent = '';
  }

  // ---- Graphics. The canvas covers the window and has one pixel per device pixel; the
  // page draws the screen on it itself, black around it, so the browser shows the canvas
  // as it is and never resamples the picture, at any device pixel ratio. A window whose
  // CSS size times the ratio is not whole (a browser zoom, an emulated phone) ends in part
  // of a device pixel: the canvas takes the nearest whole size, and the picture is placed
  // in the whole device pixels only.
  let viewWidth = innerWidth; // the window's size in CSS pixels as laid out
  let viewHeight = innerHeight;
  const picture = document.createElement('canvas'); // the 640 x 480 screen as it was shown
  picture.width = Width;
  picture.height = Height;
  const pictureContext = picture.getContext('2d', { alpha: false });
  let screenPixels = new Uint32Array(Width * Height); // the same screen, one word a pixel
  // ?scale=whole: whole-number scales only, whatever the screen.
  const wholeOnly = new URLSearchParams(location.search).get('scale') === 'whole';

  // Where the screen goes on a view of `width` x `height` device pixels at `ratio` device
  // pixels per CSS pixel: { whole, left, top, width, height }, in device pixels (`whole`:
  // a whole-number scale). Normally the
  // largest whole-number scale that fits; a view smaller than the screen either way shows
  // it at 1x, centred, cut equally on both sides (the odd pixel on the right or below), as
  // every other display does (screen::Fit).
  // On a high-density screen (ratio 2 or more, where one device pixel is too small to
  // see) where that scale leaves more than a quarter of the limiting side empty, the
  // picture fills the limiting side instead. Centred at a whole device pixel, the smaller
  // half of an odd spare pixel on the left or top.
  function fit(width, height, ratio) {
    const whole = Math.max(1, Math.min(Math.floor(width / Width), Math.floor(height / Height)));
    const widthLimits = width * Height <= height * Width;
    const side = widthLimits ? width : height;
    const used = (widthLimits ? Width : Height) * whole;
    const fill = !wholeOnly && ratio >= 2 && width >= Width && height >= Height &&
      side - used > side / 4;
    let w = Width * whole;
    let h = Height * whole;
    if (fill) {
      w = widthLimits ? width : Math.floor((height * Width) / Height);
      h = widthLimits ? Math.floor((width * Height) / Width) : height;
    }
    return { whole: !fill, left: Math.trunc((width - w) / 2), top: Math.trunc((height - h) / 2),
      width: w, height: h };
  }

  // What `fit` does to a view smaller than the screen, in the words of the other displays'
  // note (screen::CutNote), or null when the whole screen fits.
  function cutNote(width, height) {
    if (width >= Width && height >= Height) return null;
    const at = fit(width, height, 1);
    const cut = [];
    const side = (pixels, where) => { if (pixels > 0) cut.push(`${pixels} ${where}`); };
    if (width < Width) {
      side(-at.left, 'left');
      side(Width + at.left - width, 'right');
    }
    if (height < Height) {
      side(-at.top, 'top');
      side(Height + at.top - height, 'bottom');
    }
    return `${width} x ${height} is smaller than ${Width} x ${Height}: ` +
      `the picture at 1x, centred, cut ${cut.join(', ')}`;
  }

  // The screen scaled to `w` x `h` device pixels, sharp: screen pixel (x, y) becomes the
  // block of device columns u with floor(u * 640 / w) = x and rows v with
  // floor(v * 480 / h) = y, so every block is floor or ceil of the scale wide and high,
  // the larger ones spread evenly, each one colour (never blended).
  function scaled(w, h) {
    const out = new Uint32Array(w * h);
    const columns = new Uint32Array(w);
    for (let u = 0; u < w; u++) columns[u] = Math.floor((u * Width) / w);
    let last = -1;
    for (let v = 0; v < h; v++) {
      const row = v * w;
      const y = Math.floor((v * Height) / h);
      if (y === last) {
        out.copyWithin(row, row - w, row); // the row above, the same screen row
        continue;
      }
      last = y;
      const from = y * Width;
      for (let u = 0; u < w; u++) out[row + u] = screenPixels[from + columns[u]];
    }
    return new ImageData(new Uint8ClampedArray(out.buffer), w, h);
  }

  function place() {
    const ratio = devicePixelRatio;
    const deviceWidth = Math.round(viewWidth * ratio);
    const deviceHeight = Math.round(viewHeight * ratio);
    if (canvas.width !== deviceWidth || canvas.height !== deviceHeight) {
      canvas.width = deviceWidth;
      canvas.height = deviceHeight;
    }
    context.fillRect(0, 0, deviceWidth, deviceHeight);
    // The whole device pixels (a float's error below a hundredth forgiven).
    const wholeWidth = Math.floor(viewWidth * ratio + 0.01);
    const wholeHeight = Math.floor(viewHeight * ratio + 0.01);
    const at = fit(wholeWidth, wholeHeight, ratio);
    status.cut = cutNote(wholeWidth, wholeHeight);
    if (at.whole) {
      context.imageSmoothingEnabled = false; // copies of each pixel
      context.drawImage(picture, at.left, at.top, at.width, at.height);
    } else {
      context.putImageData(scaled(at.width, at.height), at.left, at.top);
    }
  }

  // The window's size in device pixels: its CSS size as laid out times the ratio.
  new ResizeObserver(([entry]) => {
    viewWidth = entry.contentRect.width;
    viewHeight = entry.contentRect.height;
    if (status.phase !== 'text') place();
  }).observe(view);
  // A change of the device pixel ratio alone (zoom, another monitor) also moves pixels.
  (function watchRatio() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
      ({ width: viewWidth, height: viewHeight } = view.getBoundingClientRect());
      if (status.phase !== 'text') place();
      watchRatio();
    }, { once: true });
  })();

  function showGraphics(on) {
    document.body.classList.toggle('graphics', on);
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
    openGraphics() {
      pictureContext.fillRect(0, 0, Width, Height); // graphics mode starts all black
      screenPixels.fill(0xff000000);
      place();
      showGraphics(true);
      status.phase = 'graphics';
      return 1;
    },
    async show(rgba) {
      const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
      pictureContext.putImageData(new ImageData(pixels, Width, Height), 0, 0);
      screenPixels = new Uint32Array(pixels.slice().buffer);
      place();
      await painted();
      if (status.drawnAt === null) status.drawnAt = performance.now();
      status.phase = 'waiting';
    },
    closeGraphics() {
      showGraphics(false);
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
    showGraphics(false);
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
    (window.requestIdleCallback || setTimeout)(place);
    createFontDemo({
      page,
      instantiateWasm(imports, receive) {
        compiled = compiled || compile();
        compiled.then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)))
          .catch((error) => fail(error));
        return {};
      },
      onExit: finish,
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

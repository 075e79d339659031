// The type tester's page side: the options, the picture, the downloads and the link. The
// drawing is the WebAssembly module that createHatchTester (same file) instantiates: the
// font library with hatchtext's picture layout and its PNG and SVG encoders
// (tools/tester.cpp), so the picture is the one the font library draws and the files are
// hatchtext's for the same options. Beside it the same text in the font file, hatch.woff2,
// through @font-face.
//
// The address reproduces a picture: ?text=...&color=N&background=N|none&scale=K
// &spacing=S&state=N (the options hatchtext takes; margin=M too). The link below the
// picture is the address of what it shows.
//
// window.hatchTester tells tests how the page stands: ready (the module is running),
// renders (pictures made so far), error (why the last one was not made, or '').
(() => {
  'use strict';

  const ColourNames = ['black', 'blue', 'green', 'cyan', 'red', 'magenta', 'brown',
    'light grey', 'dark grey', 'light blue', 'light green', 'light cyan', 'light red',
    'light magenta', 'yellow', 'white'];
  const Transparent = 16; // the background index of no colour, as hatchtext's 'none'
  const LinePitch = 45; // pixels from one line to the next: the font file's em
  const Defaults = { text: 'Hello, World!', color: '15', background: '0', scale: '1',
    spacing: '0', margin: '2', state: '0' };

  const byId = (id) => document.getElementById(id);
  const fields = ['text', 'color', 'background', 'scale', 'spacing', 'state'];
  const field = Object.fromEntries(fields.map((id) => [id, byId(id)]));
  const picture = byId('picture');
  const face = byId('face');
  const errorLine = byId('error');
  const links = { png: byId('png'), svg: byId('svg'), link: byId('link') };
  const status = { ready: false, renders: 0, error: '' };
  window.hatchTester = status;
  let margin = Defaults.margin; // not on the form: the link keeps what it was given
  let tester = null; // the running module
  let urls = [];

  for (const [i, name] of ColourNames.entries()) {
    field.color.add(new Option(`${i} ${name}`, String(i)));
    field.background.add(new Option(`${i} ${name}`, String(i)));
  }
  field.background.add(new Option('none', 'none'));

  // A whole number of `text` (decimal, or 0x-prefixed hexadecimal where `hex`) from low to
  // high, or null.
  function whole(text, low, high, hex = false) {
    const match = (hex ? /^(?:0[xX]([0-9a-fA-F]+)|(-?[0-9]+))$/ : /^(-?[0-9]+)$/).exec(text.trim());
    if (!match) return null;
    const value = hex && match[1] ? parseInt(match[1], 16) : Number(match[hex ? 2 : 1]);
    return value >= low && value <= high ? value : null;
  }

  // The options as hatchtext takes them, or a reason why they are not.
  function options() {
    const o = {
      text: field.text.value,
      color: whole(field.color.value, 0, 15),
      background: field.background.value === 'none' ? Transparent : whole(field.background.value, 0, 15),
      scale: whole(field.scale.value, 1, 64),
      spacing: whole(field.spacing.value, -32768, 32767),
      margin: whole(margin, 0, 10000),
      state: whole(field.state.value, 0, 0xffffffff, true),
    };
    for (const [name, range] of [['scale', '1 to 64'], ['spacing', '-32768 to 32767'],
      ['state', '0 to 4294967295, or 0x and hexadecimal digits'], ['margin', '0 to 10000']]) {
      if (o[name] === null) return `The ${name} must be ${range}.`;
    }
    return o;
  }

  // The file that hatchtext writes for `o`, as bytes, or a reason why there is none.
  function render(o, svg) {
    const bytes = new TextEncoder().encode(o.text);
    const at = tester._malloc(bytes.length + 1);
    tester.HEAPU8.set(bytes, at);
    tester.HEAPU8[at + bytes.length] = 0;
    const length = tester._HatchRender(at, o.color, o.background, o.spacing, o.margin,
      o.state, o.scale, svg ? 1 : 0);
    tester._free(at);
    const out = tester._HatchOutput();
    if (length < 0) {
      const end = tester.HEAPU8.indexOf(0, out);
      return new TextDecoder().decode(tester.HEAPU8.subarray(out, end));
    }
    return tester.HEAPU8.slice(out, out + length);
  }

  function colour(index) {
    return `#${(tester._HatchColour(index) >>> 0).toString(16).padStart(6, '0')}`;
  }

  // The address that reproduces the picture of `o`.
  function address(o) {
    const query = new URLSearchParams({
      text: o.text, color: String(o.color),
      background: o.background === Transparent ? 'none' : String(o.background),
      scale: String(o.scale), spacing: String(o.spacing), state: String(o.state),
    });
    if (o.margin !== Number(Defaults.margin)) query.set('margin', String(o.margin));
    return `${location.pathname}?${query}`;
  }

  function update() {
    if (!tester) return;
    const o = options();
    let png = typeof o === 'string' ? o : render(o, false);
    const svg = typeof png === 'string' ? png : render(o, true);
    if (typeof svg === 'string') png = svg;
    status.error = typeof png === 'string' ? png : '';
    errorLine.textContent = status.error;
    // While an error shows, no download or link gives the last good picture.
    for (const a of Object.values(links)) a.hidden = Boolean(status.error);
    if (status.error) {
      for (const a of Object.values(links)) a.removeAttribute('href');
      return;
    }
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [URL.createObjectURL(new Blob([png], { type: 'image/png' })),
      URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }))];
    // One picture pixel on a whole number of device pixels where the ratio is whole.
    picture.onload = () => {
      picture.style.width = `${picture.naturalWidth}px`;
      picture.style.height = `${picture.naturalHeight}px`;
    };
    [picture.src, links.png.href] = [urls[0], urls[0]];
    links.svg.href = urls[1];
    links.link.href = address(o);
    face.textContent = o.text;
    Object.assign(face.style, {
      fontSize: `${LinePitch * o.scale}px`,
      letterSpacing: `${o.spacing * o.scale}px`,
      padding: `${o.margin * o.scale}px`,
      color: colour(o.color),
      background: o.background === Transparent ? 'transparent' : colour(o.background),
    });
    status.renders++;
  }

  // The options of the page's address, over the defaults.
  const given = new URLSearchParams(location.search);
  for (const id of fields) field[id].value = given.get(id) ?? Defaults[id];
  margin = given.get('margin') ?? Defaults.margin;
  for (const id of fields) field[id].addEventListener('input', update);
  byId('options').addEventListener('submit', (event) => event.preventDefault());
  byId('now').addEventListener('click', () => {
    if (!tester) return;
    field.state.value = String(tester._HatchTimeState() >>> 0);
    update();
  });

  const early = window.testerWasm || Promise.resolve(null);
  createHatchTester({
    instantiateWasm(imports, receive) {
      early.then((module) => module || fetch('tester.wasm')
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`tester.wasm: ${r.status}`))))
        .then((bytes) => WebAssembly.compile(bytes)))
        .then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)))
        .catch((error) => { errorLine.textContent = String(error); });
      return {};
    },
  }).then((module) => {
    tester = module;
    // The runtime's clock asks the page whether its address fixes a state: here it never does.
    tester.page = { fixedState: () => -1 };
    status.ready = true;
    update();
  });
})();

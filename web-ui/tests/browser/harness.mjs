// Shared set-up of the browser suite: Debian's Chromium through playwright-core,
// and the server the page runs against: `corvane-demo-serve` when the build has it
// (CORVANE_DEMO_SERVE names it), else the fixture server with a scripted stream
// that plays the start of the demo's HF session.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { after, before } from 'node:test';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { BUILD_ID, start_fixture_server } from './fixture-server.mjs';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  chromium = null;
}
export const HAVE_PLAYWRIGHT = chromium != null;

// A hand run (npm run test:browser) finds the demo in the default build folder.
const REPO = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const DEMO_SERVE = process.env.CORVANE_DEMO_SERVE || join(REPO, 'build', 'host', 'corvane-demo-serve');
export const HAVE_DEMO = existsSync(DEMO_SERVE);

export const SHOTS = process.env.CORVANE_SHOTS_DIR || join(tmpdir(), 'corvane-web-ui-shots');

// One server and one browser per test file, started before its first case and
// closed after its last; `suite.skip` says why nothing runs without playwright-core.
// The browser starts first: the demo's script clock starts with its server, and a
// slow browser start on a loaded machine would eat its first seconds.
// The shared demo runs through every earlier case of the file, so a case that
// follows the script's clock asks `suite.fresh()` for a server of its own, started
// just before it loads the page (without the demo it gets the fixture server,
// whose stand-in stream starts with each page).
export function browser_suite() {
  const own = [];
  const suite = {
    skip: HAVE_PLAYWRIGHT ? false : 'playwright-core is not installed (npm ci in web-ui/)',
    server: null,
    chrome: null,
    fresh: async () => {
      if (!suite.server.demo) return { ...suite.server, close: async () => {} };
      const server = await start_server();
      own.push(server);
      return server;
    },
  };
  before(async () => {
    if (suite.skip) return;
    mkdirSync(SHOTS, { recursive: true });
    suite.chrome = await launch();
    suite.server = await start_server();
  });
  after(async () => {
    await suite.chrome?.close();
    await Promise.all(own.map((s) => s.close()));
    await suite.server?.close();
  });
  return suite;
}

function chromium_path() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const p of ['/usr/bin/chromium', '/usr/bin/chromium-browser']) if (existsSync(p)) return p;
  return 'chromium';
}

// playwright-core gives every launch a fresh temporary profile of its own.
export async function launch() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: chromium_path(), args, timeout: 30000 });
  return { browser, close: () => browser.close() };
}

// The demo server prints its address as the first line of its output and runs
// until its standard input closes; `args` picks its mode and pace.
export async function start_demo_serve(bin, args = []) {
  const child = spawn(bin, args, { stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('corvane-demo-serve printed no address within 10 s')), 10000);
    lines.once('line', (l) => {
      clearTimeout(timer);
      resolve(l.trim());
    });
    child.once('exit', (code) => reject(new Error(`corvane-demo-serve exited with ${code}`)));
  });
  lines.on('line', () => {});
  return {
    url,
    demo: true,
    close: () =>
      new Promise((r) => {
        if (child.exitCode != null || child.signalCode != null) {
          r();
          return;
        }
        child.once('exit', r);
        child.stdin.end();
        setTimeout(() => child.kill('SIGKILL'), 3000).unref();
      }),
  };
}

export async function start_server() {
  if (HAVE_DEMO) return start_demo_serve(DEMO_SERVE);
  const srv = await start_fixture_server({
    ui_hints: () => ({
      addr: '',
      demo: true,
      view: null,
      theme: null,
      default_config: '',
      tray: false,
      platform: 'web',
      mode: 'engine',
      endpoints: ['config_get', 'config_put', 'config_check', 'config_parse', 'config_export', 'engine_state'],
      app_version: '',
      app_commit: '',
    }),
    engine_state: () => ({ running: true, pid: 4242, binary: 'corvane-demo', status_port: 0 }),
    // Settings reads the engine's config when it is first shown: none here
    config_get: () => ({ config: {}, exists: false, toml: '', notes: [] }),
  });
  return { ...srv, demo: false };
}

// The fixture's stand-in for the demo's /ws: hello and history, then status four
// times and spectra twenty times a second, with a call, then a link, after 1.5 s.
// With `hold` the call waits for the returned `go()`, from which its times count:
// a test reads the listening state first, however slowly the page came up.
export async function play_demo_stream(page, { callAt = 1500, linkAt = 2500, hold = false } = {}) {
  let went = hold ? Infinity : null;
  const go = () => {
    went = Date.now() / 1000;
  };
  await page.routeWebSocket('**/ws', (ws) => {
    const opened = Date.now() / 1000;
    const start = () => went ?? opened;
    let rng = 7;
    const noise = () => {
      rng = (rng * 1103515245 + 12345) % 2147483648;
      return rng / 2147483648;
    };
    const send = (m) => ws.send(JSON.stringify(m));
    send({
      type: 'hello',
      version: 'VERSION 0.1.0 Corvane demo',
      demo: true,
      ui_build: BUILD_ID,
      features: [],
      top_hz: 4000,
      config_path: '',
      activity_path: '/tmp/corvane-activity.log',
      app_version: '0.1.0',
      app_commit: 'unknown',
    });
    send({ type: 'history', snr: [] });
    let pass = 0;
    let phase = 'idle';
    const timer = setInterval(() => {
      const t = Date.now() / 1000;
      const x = (t - start()) * 1000;
      if (phase === 'idle' && x >= callAt) {
        phase = 'calling';
        send({ type: 'log', t, dir: '>', text: 'CONNECT N0CALL N1CALL' });
      }
      if (phase === 'calling' && x >= linkAt) {
        phase = 'linked';
        send({ type: 'log', t, dir: '<', text: 'CONNECTED N0CALL N1CALL 2300' });
        send({ type: 'activity', t, kind: 'connect', text: 'Connected to N1CALL (outgoing, 2300 Hz)' });
      }
      const db = Array.from(
        { length: 170 },
        (_, i) => -64 + 6 * noise() + (phase === 'linked' && i > 15 && i < 113 ? 25 : 0),
      );
      send({ type: 'spectrum', db, hz_per_bin: 23.4375 });
      pass++;
      if (pass % 5 === 0) {
        send({
          type: 'status',
          t,
          state: phase === 'linked' ? 'linked' : phase === 'calling' ? 'connecting' : 'idle',
          peer: phase === 'linked' ? 'N1CALL' : null,
          listen: true,
          mycalls: ['N0CALL'],
          ptt: false,
          busy: false,
          mode: 'hf',
          bw: 2300,
          compression: 'TEXT',
          tx_bytes: 0,
          rx_bytes: 0,
          level_db: -38 + noise(),
          floor_db: -61.0,
          drive: -5,
          audio_ok: true,
          faults: [],
          cmd_client: false,
          data_client: false,
          kiss_clients: 0,
          kiss_peers: [],
        });
      }
    }, 50);
    // A closed page does not always report its socket closed: never hold the runner.
    timer.unref();
    page.once('close', () => clearInterval(timer));
    ws.onMessage((m) => {
      const req = JSON.parse(String(m));
      if (req.id != null) send({ type: 'reply', id: req.id, cmd: req.cmd, ok: false, text: 'demo: not taken' });
    });
    ws.onClose(() => clearInterval(timer));
  });
  return { go };
}

// An engine the test drives itself: the page's /ws gets the demo's hello, an empty
// history and `status`, requests are declined, and nothing else comes unless the
// test sends it with the returned `send`.
export async function route_still_engine(page, status) {
  let socket = null;
  await page.routeWebSocket('**/ws', (ws) => {
    socket = ws;
    const send = (m) => ws.send(JSON.stringify(m));
    send({
      type: 'hello',
      version: 'VERSION Corvane demo',
      demo: true,
      features: [],
      top_hz: 4000,
      config_path: '',
      activity_path: '',
      app_version: '0.1.0',
      app_commit: 'unknown',
    });
    send({ type: 'history', snr: [] });
    send(status);
    ws.onMessage((m) => {
      const req = JSON.parse(String(m));
      if (req.id != null) send({ type: 'reply', id: req.id, cmd: req.cmd, ok: false, text: 'demo: not taken' });
    });
  });
  return (m) => socket.send(JSON.stringify(m));
}

// Keeps every distinct value `probe` (a function run in the page that answers
// what JSON can hold) takes as the document changes, so that a state shorter than
// a test's round trips is still seen; answers a function reading the list. From
// before the page's first script, or with `now` from this moment on.
export async function record(page, probe, { now = false } = {}) {
  const script = `(${keep_values})(${probe})`;
  if (now) await page.evaluate(script);
  else await page.addInitScript(script);
  return () => page.evaluate(() => window.__seen);
}

function keep_values(probe) {
  window.__seen = [];
  let last;
  const keep = () => {
    let v;
    try {
      v = JSON.stringify(probe());
    } catch {
      return;
    }
    if (v === undefined || v === last) return;
    last = v;
    window.__seen.push(JSON.parse(v));
  };
  keep();
  new MutationObserver(keep).observe(document, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
  });
}

// Records page errors and policy violations from before the page's first script.
export async function watch_page(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  return {
    errors,
    violations: () => page.evaluate(() => window.__violations),
  };
}

// A stand-in for the desktop shell's `window.__CORVANE__`, installed with
// `page.addInitScript(fake_shell, { tray, replies })`. `replies` maps a command to
// its outcomes in call order, each `{ ok: value }` or `{ err: text }`; the last
// repeats. An outcome with a `gate` name answers only once the test calls
// `window.__open_gate(name)`. ui_hints and engine_state answer as a desktop with
// no engine running; any other command is unknown. Every call is kept in
// `window.__calls`.
export function fake_shell({ tray = true, replies = {} } = {}) {
  const listeners = new Map();
  const calls = [];
  window.__calls = calls;
  const gates = new Map();
  window.__open_gate = (name) => gates.get(name)?.();
  const table = {
    ui_hints: [
      {
        ok: {
          addr: '',
          demo: false,
          view: 'session',
          theme: null,
          default_config: '/home/op/.config/corvane/corvane.toml',
          tray,
          platform: 'linux',
          mode: 'engine',
          app_version: '0.1.0',
          app_commit: 'abc1234',
        },
      },
    ],
    engine_state: [{ ok: { running: false, pid: null, binary: '', status_port: 0 } }],
    ...replies,
  };
  const invoke = (name, args) => {
    calls.push([name, JSON.parse(JSON.stringify(args ?? {}))]);
    const outcomes = table[name];
    if (!outcomes) return Promise.reject(`command ${name} not found`);
    const n = calls.filter((c) => c[0] === name).length;
    const outcome = outcomes[Math.min(n, outcomes.length) - 1];
    if (outcome.gate) {
      const { gate, ...rest } = outcome;
      return new Promise((resolve) => gates.set(gate, resolve)).then(() =>
        'err' in rest ? Promise.reject(rest.err) : rest.ok,
      );
    }
    return 'err' in outcome ? Promise.reject(outcome.err) : Promise.resolve(outcome.ok);
  };
  const listen = (event, fn) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(fn);
    return Promise.resolve(() => listeners.get(event).delete(fn));
  };
  const emit = (event, json) => {
    for (const fn of listeners.get(event) ?? []) fn(JSON.parse(json));
  };
  class Channel {
    toJSON() {
      return { __corvaneChannel: 1 };
    }
  }
  window.__CORVANE__ = Object.freeze({ invoke, listen, Channel, __emit: emit, __frame() {} });
}

// What is cut or out of reach in the shown view at the window's width, as short
// descriptions (empty when all is well): the page or the view scrolling sideways;
// a visible element reaching past the view's edges, unless a box of its own that
// scrolls sideways holds it (a wide table); a text whose own box clips it (an
// ellipsis, a select too narrow for its choice); and a word broken inside a line
// (a table cell wrapping "06:14:05" letter by letter). `allowLong` words (a 3,000
// character call) may break, as they must.
export function layout_faults(page, { allowLong = 40 } = {}) {
  return page.evaluate((allowLong) => {
    const faults = [];
    const views = document.querySelector('#views');
    const view = [...document.querySelectorAll('#views > .view')].find((v) => !v.hidden);
    const doc = document.documentElement;
    if (doc.scrollWidth > doc.clientWidth + 1)
      faults.push(`page scrolls sideways (${doc.scrollWidth} > ${doc.clientWidth})`);
    if (views.scrollWidth > views.clientWidth + 1)
      faults.push(`the views scroll sideways (${views.scrollWidth} > ${views.clientWidth})`);
    if (!view) return faults;
    const edge = views.getBoundingClientRect();
    const name = (n) =>
      `${n.tagName.toLowerCase()}${n.id ? `#${n.id}` : ''}${n.classList.length ? `.${[...n.classList].join('.')}` : ''} "${(n.textContent || n.value || '').trim().slice(0, 30)}"`;
    const scrolls = (n) => {
      for (let p = n.parentElement; p && p !== views; p = p.parentElement) {
        const o = getComputedStyle(p).overflowX;
        if ((o === 'auto' || o === 'scroll') && p.scrollWidth > p.clientWidth) return true;
      }
      return false;
    };
    const canvas = document.createElement('canvas').getContext('2d');
    for (const n of view.querySelectorAll('*')) {
      if (n.getClientRects().length === 0) continue;
      const cs = getComputedStyle(n);
      if (cs.visibility === 'hidden' || cs.position === 'fixed' || n.closest('.offscreen, .scope-tip')) continue;
      const r = n.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if ((r.right > edge.right + 1 || r.left < edge.left - 1) && !scrolls(n)) {
        faults.push(
          `${name(n)} reaches ${Math.round(r.left)}..${Math.round(r.right)} outside ${Math.round(edge.left)}..${Math.round(edge.right)}`,
        );
        continue;
      }
      if (n.tagName === 'INPUT' && n.value === '' && n.placeholder) {
        const ph = getComputedStyle(n, '::placeholder');
        canvas.font = `${ph.fontWeight} ${ph.fontSize} ${ph.fontFamily}`;
        const need = canvas.measureText(n.placeholder).width;
        const room = n.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        if (need > room + 1) faults.push(`${name(n)} cuts its placeholder "${n.placeholder}"`);
        continue;
      }
      if (n.tagName === 'SELECT' && n.selectedOptions[0]) {
        canvas.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
        const need = canvas.measureText(n.selectedOptions[0].text).width + parseFloat(cs.paddingLeft) + 16;
        if (need > n.clientWidth + 1) faults.push(`${name(n)} cuts its choice "${n.selectedOptions[0].text}"`);
        continue;
      }
      // a one-line list may end a long line with an ellipsis when its tooltip has it all
      const told = n.title && n.title.includes((n.textContent || '').trim());
      const clips = (['hidden', 'clip'].includes(cs.overflowX) || cs.textOverflow === 'ellipsis') && !told;
      if (clips && n.scrollWidth > n.clientWidth + 1 && !['CANVAS', 'TEXTAREA', 'INPUT'].includes(n.tagName))
        faults.push(`${name(n)} clips its text (${n.scrollWidth} > ${n.clientWidth})`);
      if (n.tagName === 'BUTTON' && n.scrollWidth > n.clientWidth + 1)
        faults.push(`${name(n)} is narrower than its text`);
    }
    // words broken inside a line: a text node with more line boxes than words
    const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const words = t.textContent.split(/[\s\u200b]+/).filter(Boolean);
      if (words.length === 0 || words.some((w) => w.length > allowLong)) continue;
      const p = t.parentElement;
      if (!p || p.getClientRects().length === 0 || p.closest('pre, textarea, .mono-block')) continue;
      if (getComputedStyle(p).whiteSpace.startsWith('pre')) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      // a word may break at a hyphen or a slash, as a browser does
      const parts = Math.max(words.length, t.textContent.split(/[\s\u200b/\-–·]+/).filter(Boolean).length);
      if (lines.size > parts)
        faults.push(`${name(p)} breaks inside a word (${lines.size} lines for "${t.textContent.trim().slice(0, 30)}")`);
    }
    return faults;
  }, allowLong);
}

// Every theme of the page at the given widths: a screenshot of each, named
// `<name>-<theme>-<width>.png`, and the layout's faults of each and the text
// contrast of each theme, gathered.
export async function each_width(page, name, widths = [1280, 850, 390], { height = 900, check = true } = {}) {
  const faults = [];
  // colours are read as they end, not halfway through a transition
  await page.emulateMedia({ reducedMotion: 'reduce' });
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.dispatchEvent(new CustomEvent('set-theme', { detail: t })), theme);
    for (const width of widths) {
      await page.setViewportSize({ width, height });
      const frames = () =>
        page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await frames();
      if (check) for (const f of await layout_faults(page)) faults.push(`${theme} ${width}: ${f}`);
      if (check && width === widths[0])
        for (const f of await contrast_faults(page)) faults.push(`${theme} ${width}: contrast ${f}`);
      // the views scroll inside the window: the shot is of a window as tall as the view
      const tall = await page.evaluate(() => {
        const v = document.querySelector('#views');
        return Math.min(8000, v.scrollHeight + window.innerHeight - v.clientHeight);
      });
      await page.setViewportSize({ width, height: Math.max(height, tall) });
      await frames();
      await page.screenshot({ path: join(SHOTS, `${name}-${theme}-${width}.png`) });
      await page.setViewportSize({ width, height });
    }
  }
  return faults;
}

// The texts of the shown view (and the rail, top bar and status bar) whose
// rendered colour against their rendered background falls below WCAG 2.1 AA:
// 4.5:1, or 3:1 for large text (24 px, or 18.66 px bold). Backgrounds are the
// element's own and its ancestors' colours laid over the theme's page colour;
// disabled controls and dimmed (inactive) items are exempt, as WCAG has it.
// Each fault: `<ratio> "<text>" <selector>`.
export function contrast_faults(page) {
  return page.evaluate(() => {
    const parse = (c) => {
      let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(c);
      if (m) return [+m[1], +m[2], +m[3], m[4] == null ? 1 : +m[4]];
      m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(c);
      if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] == null ? 1 : +m[4]];
      return null;
    };
    const over = (top, below) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1);
    };
    const lum = (c) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => {
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const root = getComputedStyle(document.documentElement);
    const probe = document.createElement('span');
    probe.style.color = root.getPropertyValue('--bg');
    document.body.appendChild(probe);
    const page_bg = parse(getComputedStyle(probe).color);
    probe.remove();
    const background = (n) => {
      const layers = [];
      for (let p = n; p && p !== document.documentElement; p = p.parentElement) {
        const c = parse(getComputedStyle(p).backgroundColor);
        if (c && c[3] > 0) layers.push(c);
        if (c && c[3] === 1) break;
      }
      return layers.reverse().reduce((b, l) => over(l, b), page_bg);
    };
    const inactive = (n) => {
      for (let p = n; p; p = p.parentElement) {
        if (p.disabled || p.getAttribute?.('aria-disabled') === 'true') return true;
        if (parseFloat(getComputedStyle(p).opacity) < 1) return true;
      }
      return false;
    };
    const view = [...document.querySelectorAll('#views > .view')].find((v) => !v.hidden);
    const scopes = [
      view,
      document.querySelector('.rail'),
      document.querySelector('.topbar'),
      document.querySelector('#statusbar'),
    ];
    const faults = [];
    const seen = new Set();
    for (const scope of scopes.filter(Boolean)) {
      const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const text = t.textContent.trim();
        const n = t.parentElement;
        if (!text || !n || n.getClientRects().length === 0 || n.closest('svg, canvas, option')) continue;
        const cs = getComputedStyle(n);
        if (cs.visibility === 'hidden' || inactive(n)) continue;
        const fg = parse(cs.color);
        if (!fg) continue;
        const bg = background(n);
        const r = ratio(over(fg, bg), bg);
        const size = parseFloat(cs.fontSize);
        const large = size >= 24 || (size >= 18.66 && parseInt(cs.fontWeight, 10) >= 700);
        const need = large ? 3 : 4.5;
        if (r + 0.005 >= need) continue;
        const what = `${r.toFixed(2)} "${text.slice(0, 30)}" ${n.tagName.toLowerCase()}.${[...n.classList].join('.')}`;
        if (!seen.has(what)) faults.push(what);
        seen.add(what);
      }
    }
    return faults;
  });
}

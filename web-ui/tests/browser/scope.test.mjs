// The scope's canvases read pixel by pixel: the waterfall, drawn a row at a time
// as spectra arrive, holds every row in the colour the history gave it, newest at
// the top, the same after a full repaint; in the light theme the grid lines and
// the peak markers stand out from the canvas's background.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser_suite, route_still_engine, watch_page } from './harness.mjs';
import { db_grid } from '../../assets/js/scope.js';
import { find_spectrum_peaks, ROWS, SpectrumHistory } from '../../assets/js/waterfall.js';

const suite = browser_suite();
const { skip } = suite;

const HZ_PER_BIN = 23.4375;
const BINS = 171; // ceil(4000 / 23.4375)
const STATUS = {
  type: 'status',
  state: 'idle',
  peer: null,
  listen: true,
  mycalls: ['N0CALL'],
  ptt: false,
  busy: false,
  mode: 'hf',
  bw: 2300,
  compression: 'TEXT',
  tx_bytes: 0,
  rx_bytes: 0,
  level_db: -80,
  floor_db: -95,
  drive: -5,
  audio_ok: true,
  faults: [],
  cmd_client: false,
  data_client: false,
  kiss_clients: 0,
  kiss_peers: [],
};
// Flat spectra of levels far enough apart that neighbouring rows differ in colour.
const LEVELS = [-100, -80, -95, -76, -88, -99, -78, -92, -84, -97, -77, -90, -82, -98];
const flat = (v) => Array.from({ length: 180 }, () => v);

// A page on the Monitor fed by the test alone; `send` pushes one message.
async function open_monitor(opts) {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 }, ...opts });
  const page = await context.newPage();
  const watch = await watch_page(page);
  const send = await route_still_engine(page, { ...STATUS, t: Date.now() / 1000 });
  await page.goto(`${suite.server.url}#monitor`);
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'LISTENING', null, {
    timeout: 15000,
  });
  return { context, page, watch, send };
}

// Pixels [r, g, b, a] of a canvas at device coordinates.
const pixels = (page, sel, points) =>
  page.evaluate(
    ([s, pts]) => {
      const c = document.querySelector(s);
      const ctx = c.getContext('2d');
      return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
    },
    [sel, points],
  );

const geometry = (page, sel) =>
  page.evaluate((s) => {
    const c = document.querySelector(s);
    return { pw: c.width, ph: c.height, w: c.clientWidth, h: c.clientHeight, dpr: Math.min(2, devicePixelRatio) };
  }, sel);

// The colour of the k-th newest row of a replica history fed the same spectra.
function row_colour(h, k) {
  const row = (h.head - k + ROWS) % ROWS;
  const o = (row * h.bins + Math.floor(h.bins / 2)) * 4;
  return [h.image[o], h.image[o + 1], h.image[o + 2], 255];
}

const close = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

// Rows 0 .. count-1 of the waterfall, sampled in the middle of each row.
async function wf_rows(page, count) {
  const g = await geometry(page, '#mon-scope-wf');
  const rowH = 2 * g.dpr;
  return pixels(
    page,
    '#mon-scope-wf',
    Array.from({ length: count }, (_, k) => [Math.floor(g.pw / 2), k * rowH + Math.floor(rowH / 2)]),
  );
}

for (const dpr of [1, 2]) {
  test(
    `the waterfall adds each spectrum as a new top row in its colour, rows in order (pixel ratio ${dpr})`,
    { skip },
    async () => {
      const { context, page, watch, send } = await open_monitor({ deviceScaleFactor: dpr });
      const replica = new SpectrumHistory();
      for (const [i, v] of LEVELS.entries()) {
        send({ type: 'spectrum', db: flat(v), hz_per_bin: HZ_PER_BIN });
        replica.push(flat(v), HZ_PER_BIN);
        // each spectrum is drawn before the next comes: the newest row on top, the
        // one before it moved down by one row
        const want = [row_colour(replica, 0), ...(i > 0 ? [row_colour(replica, 1)] : [])];
        const deadline = Date.now() + 10000;
        let got = [];
        while (Date.now() < deadline) {
          got = await wf_rows(page, want.length);
          if (got.every((p, k) => close(p, want[k]))) break;
          await page.waitForTimeout(30);
        }
        assert.ok(
          got.every((p, k) => close(p, want[k])),
          `spectrum ${i}: top rows ${JSON.stringify(got)}, want ${JSON.stringify(want)}`,
        );
      }
      const g = await geometry(page, '#mon-scope-wf');
      assert.deepEqual(
        [g.pw, g.ph],
        [Math.round(g.w * dpr), Math.round(g.h * dpr)],
        'backing store = CSS size × pixel ratio',
      );
      assert.equal(replica.bins, BINS);
      const want = LEVELS.map((_, k) => row_colour(replica, k));
      const background = [4, 8, 22, 255];
      const rows = await wf_rows(page, LEVELS.length + 1);
      assert.ok(
        rows.slice(0, -1).every((p, k) => close(p, want[k])),
        `rows newest first: ${JSON.stringify(rows)}`,
      );
      assert.deepEqual(rows.at(-1), background, 'below the oldest row the waterfall is blank');

      // a burst of spectra between two frames moves the picture by all of them
      const burst = [-79, -96, -85];
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      for (const v of burst) {
        send({ type: 'spectrum', db: flat(v), hz_per_bin: HZ_PER_BIN });
        replica.push(flat(v), HZ_PER_BIN);
      }
      const all = LEVELS.length + burst.length;
      const want2 = Array.from({ length: all }, (_, k) => row_colour(replica, k));
      let got2 = [];
      for (const deadline = Date.now() + 10000; Date.now() < deadline; await page.waitForTimeout(30)) {
        got2 = await wf_rows(page, all);
        if (got2.every((p, k) => close(p, want2[k]))) break;
      }
      assert.ok(
        got2.every((p, k) => close(p, want2[k])),
        `after a burst: ${JSON.stringify(got2)}`,
      );

      // a new size repaints the whole picture: the same rows
      await page.setViewportSize({ width: 1100, height: 900 });
      let got3 = [];
      for (const deadline = Date.now() + 10000; Date.now() < deadline; await page.waitForTimeout(30)) {
        const g3 = await geometry(page, '#mon-scope-wf');
        got3 = g3.pw === Math.round(g3.w * dpr) ? await wf_rows(page, all) : [];
        if (got3.length && got3.every((p, k) => close(p, want2[k]))) break;
      }
      assert.ok(got3.length && got3.every((p, k) => close(p, want2[k])), `after a resize: ${JSON.stringify(got3)}`);
      assert.deepEqual(watch.errors, [], 'no page error');
      await context.close();
    },
  );
}

// Luminance of a canvas pixel laid over the canvas's own background.
function over(px, bg) {
  const a = px[3] / 255;
  const c = [0, 1, 2].map((i) => px[i] * a + bg[i] * (1 - a));
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

test("in the light theme the scope's grid lines and peak markers stand out from its background", { skip }, async () => {
  const { context, page, watch, send } = await open_monitor({ colorScheme: 'dark' });
  const replica = new SpectrumHistory();
  const peaked = flat(-100);
  peaked[100] = -60;
  for (const db of [flat(-100), flat(-98), peaked, peaked, peaked]) {
    send({ type: 'spectrum', db, hz_per_bin: HZ_PER_BIN });
    replica.push(db, HZ_PER_BIN);
  }
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('set-theme', { detail: 'light' })));
  const g = await geometry(page, '#mon-scope-spectrum');
  const bg = await page.evaluate(() =>
    getComputedStyle(document.querySelector('#mon-scope-spectrum'))
      .backgroundColor.match(/\d+/g)
      .slice(0, 3)
      .map(Number),
  );
  assert.ok(over([0, 0, 0, 0], bg) > 200, `a light background (${bg})`);

  const { lo, hi } = replica;
  const y = (v) => g.h - ((v - lo) / (hi - lo)) * g.h;
  // the highest grid line, in a column clear of the passband, the traces and the vertical grid
  const line = Math.max(...db_grid(lo, hi, g.h).lines);
  assert.ok(line >= -90, `the top grid line (${line} dBFS) lies clear of the traces (about -100 dBFS in that column)`);
  const gridAt = [Math.floor((3750 / 4000) * g.w * g.dpr), Math.floor((Math.round(y(line)) + 0.5) * g.dpr)];
  const [peak] = find_spectrum_peaks(replica, 3);
  assert.ok(peak, 'the replica finds the peak');
  const tipY = Math.max(26, y(peak.db) - 6);
  const markAt = [Math.floor((peak.hz / 4000) * g.w * g.dpr), Math.floor((tipY - 4) * g.dpr)];

  let last = null;
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    const [grid, mark] = await pixels(page, '#mon-scope-spectrum', [gridAt, markAt]);
    last = { grid: over(bg.concat(255), bg) - over(grid, bg), mark: over(bg.concat(255), bg) - over(mark, bg) };
    if (last.grid >= 8 && last.mark >= 80) break;
    await page.waitForTimeout(50);
  }
  assert.ok(last.grid >= 8, `a grid line is darker than the light background (by ${last.grid.toFixed(1)})`);
  assert.ok(last.mark >= 80, `a peak marker is dark on the light background (by ${last.mark.toFixed(1)})`);
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

test("the scope's trace, average and passband take their colours from the theme", { skip }, async () => {
  const { context, page, watch, send } = await open_monitor({ colorScheme: 'dark' });
  for (let i = 0; i < 5; i++) send({ type: 'spectrum', db: flat(-80 + i), hz_per_bin: HZ_PER_BIN });
  // a theme of the test's own: pure colours that nothing else on the scope uses
  await page.evaluate(() => {
    const s = document.createElement('style');
    s.textContent =
      ':root:root { --scope-trace: #ff00ff; --scope-pass-edge: rgb(0, 255, 0); --scope-trace-top: rgba(0, 0, 0, 0); --scope-trace-bottom: rgba(0, 0, 0, 0); }';
    document.head.appendChild(s);
    document.dispatchEvent(new CustomEvent('set-theme', { detail: 'dark' }));
  });
  const found = () =>
    page.evaluate(() => {
      const c = document.querySelector('#mon-scope-spectrum');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let trace = false;
      let edge = false;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i] > 200 && d[i + 1] < 60 && d[i + 2] > 200) trace = true;
        if (d[i] < 60 && d[i + 1] > 200 && d[i + 2] < 60) edge = true;
      }
      return { trace, edge };
    });
  let seen = null;
  for (const deadline = Date.now() + 10000; Date.now() < deadline; ) {
    send({ type: 'spectrum', db: flat(-78), hz_per_bin: HZ_PER_BIN });
    seen = await found();
    if (seen.trace && seen.edge) break;
    await page.waitForTimeout(100);
  }
  assert.deepEqual(seen, { trace: true, edge: true });
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

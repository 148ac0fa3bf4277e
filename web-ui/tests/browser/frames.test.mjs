// The frame loop's work when nothing changes: with the engine's status held still
// the page stops asking for animation frames, and a new status message is drawn
// in one frame, after which the page is quiet again.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser_suite, route_still_engine, watch_page } from './harness.mjs';

const suite = browser_suite();
const { skip } = suite;

// Counts the frames the page asks for and runs, and notes in which frame the
// application's DOM was written.
function count_frames() {
  const raf = window.requestAnimationFrame.bind(window);
  const f = { asked: 0, ran: 0, lastAsk: performance.now(), writes: [] };
  window.__frames = f;
  window.requestAnimationFrame = (cb) => {
    f.asked++;
    f.lastAsk = performance.now();
    return raf((t) => {
      f.ran++;
      cb(t);
    });
  };
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver(() => f.writes.push(f.ran)).observe(document.getElementById('app'), {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
  });
}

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
  level_db: -38,
  floor_db: -61.0,
  drive: -5,
  audio_ok: true,
  faults: [],
  cmd_client: false,
  data_client: false,
  kiss_clients: 0,
  kiss_peers: [],
};

const quiet = (page, ms) =>
  page.waitForFunction((q) => performance.now() - window.__frames.lastAsk > q, ms, { timeout: 20000, polling: 100 });

test('a page with nothing changing asks for no frames, and a new status is drawn in one frame', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(count_frames);
  const t0 = Date.now() / 1000;
  const send = await route_still_engine(page, { ...STATUS, t: t0 });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'LISTENING', null, {
    timeout: 15000,
  });

  // held still: the page stops asking, and stays stopped
  await quiet(page, 1500);
  const before = await page.evaluate(() => ({ asked: window.__frames.asked, ran: window.__frames.ran }));
  await page.waitForTimeout(1000);
  assert.deepEqual(
    await page.evaluate(() => ({ asked: window.__frames.asked, ran: window.__frames.ran })),
    before,
    'no frame asked while nothing changes',
  );

  // one new status: its text is written, all of it in one frame, then quiet again
  await page.evaluate(() => {
    window.__frames.writes = [];
  });
  send({ ...STATUS, t: t0 + 1, mycalls: ['N0CALL', 'N9NEW'] });
  await page.waitForFunction(
    () => [...document.querySelectorAll('#station .chip')].some((c) => c.textContent === 'N9NEW'),
    null,
    { timeout: 10000 },
  );
  await quiet(page, 1500);
  const frames = await page.evaluate(() => [...new Set(window.__frames.writes)]);
  assert.equal(frames.length, 1, `the status is drawn in one frame (writes in frames ${frames})`);

  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

const spectrum = (i) => ({
  type: 'spectrum',
  hz_per_bin: 23.4375,
  db: Array.from({ length: 170 }, (_, k) => -70 + ((k * 7 + i * 13) % 30)),
});

// Spectra keep coming at 20 a second while nothing that draws them is on screen:
// a view without canvases, then the Monitor scrolled so that its scope, lights,
// constellation and charts are out of view. No frame is asked for them and the
// link badge's pulse is held; the scope is drawn once it is seen again.
test('spectra that nothing on screen draws ask for no frames', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 480 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(count_frames);
  const send = await route_still_engine(page, { ...STATUS, t: Date.now() / 1000 });
  // Settings reads the configuration when shown: this one, from whichever server
  await page.route('**/api/config_get', (route) =>
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ config: { station: { mycalls: ['N0CALL'] } }, exists: true, notes: [], toml: '' }),
    }),
  );
  await page.goto(`${suite.server.url}#settings`);
  await page.waitForSelector('#view-settings:not([hidden])', { timeout: 15000 });
  let n = 0;
  const feed = setInterval(() => send(spectrum(n++)), 50);
  try {
    const still = async (what) => {
      await quiet(page, 1500);
      const before = await page.evaluate(() => window.__frames.asked);
      const sent = n;
      await page.waitForTimeout(1000);
      assert.ok(n - sent >= 10, 'spectra kept coming');
      assert.equal(await page.evaluate(() => window.__frames.asked), before, `no frame asked: ${what}`);
    };
    await still('Settings shown');

    await page.evaluate(() => {
      window.location.hash = '#monitor';
    });
    await page.waitForSelector('#view-monitor:not([hidden])', { timeout: 15000 });
    const running = () => document.getAnimations().filter((a) => a.playState === 'running').length;
    await page.waitForFunction(running, null, { timeout: 5000 });
    // a spacer below the last card lets the view scroll past all of them
    await page.evaluate(() => {
      const views = document.getElementById('views');
      views.appendChild(Object.assign(document.createElement('div'), { style: 'height: 4000px' }));
      views.scrollTop = views.scrollHeight;
    });
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('#view-monitor .card')].every((c) => {
          const r = c.getBoundingClientRect();
          return r.bottom <= 0 || r.height === 0;
        }),
      null,
      { timeout: 5000 },
    );
    await still('every Monitor card scrolled out of view');
    assert.equal(await page.evaluate(running), 0, 'no animation runs in a card out of view');

    // seen again: the scope is drawn with what came meanwhile
    const ran = await page.evaluate(() => {
      document.getElementById('mon-scope-card').scrollIntoView({ block: 'start' });
      return window.__frames.ran;
    });
    await page.waitForFunction((r) => window.__frames.ran > r, ran, { timeout: 5000 });
  } finally {
    clearInterval(feed);
  }
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

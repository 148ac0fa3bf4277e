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

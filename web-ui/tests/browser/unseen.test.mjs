// Nothing drawn or written that nobody sees: a card scrolled out of view, a view
// not shown and a hidden document take no canvas draw and no DOM write while the
// stream runs, and the waterfall shows the rows that came meanwhile once it is
// seen again.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser_suite, play_demo_stream, watch_page } from './harness.mjs';

const suite = browser_suite();
const { skip } = suite;

const QUIET_MS = 5000;

// Counts every 2D drawing call per canvas id and keeps every DOM change with the
// id of the card (else the section) it falls in, from before the page's first
// script.
function count_draws_and_writes() {
  window.__draws = {};
  window.__writes = [];
  const proto = CanvasRenderingContext2D.prototype;
  for (const name of ['clearRect', 'fillRect', 'drawImage', 'putImageData', 'fill', 'stroke', 'fillText']) {
    const real = proto[name];
    proto[name] = function (...args) {
      const id = this.canvas.id || (this.canvas.isConnected ? '(anonymous)' : '(off-screen)');
      window.__draws[id] = (window.__draws[id] ?? 0) + 1;
      return real.apply(this, args);
    };
  }
  const where = (n) => {
    const e = n.nodeType === 1 ? n : n.parentElement;
    return e?.closest('.card')?.id || e?.closest('section')?.id || e?.id || e?.tagName || '?';
  };
  new MutationObserver((list) => {
    for (const m of list) window.__writes.push(`${where(m.target)} ${m.type} ${m.attributeName ?? ''}`.trim());
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

async function open() {
  const context = await suite.chrome.browser.newContext({
    viewport: { width: 1280, height: 480 },
    colorScheme: 'dark',
  });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(count_draws_and_writes);
  if (!suite.server.demo) await play_demo_stream(page);
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await page.waitForSelector('#view-monitor:not([hidden])', { timeout: 15000 });
  return { context, page, watch };
}

// What was drawn and written during `ms` from now on.
async function during(page, ms) {
  await page.evaluate(() => {
    window.__draws = {};
    window.__writes = [];
  });
  await page.waitForTimeout(ms);
  return page.evaluate(() => ({ draws: window.__draws, writes: window.__writes }));
}

// The ids of the Monitor's cards that lie wholly outside the window.
const cards_out_of_view = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#view-monitor .card')]
      .filter((c) => {
        const r = c.getBoundingClientRect();
        return r.height > 0 && (r.bottom <= 0 || r.top >= innerHeight);
      })
      .map((c) => c.id),
  );

const scroll_scope_into_view = (page) =>
  page.evaluate(() => document.getElementById('mon-scope-card').scrollIntoView({ block: 'start' }));

// The waterfall after it came back: the rows painted into it in its first draws,
// and whether its picture reaches down to `depth` of its height.
async function waterfall_back(page, show, depth) {
  await page.evaluate(() => {
    window.__draws = {};
  });
  await show();
  await page.waitForFunction(() => (window.__draws['mon-scope-wf'] ?? 0) > 0, null, { timeout: 5000 });
  await page.waitForTimeout(200);
  return page.evaluate((depth) => {
    const wf = document.getElementById('mon-scope-wf');
    const y = Math.floor(wf.height * depth);
    const px = wf.getContext('2d').getImageData(Math.floor(wf.width / 3), y, 1, 1).data;
    return { copies: window.__draws['mon-scope-wf'], alpha: px[3] };
  }, depth);
}

// Hides and shows the document as minimising the window does: headless Chromium
// keeps every page visible, so its hidden state is set on the document itself.
function set_document_hidden(hidden) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(document, 'visibilityState', {
    configurable: true,
    get: () => (hidden ? 'hidden' : 'visible'),
  });
  document.dispatchEvent(new Event('visibilitychange'));
}

test('nothing is drawn or written that is not seen, and the waterfall catches up when seen', { skip }, async () => {
  const { context, page, watch } = await open();
  // The stream runs: spectra come, and the top of the Monitor is written.
  await page.waitForFunction(() => document.getElementById('conn-text')?.textContent === 'Demo session', null, {
    timeout: 15000,
  });
  await page.waitForTimeout(1000);
  // A low window: the scope starts below the fold.
  const away = await cards_out_of_view(page);
  assert.ok(away.includes('mon-scope-card'), `the scope is out of view (${away})`);

  const cases = [
    {
      name: 'cards scrolled out of view',
      hide: async () => {},
      unseen: (id) => away.includes(id),
      canvases: (id) => ['mon-scope-spectrum', 'mon-scope-wf', 'mon-scope-wf-over', 'mon-snr-history'].includes(id),
      show: () => scroll_scope_into_view(page),
    },
    {
      name: 'a view not shown',
      hide: () => page.click('#rail-session'),
      unseen: (id) => id === 'view-monitor' || id.startsWith('mon-'),
      canvases: (id) => id.startsWith('mon-'),
      show: async () => {
        await page.click('#rail-monitor');
        await scroll_scope_into_view(page);
      },
    },
    {
      name: 'a hidden document',
      hide: () => page.evaluate(set_document_hidden, true),
      unseen: () => true,
      canvases: () => true,
      show: async () => {
        await page.evaluate(set_document_hidden, false);
      },
    },
  ];
  for (const c of cases) {
    await c.hide();
    // Let the page settle into the new state before counting.
    await page.waitForTimeout(500);
    const { draws, writes } = await during(page, QUIET_MS);
    const drawn = Object.entries(draws).filter(([id]) => c.canvases(id));
    assert.deepEqual(drawn, [], `${c.name}: no canvas drawn`);
    const unseen = writes.filter((w) => c.unseen(w.split(' ')[0]));
    assert.deepEqual(unseen.slice(0, 10), [], `${c.name}: no DOM write (${unseen.length})`);
    // About 100 rows came in five seconds: the 200 px waterfall (100 rows) shows
    // them at once, not only those that come after it is seen again.
    const back = await waterfall_back(page, c.show, 0.9);
    assert.ok(back.copies >= 60, `${c.name}: the rows that came meanwhile are painted (${back.copies} draws)`);
    assert.equal(back.alpha, 255, `${c.name}: the waterfall's picture reaches its foot`);
  }
  assert.deepEqual(await watch.violations(), []);
  assert.deepEqual(watch.errors, []);
  await context.close();
});

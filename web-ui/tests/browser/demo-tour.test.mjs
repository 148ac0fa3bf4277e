// A tour of every view a browser is offered along one whole cycle of the demo's session script, HF
// and both FM plans, as an operator meets them in a browser: the demo server
// plays its 150 s cycle CORVANE_TOUR_PACE times as fast (default 3), the page
// runs under the server's own security policy, and each stop keeps a
// screenshot. The three tours run side by side, each against its own server.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { DEMO_SERVE, HAVE_DEMO, HAVE_PLAYWRIGHT, SHOTS, launch, start_demo_serve, watch_page } from './harness.mjs';

const PACE = Number(process.env.CORVANE_TOUR_PACE || 3);
// What a loaded machine may add to a wait beyond the script's own time.
const SLACK_MS = Number(process.env.CORVANE_TOUR_SLACK_MS || 20000);
const CYCLE_S = 150;
const skip = !HAVE_PLAYWRIGHT
  ? 'playwright-core is not installed (npm ci in web-ui/)'
  : !HAVE_DEMO
    ? 'the tour needs corvane-demo-serve (CORVANE_DEMO_SERVE)'
    : false;

// Transmit rates the first link may show, from the script's level lists.
const TOURS = [
  {
    name: 'hf',
    args: [],
    mode: 'HF modem · 2300 Hz',
    linkChip: 'HF · 2300 Hz',
    incomingChip: 'HF · 500 Hz',
    txRates: [175, 270, 363, 735, 2011, 2682, 3219, 4025],
    badges: ['LISTENING', 'CALLING', 'CONNECTED', 'LISTENING', 'INCOMING CALL', 'CONNECTED', 'LISTENING'],
    lines: [
      'CQFRAME N2CALL-2 500',
      'CONNECTED N0CALL N1CALL 2300',
      'DISCONNECTED',
      'CANCELPENDING',
      'CONNECTED N2CALL N0CALL-1 500',
    ],
    activity: [/Incoming Connection failed/, /N2CALL connected/, /QRT Received/],
  },
  {
    name: 'fm-narrow',
    args: ['--fm=narrow'],
    mode: 'FM modem · narrow',
    txRates: [566, 2390, 3188, 5668, 7087, 9567, 11162, 12750],
    badges: ['LISTENING', 'CONNECTED', 'LISTENING', 'CONNECTED', 'LISTENING'],
    lines: ['CONNECTED N0CALL N1CALL NARROW', 'DISCONNECTED', 'CONNECTED N2CALL N0CALL-1 NARROW'],
    activity: [/N2CALL connected/, /QRT Received/],
  },
  {
    name: 'fm-wide',
    args: ['--fm=wide'],
    mode: 'FM modem · wide',
    txRates: [566, 2390, 4040, 7185, 9580, 14144, 16932, 22102, 25210],
    badges: ['LISTENING', 'CONNECTED', 'LISTENING', 'CONNECTED', 'LISTENING'],
    lines: ['CONNECTED N0CALL N1CALL WIDE', 'DISCONNECTED', 'CONNECTED N2CALL N0CALL-1 WIDE'],
    activity: [/N2CALL connected/, /QRT Received/],
  },
];

// Is `want` found in `seen` in order, other entries allowed in between?
function in_order(seen, want) {
  let i = 0;
  for (const s of seen) if (i < want.length && s === want[i]) i++;
  return i === want.length;
}

// The Monitor writes only the cards in view: the tour reads every card, in a window
// tall enough for the whole view.
async function tour(chrome, t) {
  const context = await chrome.browser.newContext({ viewport: { width: 1400, height: 2400 } });
  let server = null;
  let started = Date.now();
  // The script's time, and the start of the cycle the tour follows.
  const script_now = () => ((Date.now() - started) * PACE) / 1000;
  let cycle = 0;
  // A wait for something the script does by `by` seconds into its cycle.
  const until = (by) => Math.max(SLACK_MS, ((cycle + by) * 1000) / PACE - (Date.now() - started) + SLACK_MS);
  try {
    const page = await context.newPage();
    const watch = await watch_page(page);
    // Every text the link badge and peer take, so that short states the tour
    // does not stop at are still seen in their order.
    await page.addInitScript(() => {
      window.__badges = [];
      window.__peers = [];
      const keep = (list, text) => {
        if (text && list[list.length - 1] !== text) list.push(text);
      };
      new MutationObserver(() => {
        keep(window.__badges, document.querySelector('#link-badge')?.textContent.trim());
        keep(window.__peers, document.querySelector('#link-peer')?.textContent.trim());
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    let shot = 0;
    const snap = (what) =>
      page.screenshot({
        path: join(SHOTS, `tour-${t.name}-${String(++shot).padStart(2, '0')}-${what}.png`),
        fullPage: true,
      });
    const text = (sel) => page.textContent(sel).then((s) => s.trim());
    const wait_text = (sel, want, by) =>
      page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent.trim() === w, [sel, want], {
        timeout: until(by),
      });
    const wait_match = (sel, re, by) =>
      page.waitForFunction(
        ([s, src]) => new RegExp(src).test(document.querySelector(s)?.textContent ?? ''),
        [sel, re.source],
        { timeout: until(by) },
      );
    // As an operator moves: a click on the view's button in the rail, or the
    // view's address when the rail does not offer it (Radio, with no radio).
    const show = async (view) => {
      if (await page.isVisible(`#rail-${view}`)) await page.click(`#rail-${view}`);
      else
        await page.evaluate((v) => {
          location.hash = `#${v}`;
        }, view);
      await page.waitForFunction((v) => !document.querySelector(`#view-${v}`).hidden, view, { timeout: 10000 });
    };

    // The demo's clock starts with its server: only once the page is ready to
    // load, so that a slow browser start does not eat the script's first seconds.
    server = await start_demo_serve(DEMO_SERVE, [...t.args, `--pace=${PACE}`]);
    started = Date.now();
    await page.goto(`${server.url}#monitor`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
    // A page that came up too late for the first call (a loaded machine)
    // follows the next cycle, from its quiet start.
    if (script_now() > 12) {
      cycle = CYCLE_S * Math.ceil((script_now() - 12) / CYCLE_S);
      while (script_now() < cycle) await new Promise((r) => setTimeout(r, 100));
      await page.evaluate(() => {
        window.__badges = [];
        window.__peers = [];
      });
    }
    await wait_text('#link-badge', 'LISTENING', 10);
    await wait_text('#mode-text', t.mode, 10);
    await wait_text('#foot-calls', 'N0CALL  N0CALL-1', 10);
    await snap('monitor-listening');
    // A browser on the demo engine is offered every view but the Observer's
    // (the demo serves no observer; the desktop window has it).
    assert.deepEqual(await page.$$eval('#rail-views .rail-btn', (bs) => bs.map((b) => b.dataset.view)), [
      'monitor',
      'radio',
      'audio',
      'session',
      'tests',
      'settings',
    ]);

    // The outgoing link to N1CALL, its speed one of the script's levels.
    await wait_text('#link-peer', 'N1CALL', 25);
    await wait_text('#link-sub', 'Outgoing link · this station called', 25);
    if (t.linkChip) {
      assert.deepEqual(
        await page
          .$$eval('#mon-link .card-tools .chips .chip', (cs) => cs.map((c) => c.textContent))
          .then((cs) => cs.slice(0, 1)),
        [t.linkChip],
      );
    }
    await wait_match('#speed-bps', /^[\d,]+ bps$/, 30);
    const bps = Number((await text('#speed-bps')).split(' ')[0].replaceAll(',', ''));
    assert.ok(t.txRates.includes(bps), `${bps} bps is a rate of the script's first link`);
    await wait_match('#mon-activity', /Connecting to N1CALL/, 30);
    await snap('monitor-linked');
    await show('audio');
    await snap('audio-linked');
    await show('session');
    await wait_match('#ses-ev-list', /CONNECTED N0CALL N1CALL/, 30);
    await snap('session-linked');

    // The link ends; the channel between the sessions.
    await show('monitor');
    await wait_match('#mon-activity', /DISCONNECT command received/, 75);
    await wait_text('#link-peer', 'No link', 75);
    await snap('monitor-after-first-link');

    // The incoming link from N2CALL, the Monitor in sight from the failed call
    // before it (the badge is drawn only while the Monitor shows).
    await wait_text('#link-peer', 'N2CALL', 112);
    await wait_text('#link-sub', 'Incoming link · the other station called', 112);
    if (t.incomingChip) await wait_match('#mon-link .card-tools .chips', new RegExp(t.incomingChip), 112);
    await snap('monitor-incoming');
    await show('settings');
    await snap('settings');

    // The end of the cycle: the other side's QRT, and the whole story in the logs.
    await show('monitor');
    await wait_match('#mon-activity', /QRT Received/, 145);
    await wait_text('#link-peer', 'No link', 145);
    await wait_text('#link-badge', 'LISTENING', 145);
    await snap('monitor-cycle-end');
    // The second half of the cycle, as the activity card still holds it.
    const activity = await text('#mon-activity');
    for (const re of t.activity) assert.match(activity, re);
    await show('session');
    for (const line of t.lines) await wait_match('#ses-ev-list', new RegExp(line), 10);
    await snap('session-cycle-end');
    // the views that do not follow the link, once the Monitor's story is told
    await show('radio');
    await snap('radio');
    await show('tests');
    await snap('tests');

    const badges = await page.evaluate(() => window.__badges);
    assert.ok(
      in_order(badges, t.badges),
      `link badges ${JSON.stringify(badges)} hold ${JSON.stringify(t.badges)} in order`,
    );
    const peers = await page.evaluate(() => window.__peers);
    assert.ok(in_order(peers, ['No link', 'N1CALL', 'No link', 'N2CALL', 'No link']), `peers ${JSON.stringify(peers)}`);
    assert.deepEqual(await watch.violations(), [], 'no security policy violation');
    assert.deepEqual(watch.errors, [], 'no page error');
  } catch (e) {
    // What the page showed when a wait ran out, beside the error.
    const page = context.pages()[0];
    if (page) {
      await page.screenshot({ path: join(SHOTS, `tour-${t.name}-failed.png`), fullPage: true }).catch(() => {});
      const seen = await page.evaluate(() => ({ badges: window.__badges, peers: window.__peers })).catch(() => null);
      e.message += ` (script time ${script_now().toFixed(1)} s, cycle from ${cycle} s; seen ${JSON.stringify(seen)})`;
    }
    throw e;
  } finally {
    await context.close();
    await server?.close();
  }
}

test('one cycle of the demo, every view, HF and FM', { skip, concurrency: true }, async (ctx) => {
  mkdirSync(SHOTS, { recursive: true });
  const chrome = await launch();
  try {
    await Promise.all(TOURS.map((t) => ctx.test(t.name, () => tour(chrome, t))));
  } finally {
    await chrome.close();
  }
});

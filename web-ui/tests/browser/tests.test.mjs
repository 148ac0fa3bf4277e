// The Tests view in headless Chromium against a scripted engine with the feature
// "tests": the start's enable rules as the engine's state changes, the request a
// caller sends, and the run and served cards built from recorded test records,
// with the limit icons and the throughput charts of the run and first served test.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, browser_suite, each_width, watch_page } from './harness.mjs';
import { SERVED_CONNECT, SPEED_RUN, test_state } from '../fixtures/test-records.mjs';

const suite = browser_suite();
const { skip } = suite;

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

// An engine that answers test requests and lets the test send it messages.
async function engine(page) {
  const api = { sent: [], send: null };
  await page.routeWebSocket('**/ws', (ws) => {
    const send = (m) => ws.send(JSON.stringify(m));
    api.send = send;
    send({
      type: 'hello',
      version: 'VERSION 0.1.0',
      demo: false,
      features: ['tests'],
      top_hz: 4000,
      config_path: '',
      activity_path: '',
      app_version: '0.1.0',
      app_commit: 'x',
    });
    send({ type: 'history', snr: [] });
    send({ ...STATUS, t: Date.now() / 1000 });
    send(test_state());
    ws.onMessage((m) => {
      const req = JSON.parse(String(m));
      api.sent.push(req);
      if (req.id == null) return;
      if (req.cmd === 'test_run')
        send({ type: 'reply', id: req.id, cmd: req.cmd, ok: false, text: 'the other station did not answer' });
      else send({ type: 'reply', id: req.id, cmd: req.cmd, ok: true, text: 'test stopped' });
    });
  });
  return api;
}

// The texts each canvas was last drawn with (since its last clear), and how many
// times it was cleared: what a chart shows, and whether it was drawn again.
function record_canvas_text() {
  const texts = new WeakMap();
  const clears = new WeakMap();
  window.__canvasTexts = (c) => texts.get(c) ?? [];
  window.__canvasClears = (c) => clears.get(c) ?? 0;
  const P = CanvasRenderingContext2D.prototype;
  const { clearRect, fillText } = P;
  P.clearRect = function clear_rect(...a) {
    texts.set(this.canvas, []);
    clears.set(this.canvas, (clears.get(this.canvas) ?? 0) + 1);
    return clearRect.apply(this, a);
  };
  P.fillText = function fill_text(text, ...a) {
    if (!texts.has(this.canvas)) texts.set(this.canvas, []);
    texts.get(this.canvas).push(String(text));
    return fillText.call(this, text, ...a);
  };
}

// A speed test this station served, newest, before the served connection test.
const SERVED_SPEED = {
  ...SPEED_RUN,
  caller: false,
  peer: 'N2CALL',
  t0: 1767000300,
  t_connect: 1767000304.5,
  t_end: 1767000370,
  samples: SPEED_RUN.samples.map((x) => ({ ...x, t: x.t + 300 })),
  timeline: SPEED_RUN.timeline.map((x) => ({ ...x, t: x.t + 300 })),
};

const canvas_texts = (page, sel) => page.$eval(sel, (c) => window.__canvasTexts(c));

const wait_text = (page, sel, text) =>
  page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [sel, text], { timeout: 10000 });

test('the Tests view: enable rules, the caller request, and results from test records', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.url });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(record_canvas_text);
  const eng = await engine(page);
  await page.goto(`${suite.server.url}#tests`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await wait_text(page, '#tst-mode', 'HF · 2300 Hz');
  assert.equal(await page.textContent('#tst-start'), 'Start test');

  // the enable rules, in their order, as the state changes
  const rules = [
    [
      { test: { call: '' } },
      'No call set: enter a call in Settings › Station (Calls at start), or set one from a client.',
    ],
    [
      { status: { cmd_client: true } },
      'A client (PAT or the like) is connected to the command port: close it first; the test drives the modem itself.',
    ],
    [{ status: { state: 'linked' } }, 'The modem has a call or a link in progress: wait until it is idle.'],
  ];
  for (const [over, reason] of rules) {
    eng.send({ ...STATUS, t: Date.now() / 1000, ...over.status });
    eng.send(test_state(over.test));
    await page.waitForFunction((r) => document.querySelector('#tst-line').textContent.endsWith(r), reason, {
      timeout: 10000,
    });
    assert.equal(await page.isDisabled('#tst-start'), true, reason);
  }
  eng.send({ ...STATUS, t: Date.now() / 1000 });
  eng.send(test_state());
  await page.fill('#tst-target', 'n1-1');
  await page.waitForFunction(() =>
    document.querySelector('#tst-line').textContent.endsWith("Enter the other station's call."),
  );
  await page.fill('#tst-target', 'n1call-15');
  assert.equal(await page.inputValue('#tst-target'), 'N1CALL-15', 'typed in upper case');
  await page.click('#tst-kind [data-value="max"]');
  // the speed kinds bring the banner about both ends of the link
  await page.waitForFunction(
    () =>
      document.querySelector('#tst-kind [data-value="max"]').getAttribute('aria-pressed') === 'true' &&
      !document.querySelector('#tst-speed-banner').hidden &&
      !document.querySelector('#tst-start').disabled,
  );
  await page.click('#tst-start');
  await wait_text(page, '#toast', 'the other station did not answer');
  const run = eng.sent.find((r) => r.cmd === 'test_run');
  assert.deepEqual(
    { ...run, id: 0 },
    { cmd: 'test_run', kind: 'speed', jump: true, target: 'N1CALL-15', secs: 60, id: 0 },
  );

  // a running test: its own kind and call, choosing a role is refused
  eng.send(
    test_state({ role: 'caller', run: { ...SPEED_RUN, done: false, phase: 'sending', t_end: null, peer: 'N7RUN' } }),
  );
  await wait_text(page, '#tst-start', 'Stop');
  assert.equal(await page.inputValue('#tst-target'), 'N7RUN');
  assert.equal(await page.textContent('#tst-run-status'), 'sending');
  await page.click('#tst-role [data-value="listener"]');
  await wait_text(page, '#toast', 'Stop the test first');

  // finished, with served tests: the cards from the records
  const finished = test_state({ run: SPEED_RUN, heard: [SERVED_SPEED, SERVED_CONNECT] });
  eng.send(finished);
  await wait_text(page, '#tst-run-status', 'PASSED');
  assert.equal(await page.textContent('#tst-run h2'), 'Speed test to N1CALL');
  assert.equal(await page.inputValue('#tst-target'), 'N1CALL-15', 'once the test ends, the call a start would send');
  assert.equal(await page.isVisible('#tst-heard'), true);
  assert.match(
    await page.textContent('#tst-heard-body > details:nth-child(2) > summary'),
    /STOPPED N2CALL · connection · \d\d:\d\d:\d\d · stopped early by the caller/,
  );

  // the limit of a way with a code shows with its icon; "unknown" shows nothing
  const ways = page.locator('#tst-run-body > .way-block');
  const sent = ways.nth(0);
  assert.equal(await sent.locator('.tests-limit').textContent(), 'Limited by: frames failed at L7');
  assert.equal(await sent.locator('.tests-limit svg.icon-warn').isVisible(), true, 'failures: the warning icon');
  const received = ways.nth(1);
  assert.equal(await received.locator('h3').first().textContent(), 'N1CALL → N0CALL');
  assert.equal(
    await received.evaluate((n) => n.querySelector('.tests-limit') === null),
    true,
    'no limit line for "unknown"',
  );
  assert.doesNotMatch(await received.textContent(), /Limited by/);

  // the throughput charts: seconds from the connection and a rate scale in k, in
  // the run card and in the newest served test
  const run_chart = '#tst-run-body canvas.tests-throughput';
  const served_chart = '#tst-heard-body > details:nth-child(1) canvas.tests-throughput';
  for (const sel of [run_chart, served_chart]) {
    await page.waitForFunction((s) => window.__canvasTexts(document.querySelector(s)).length > 0, sel, {
      timeout: 10000,
    });
    const texts = await canvas_texts(page, sel);
    assert.deepEqual(
      texts.filter((x) => / s$/.test(x)),
      ['10 s', '20 s', '30 s', '40 s', '50 s', '60 s'],
      sel,
    );
    assert.deepEqual(
      texts.filter((x) => !/ s$/.test(x)),
      ['0', '500', '1.0k', '1.5k', '2.0k'],
      sel,
    );
  }
  assert.equal(await page.textContent('#tst-run-body h3:has(+ div + canvas.tests-throughput)'), 'Throughput');
  assert.equal(
    await page.textContent('#tst-run-body div:has(+ canvas.tests-throughput)'),
    'N0CALL → N1CALL · N1CALL → N0CALL',
  );
  assert.equal(await page.$('#tst-heard-body > details:nth-child(2) canvas'), null, 'a connection test has no chart');

  // the same state again draws nothing again
  const clears = () => page.$eval(run_chart, (c) => window.__canvasClears(c));
  const before = await clears();
  eng.send(finished);
  eng.send({ ...STATUS, t: Date.now() / 1000, mycalls: ['N0CALL', 'N9NEW'] });
  await page.waitForFunction(
    () => [...document.querySelectorAll('#station .chip')].some((c) => c.textContent === 'N9NEW'),
    null,
    { timeout: 10000 },
  );
  assert.equal(await clears(), before, 'an unchanged chart is not drawn again');
  // the system's theme turning dark (the context starts light): drawn again in its colours
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(([s, n]) => window.__canvasClears(document.querySelector(s)) > n, [run_chart, before], {
    timeout: 10000,
  });
  // the view scrolls inside the page: a tall window shows the cards whole, charts and all
  await page.setViewportSize({ width: 1280, height: 3000 });
  await page.waitForFunction(
    ([s, n]) => window.__canvasClears(document.querySelector(s)) > n + 1,
    [run_chart, before],
    { timeout: 10000 },
  );
  await page.screenshot({ path: join(SHOTS, 'tests-dark-1280.png'), animations: 'disabled' });
  const dark = await clears();
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(([s, n]) => window.__canvasClears(document.querySelector(s)) > n, [run_chart, dark], {
    timeout: 10000,
  });
  await page.screenshot({ path: join(SHOTS, 'tests-light-tall-1280.png'), animations: 'disabled' });
  await page.click('#tst-run button:has-text("Copy results")');
  await wait_text(page, '#toast', 'Results copied');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied.split('\n')[1], 'N0CALL called N1CALL: PASSED (both ways measured)');

  for (const width of [1280, 1000, 600]) {
    await page.setViewportSize({ width, height: 900 });
    await page.screenshot({ path: join(SHOTS, `tests-${width}.png`), fullPage: true });
  }
  assert.deepEqual(await each_width(page, 'tests'), [], 'nothing cut, nothing out of reach');
  // a choice is as wide as its buttons, not as its card
  await page.setViewportSize({ width: 1280, height: 900 });
  for (const sel of ['#tst-role', '#tst-kind']) {
    const [box, buttons] = await page.$eval(sel, (n) => [
      n.getBoundingClientRect().width,
      [...n.querySelectorAll('button')].reduce((w, b) => {
        const r = document.createRange();
        r.selectNodeContents(b);
        return w + r.getBoundingClientRect().width + 24;
      }, 0),
    ]);
    assert.ok(box <= buttons + 8, `${sel}: ${box} px for ${buttons} px of buttons`);
  }
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

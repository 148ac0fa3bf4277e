// The Tests view in headless Chromium against a scripted engine with the feature
// "tests": the start's enable rules as the engine's state changes, the request a
// caller sends, and the run and served cards built from recorded test records.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, browser_suite, watch_page } from './harness.mjs';
import { SERVED_CONNECT, SPEED_RUN, test_state } from '../fixtures/test-records.mjs';

const suite = browser_suite();
const { skip } = suite;

const STATUS = {
  type: 'status', state: 'idle', peer: null, listen: true, mycalls: ['N0CALL'], ptt: false, busy: false, mode: 'hf', bw: 2300,
  compression: 'TEXT', tx_bytes: 0, rx_bytes: 0, level_db: -38, floor_db: -61.0, drive: -5, audio_ok: true, faults: [],
  cmd_client: false, data_client: false, kiss_clients: 0, kiss_peers: [],
};

// An engine that answers test requests and lets the test send it messages.
async function engine(page) {
  const api = { sent: [], send: null };
  await page.routeWebSocket('**/ws', (ws) => {
    const send = (m) => ws.send(JSON.stringify(m));
    api.send = send;
    send({ type: 'hello', version: 'VERSION 0.1.0', demo: false, features: ['tests'], top_hz: 4000, config_path: '', activity_path: '', app_version: '0.1.0', app_commit: 'x' });
    send({ type: 'history', snr: [] });
    send({ ...STATUS, t: Date.now() / 1000 });
    send(test_state());
    ws.onMessage((m) => {
      const req = JSON.parse(String(m));
      api.sent.push(req);
      if (req.id == null) return;
      if (req.cmd === 'test_run') send({ type: 'reply', id: req.id, cmd: req.cmd, ok: false, text: 'the other station did not answer' });
      else send({ type: 'reply', id: req.id, cmd: req.cmd, ok: true, text: 'test stopped' });
    });
  });
  return api;
}

const wait_text = (page, sel, text) => page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [sel, text], { timeout: 10000 });

test('the Tests view: enable rules, the caller request, and results from test records', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.url });
  const page = await context.newPage();
  const watch = await watch_page(page);
  const eng = await engine(page);
  await page.goto(`${suite.server.url}#tests`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await wait_text(page, '#tst-mode', 'HF · 2300 Hz');
  assert.equal(await page.textContent('#tst-start'), 'Start test');

  // the enable rules, in their order, as the state changes
  const rules = [
    [{ test: { call: '' } }, 'No call set: enter a call in Settings › Station (Calls at start), or set one from a client.'],
    [{ status: { cmd_client: true } }, 'A client (PAT or the like) is connected to the command port: close it first; the test drives the modem itself.'],
    [{ status: { state: 'linked' } }, 'The modem has a call or a link in progress: wait until it is idle.'],
  ];
  for (const [over, reason] of rules) {
    eng.send({ ...STATUS, t: Date.now() / 1000, ...over.status });
    eng.send(test_state(over.test));
    await page.waitForFunction((r) => document.querySelector('#tst-line').textContent.endsWith(r), reason, { timeout: 10000 });
    assert.equal(await page.isDisabled('#tst-start'), true, reason);
  }
  eng.send({ ...STATUS, t: Date.now() / 1000 });
  eng.send(test_state());
  await page.fill('#tst-target', 'n1-1');
  await page.waitForFunction(() => document.querySelector('#tst-line').textContent.endsWith("Enter the other station's call."));
  await page.fill('#tst-target', 'n1call-15');
  assert.equal(await page.inputValue('#tst-target'), 'N1CALL-15', 'typed in upper case');
  await page.click('#tst-kind [data-value="max"]');
  // the speed kinds bring the banner about both ends of the link
  await page.waitForFunction(() => document.querySelector('#tst-kind [data-value="max"]').getAttribute('aria-pressed') === 'true'
    && !document.querySelector('#tst-speed-banner').hidden && !document.querySelector('#tst-start').disabled);
  await page.click('#tst-start');
  await wait_text(page, '#toast', 'the other station did not answer');
  const run = eng.sent.find((r) => r.cmd === 'test_run');
  assert.deepEqual({ ...run, id: 0 }, { cmd: 'test_run', kind: 'speed', jump: true, target: 'N1CALL-15', secs: 60, id: 0 });

  // a running test: its own kind and call, choosing a role is refused
  eng.send(test_state({ role: 'caller', run: { ...SPEED_RUN, done: false, phase: 'sending', t_end: null, peer: 'N7RUN' } }));
  await wait_text(page, '#tst-start', 'Stop');
  assert.equal(await page.inputValue('#tst-target'), 'N7RUN');
  assert.equal(await page.textContent('#tst-run-status'), 'sending');
  await page.click('#tst-role [data-value="listener"]');
  await wait_text(page, '#toast', 'Stop the test first');

  // finished, with a served test: the cards from the records
  eng.send(test_state({ run: SPEED_RUN, heard: [SERVED_CONNECT] }));
  await wait_text(page, '#tst-run-status', 'PASSED');
  assert.equal(await page.textContent('#tst-run h2'), 'Speed test to N1CALL');
  assert.match(await page.textContent('#tst-run-body'), /Limited by: frames failed at L7/);
  assert.equal(await page.isVisible('#tst-heard'), true);
  assert.match(await page.textContent('#tst-heard summary'), /STOPPED N2CALL · connection · \d\d:\d\d:\d\d · stopped early by the caller/);
  await page.click('#tst-run button:has-text("Copy results")');
  await wait_text(page, '#toast', 'Results copied');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied.split('\n')[1], 'N0CALL called N1CALL: PASSED (both ways measured)');

  for (const width of [1280, 1000, 600]) {
    await page.setViewportSize({ width, height: 900 });
    await page.screenshot({ path: join(SHOTS, `tests-${width}.png`), fullPage: true });
  }
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

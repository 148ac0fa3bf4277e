// The Monitor in Chromium: the link as the stream plays it, and the cards the
// demo never shows (radio, system, offset, KISS text) from crafted frames.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, browser_suite, play_demo_stream, record, watch_page } from './harness.mjs';

const suite = browser_suite();
const { skip } = suite;

const text = (page, sel) => page.textContent(sel).then((t) => t.trim());
const wait_text = (page, sel, want, timeout = 15000) =>
  page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent.trim() === w, [sel, want], { timeout });

// The Monitor writes only the cards in view: the cases that read every card see
// them all in a window tall enough for the whole view.
const WHOLE_MONITOR = { width: 1400, height: 2400 };

test('the link card, lamps and cards follow a call and a link', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: WHOLE_MONITOR });
  const page = await context.newPage();
  const watch = await watch_page(page);
  // Every state the link card and the busy lamp take: the script's short ones
  // (the busy channel, the call, the first speed level) are seen however slowly
  // the test reads them.
  const seen = await record(page, () => {
    const t = (sel) => document.querySelector(sel)?.textContent.trim();
    return {
      badge: t('#link-badge'),
      peer: t('#link-peer'),
      busy: t('#lamp-busy .lamp-sub'),
      speed: t('#speed-value'),
      bps: t('#speed-bps'),
    };
  });
  const stream = suite.server.demo ? null : await play_demo_stream(page, { hold: true });
  // the script's clock starts with this case: it listens for its first 14 s
  const server = await suite.fresh();
  await page.goto(server.url);
  await wait_text(page, '#link-badge', 'LISTENING');
  assert.equal(await text(page, '#link-peer'), 'No link');
  await page.waitForFunction(() => document.querySelectorAll('#station .chip').length > 0, null, { timeout: 15000 });
  const calls = await page.$$eval('#station .chip', (cs) => cs.map((c) => c.textContent));
  assert.equal(calls[0], 'N0CALL');
  assert.equal(await text(page, '#link-sub'), `Listening for calls to ${calls.join(', ')}`);
  assert.equal(await text(page, '#btn-listen'), 'Stop listening');
  assert.equal(await page.isVisible('#btn-disconnect'), false);
  assert.equal(await text(page, '#foot-calls'), calls.join('  '));
  assert.equal(await text(page, '#foot-drive'), '-5 dB');
  assert.equal(await page.isVisible('#mon-system'), false, 'no system card without a report');
  assert.equal(await page.isVisible('#mon-radio'), false, 'no radio card without a radio');
  stream?.go();
  if (suite.server.demo) {
    // the demo's HF script: a busy channel and a CQ at 8 s, the call at 14 s, the link at 18.5 s
    await page.waitForFunction(
      () => /CQ from N2CALL-2 · 500 Hz/.test(document.querySelector('#mon-events').textContent),
      null,
      { timeout: 15000 },
    );
    await wait_text(page, '#link-badge', 'CONNECTED', 40000);
    await wait_text(page, '#data-sent', '5.20 kB', 15000);
    const states = await seen();
    const at = (want, what) => {
      const i = states.findIndex((s) => Object.entries(want).every(([k, v]) => s[k] === v));
      assert.ok(i >= 0, `${what}: ${JSON.stringify(want)} among ${JSON.stringify(states)}`);
      return i;
    };
    const busy = at({ busy: 'channel busy' }, 'the busy channel');
    const calling = at({ badge: 'CALLING', peer: 'Calling…' }, 'the call');
    const first = at({ speed: 'L4', bps: '175 bps' }, 'the first speed level');
    assert.ok(busy < calling && calling < first, 'in the order of the script');
  }
  await wait_text(page, '#link-badge', 'CONNECTED', suite.server.demo ? 40000 : 15000);
  await wait_text(page, '#link-peer', 'N1CALL');
  assert.equal(await text(page, '#link-sub'), 'Outgoing link · this station called');
  assert.deepEqual(await page.$$eval('#mon-link .card-tools .chips .chip', (cs) => cs.map((c) => c.textContent)), [
    'HF · 2300 Hz',
    'TEXT',
  ]);
  assert.equal(await page.isVisible('#btn-listen'), false);
  assert.equal(await page.isVisible('#btn-disconnect'), true);
  assert.equal(await page.isVisible('#btn-abort'), true);
  assert.equal(await text(page, '#lamp-connected .lamp-sub'), 'N1CALL');
  await page.waitForFunction(() =>
    /Connected N0CALL → N1CALL · 2300 Hz/.test(document.querySelector('#mon-events').textContent),
  );
  await page.waitForFunction(() => /Connected to N1CALL/.test(document.querySelector('#mon-activity').textContent));
  await page.screenshot({ path: join(SHOTS, 'monitor-linked.png'), fullPage: true });
  // a host line goes out on the status socket
  await page.click('#btn-disconnect');
  await assert_clean(page, watch);
  await context.close();
  await server.close();
});

async function assert_clean(page, watch) {
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
}

test('crafted frames: radio, offset, system, KISS text, faults and a radio request', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: WHOLE_MONITOR });
  const page = await context.newPage();
  const watch = await watch_page(page);
  const sent = [];
  let send_status;
  await page.routeWebSocket('**/ws', (ws) => {
    const now = Date.now() / 1000;
    const send = (m) => ws.send(JSON.stringify(m));
    send({ type: 'hello', version: 'VERSION 0.1.0', demo: false, features: [], app_version: '0.1.0' });
    const status = {
      type: 'status',
      t: now,
      state: 'idle',
      listen: true,
      mycalls: ['N0CALL'],
      mode: 'hf',
      bw: 500,
      level_db: -40,
      floor_db: -61,
      audio_ok: true,
      offset_hz: -72.4,
      offset_n: 2,
      offset_spread_hz: 2,
      offset_frames: 1,
      rig: {
        name: 'IC-7300',
        model: 3073,
        port: '/dev/ttyUSB0',
        protocol: 'HF',
        ok: true,
        error: '',
        updated: now - 7,
        age_s: 7,
        poll: 2,
        poll_held: '',
        freq_hz: 14105000,
        freq_offset_hz: 0,
        mode: 'PKTUSB',
        width_hz: 0,
        can_set_freq: true,
        can_set_mode: true,
        preset_freq_hz: 14105000,
        preset_mode: 'PKTUSB',
        modes: ['USB', 'PKTUSB'],
        round_trip_ms: 0,
      },
    };
    send(status);
    send_status = (rig) => send({ ...status, t: Date.now() / 1000, rig: { ...status.rig, ...rig } });
    send({ type: 'system', os: 'linux', cpus: 4, every: 5, cpu_pct: 2.5, rss_mb: 50, underruns_1m: 3, underruns: 3 });
    const addr = (call, ssid, last) =>
      [...call.padEnd(6, ' ')].map((c) => c.charCodeAt(0) << 1).concat([0x60 | (ssid << 1) | (last ? 1 : 0)]);
    const frame = [
      0,
      ...addr('CQ', 0, false),
      ...addr('N2CALL', 2, true),
      0x03,
      0xf0,
      ...Buffer.from('<img src=x onerror=alert(1)>'),
    ];
    send({ type: 'log', t: now, dir: 'K<', text: `${frame.length} c0${Buffer.from(frame).toString('hex')}c0` });
    ws.onMessage((m) => {
      const req = JSON.parse(String(m));
      sent.push(req);
      if (req.cmd === 'rig_set') send({ type: 'reply', id: req.id, ok: true, text: 'set to 7.074.000 MHz' });
    });
  });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.querySelector('#mon-radio')?.hidden === false, null, { timeout: 10000 });
  assert.equal(await page.isVisible('#mon-radio'), true);
  assert.match(await text(page, '#mon-radio .chips'), /not read for 7 s/);
  assert.equal(await text(page, '.radio-freq'), '14.105.000');
  assert.equal(await page.textContent('#mon-link .card-tools > .chip:not([hidden])'), 'offset \u221272 Hz (2 bursts)');
  assert.equal(await page.isVisible('#mon-system'), true);
  assert.match(await text(page, '#mon-system'), /Linux · 4 cores · every 5 s/);
  const kiss = await text(page, '#mon-events');
  assert.match(kiss, /Broadcast N2CALL-2 → CQ: <img src=x onerror=alert\(1\)>/);
  assert.equal(await page.$('#mon-events img'), null, 'radio text stays text');
  // set a frequency: ask first, then the request with its reply
  await page.fill('#mon-radio input', '7074');
  await page.click('#mon-radio button:has-text("Set frequency")');
  assert.equal(await text(page, '#mon-radio .confirm-text'), 'Set the radio to 7.074.000 MHz (now 14.105.000 MHz)?');
  await page.click('#mon-radio .confirm-strip .btn-primary');
  await wait_text(page, '#toast', 'set to 7.074.000 MHz', 5000);
  assert.deepEqual(
    sent.filter((r) => r.cmd === 'rig_set').map((r) => [r.freq_hz, typeof r.id]),
    [[7074000, 'number']],
  );
  // the mode list follows the radio's mode as it is read, but not while the operator holds it
  assert.equal(await page.inputValue('#mon-radio select'), 'PKTUSB');
  send_status({ mode: 'USB' });
  await page.waitForFunction(() => document.querySelector('#mon-radio select').value === 'USB', null, {
    timeout: 5000,
  });
  await page.focus('#mon-radio select');
  send_status({ mode: 'PKTUSB', width_hz: 2400 });
  await page.waitForFunction(
    () => /PKTUSB 2400 Hz/.test(document.querySelector('#mon-radio .chips').textContent),
    null,
    { timeout: 5000 },
  );
  assert.equal(await page.inputValue('#mon-radio select'), 'USB', "a focused list keeps the operator's pick");
  await page.screenshot({ path: join(SHOTS, 'monitor-crafted.png'), fullPage: true });
  await assert_clean(page, watch);
  await context.close();
});

test('received audio plays from ./audio and reports the end of the stream', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.routeWebSocket('**/ws', (ws) => {
    ws.send(
      JSON.stringify({
        type: 'hello',
        version: 'VERSION 0.1.0',
        demo: false,
        features: ['rx_audio'],
        app_version: '0.1.0',
      }),
    );
    ws.send(
      JSON.stringify({
        type: 'status',
        t: Date.now() / 1000,
        state: 'idle',
        listen: true,
        mode: 'hf',
        bw: 500,
        audio_ok: true,
      }),
    );
  });
  let audio = null;
  let frames = 0;
  await page.routeWebSocket('**/audio', (ws) => {
    audio = ws;
    const tone = Buffer.alloc(3200);
    for (let i = 0; i < 1600; i++) tone.writeInt16LE(Math.round(8000 * Math.sin(i / 5)), i * 2);
    const timer = setInterval(() => {
      frames++;
      ws.send(tone);
    }, 100);
    timer.unref();
    ws.onClose(() => clearInterval(timer));
  });
  await page.goto(suite.server.url);
  await page.waitForSelector('#mon-rx:not([hidden])', { timeout: 10000 });
  assert.equal(await text(page, '#mon-rx button'), 'Play');
  await page.click('#mon-rx button');
  await wait_text(page, '#mon-rx button', 'Stop', 5000);
  assert.equal(await page.getAttribute('#mon-rx button', 'aria-pressed'), 'true');
  for (const deadline = Date.now() + 10000; frames === 0 && Date.now() < deadline; ) await page.waitForTimeout(50);
  assert.ok(frames > 0, 'the audio stream sends');
  await audio.close();
  await wait_text(page, '#toast', 'Received audio: the audio stream ended (the engine restarting or stopped)', 5000);
  await wait_text(page, '#mon-rx button', 'Play', 2000);
  await assert_clean(page, watch);
  await context.close();
});

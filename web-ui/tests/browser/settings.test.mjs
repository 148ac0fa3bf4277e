// The Settings view in headless Chromium: editing, the form's own checks and the
// program's (config_check) beside their fields, saving, export and import against
// the demo engine's in-memory configuration; the device lists empty there; and,
// through the stand-in desktop shell with recorded answers, the device lists
// filled, the question before a save that sets the radio, the token written on a
// save, the CAT check and the engine's start and stop buttons; the radio's serial
// lines and split fields, and the USB devices' reading ended when Settings is left.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { HAVE_DEMO, SHOTS, browser_suite, each_width, fake_shell, layout_faults, watch_page } from './harness.mjs';

const suite = browser_suite();
const { skip } = suite;
const demoSkip = skip || (HAVE_DEMO ? false : 'needs corvane-demo-serve');
const CONFIG = JSON.parse(readFileSync(new URL('./settings-config.json', import.meta.url), 'utf8'));
const with_keys = (patch) => {
  const c = JSON.parse(JSON.stringify(CONFIG));
  for (const [s, kv] of Object.entries(patch)) Object.assign(c[s], kv);
  return c;
};

const text = (page, sel) => page.$eval(sel, (n) => n.textContent);
const wait_text = (page, sel, want, timeout = 15000) =>
  page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent === w, [sel, want], { timeout });
const wait_value = (page, sel, want, timeout = 15000) =>
  page.waitForFunction(([s, w]) => document.querySelector(s)?.value === w, [sel, want], { timeout });

// The program's refusal of a configuration is an HTTP 400, which Chromium logs.
async function assert_clean(page, watch, refusals = false) {
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  const errors = refusals
    ? watch.errors.filter((e) => !/Failed to load resource: the server responded with a status of 400/.test(e))
    : watch.errors;
  assert.deepEqual(errors, [], 'no page error');
}

async function open_demo() {
  const context = await suite.chrome.browser.newContext({
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
  });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.goto(`${suite.server.url}#settings`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await wait_text(page, '#set-message', 'Saved', 10000);
  return { context, page, watch };
}

// Holds the answers of the named commands until the test lets them through with
// `window.__release(name)`, so that a test can act while one is on its way.
function hold_commands(names) {
  const shell = window.__CORVANE__;
  const held = [];
  window.__held = (name) => held.filter((h) => h.name === name).length;
  window.__release = (name) => {
    for (const h of held.filter((x) => x.name === name)) {
      held.splice(held.indexOf(h), 1);
      h.go();
    }
  };
  const invoke = (name, args) =>
    names.includes(name)
      ? new Promise((resolve, reject) => held.push({ name, go: () => shell.invoke(name, args).then(resolve, reject) }))
      : shell.invoke(name, args);
  window.__CORVANE__ = Object.freeze({ ...shell, invoke });
}

// The desktop window through the stand-in shell: `replies` adds recorded answers;
// `held` names commands whose answers wait for the test.
async function open_desktop(replies = {}, config = CONFIG, held = [], ready = 'Saved') {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(() =>
    localStorage.setItem('corvane.prefs', JSON.stringify({ autoStart: false, autoStartChosen: true })),
  );
  await page.addInitScript(fake_shell, {
    replies: {
      ui_hints: [
        {
          ok: {
            addr: '',
            demo: false,
            view: 'settings',
            theme: null,
            default_config: '/home/op/.config/corvane/corvane.toml',
            tray: false,
            platform: 'linux',
            mode: 'engine',
            app_version: '0.1.0',
            app_commit: 'abc1234',
          },
        },
      ],
      connect: [{ ok: '127.0.0.1:8320' }],
      config_get: [{ ok: { config, exists: true, toml: '# the file\n', notes: [] } }],
      config_check: [{ ok: '# checked\n' }],
      list_devices: [{ ok: [] }],
      list_trusdx: [{ ok: [] }],
      list_hid: [{ ok: [] }],
      engine_find: [{ ok: '/usr/bin/corvane' }],
      ...replies,
    },
  });
  if (held.length > 0) await page.addInitScript(hold_commands, held);
  await page.goto(`${suite.server.url}`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  if (ready) await wait_text(page, '#set-message', ready, 10000);
  return {
    context,
    page,
    watch,
    calls: (name) => page.evaluate((n) => window.__calls.filter((c) => c[0] === n).map((c) => c[1]), name),
  };
}

test(
  "demo: a wrong value shows its message beside its field, the program's own too; the fixed form saves",
  { skip: demoSkip },
  async () => {
    const { context, page, watch } = await open_demo();
    assert.equal(await page.$eval('#set-path', (n) => n.value), '(demo: kept in memory)');
    assert.equal(await page.$eval('#set-path', (n) => n.readOnly), true);
    await page.waitForFunction(
      () => /^Serving this page \(pid \d+\)$/.test(document.querySelector('#set-engine-state').textContent),
      null,
      { timeout: 15000 },
    );
    assert.equal(await page.$eval('#set-savebar', (n) => n.hidden), true, 'nothing to save');

    // the form's own checks, a table of wrong values
    for (const [sel, value, message] of [
      ['#set-f-station-mycalls', 'n0call, n0call-1 x', 'X is not a valid call.'],
      ['#set-f-host-cmd-port', '70000', 'Between 1 and 65534.'],
      ['#set-f-host-kiss-port', 'many', 'A number is needed.'],
    ]) {
      const before = await page.$eval(sel, (n) => n.value);
      await page.fill(sel, value);
      await wait_text(page, `${sel}-error`, message);
      assert.equal(await text(page, '#set-message'), '1 field to fix');
      assert.equal(await page.$eval('#set-savebar', (n) => n.hidden), false);
      await page.fill(sel, before);
      await page.waitForFunction((s) => document.querySelector(`${s}-error`).hidden, sel, { timeout: 10000 });
    }

    // a value only the program refuses: its exact words beside the field
    await page.fill('#set-f-log-keep', '500');
    await wait_text(page, '#set-f-log-keep-error', 'log.keep 500 (0-100)');
    assert.equal(await text(page, '#set-message'), 'log.keep 500 (0-100)');
    await page.fill('#set-f-log-keep', '5');
    await page.fill('#set-f-station-mycalls', 'n0call n0call-1');
    await wait_text(page, '#set-message', 'Unsaved changes');
    await page.waitForFunction(
      () =>
        /keep = 5/.test(document.querySelector('#set-toml-text').value) &&
        /N0CALL-1/.test(document.querySelector('#set-toml-text').value),
      null,
      { timeout: 10000 },
    );
    assert.equal(await page.$eval('#set-revert', (n) => n.hidden), false);

    await page.click('#set-save');
    await wait_text(page, '#set-message', 'Saved');
    await wait_text(page, '#toast', 'Saved (demo: kept in memory)');
    const stored = await page.evaluate(
      async () => (await (await fetch('./api/config_get', { method: 'POST', body: '{"path":""}' })).json()).config,
    );
    assert.deepEqual([stored.station.mycalls, stored.log.keep], [['N0CALL', 'N0CALL-1'], 5]);
    await page.fill('#set-f-station-mycalls', '');
    await page.click('#set-load');
    await wait_value(page, '#set-f-station-mycalls', 'N0CALL N0CALL-1');
    await assert_clean(page, watch, true);
    await context.close();
  },
);

test(
  "demo: the status token is masked until shown and kept out of the page's storage",
  { skip: demoSkip },
  async () => {
    const { context, page, watch } = await open_demo();
    const token = 'tok-4f1e2d3c-secret';
    assert.equal(await page.getAttribute('#set-f-host-status-token', 'type'), 'password');
    await page.fill('#set-f-host-status-token', token);
    await page.click('#set-f-host-status-token-show');
    assert.equal(await page.getAttribute('#set-f-host-status-token', 'type'), 'text');
    assert.equal(await text(page, '#set-f-host-status-token-show'), 'Hide');
    await page.click('#set-f-host-status-token-show');
    assert.equal(await page.getAttribute('#set-f-host-status-token', 'type'), 'password');
    await page.click('#set-save');
    await wait_text(page, '#set-message', 'Saved');
    const kept = await page.evaluate(() =>
      JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)]),
    );
    assert.equal(kept.includes(token), false, 'the token is in no storage');
    await assert_clean(page, watch);
    await context.close();
  },
);

test('demo: export downloads corvane.toml; import fills the form for review', { skip: demoSkip }, async () => {
  const { context, page, watch } = await open_demo();
  await page.fill('#set-f-host-cmd-port', '0');
  await page.click('#set-export');
  await wait_text(page, '#set-toml-result', 'Fix the marked fields first.');
  await page.fill('#set-f-host-cmd-port', '8400');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#set-export')]);
  assert.equal(download.suggestedFilename(), 'corvane.toml');
  assert.match(readFileSync(await download.path(), 'utf8'), /cmd_port = 8400/);
  await wait_text(page, '#set-toml-result', 'Exported to corvane.toml (downloaded)');

  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#set-import')]);
  await chooser.setFiles({
    name: 'shack.toml',
    mimeType: 'text/plain',
    buffer: Buffer.from('[station]\nmycalls = ["W1AW"]\n\n[host]\ncmd_port = 8500\n'),
  });
  await wait_text(page, '#set-toml-result', 'Imported shack.toml: review it, then Save.');
  assert.equal(await page.$eval('#set-f-station-mycalls', (n) => n.value), 'W1AW');
  assert.equal(await page.$eval('#set-f-host-cmd-port', (n) => n.value), '8500');
  assert.equal(await page.$eval('#set-save-now', (n) => n.hidden), false);
  assert.equal(await text(page, '#set-message'), 'Unsaved changes');

  // the TOML box applied to the form; a text that does not parse changes nothing
  await page.fill('#set-toml-text', '[host]\ncmd_port = 8600\n');
  await page.click('#set-toml-apply');
  await wait_value(page, '#set-f-host-cmd-port', '8600');
  await page.fill('#set-toml-text', '[host]\ncmd_port = = 1\n');
  await page.click('#set-toml-apply');
  await page.waitForFunction(() => document.querySelector('#set-message').classList.contains('is-error'), null, {
    timeout: 10000,
  });
  assert.equal(await page.$eval('#set-f-host-cmd-port', (n) => n.value), '8600');
  await assert_clean(page, watch, true);
  await context.close();
});

test('demo: the device lists are empty', { skip: demoSkip }, async () => {
  const { context, page, watch } = await open_demo();
  assert.deepEqual(await page.$$eval('#set-f-audio-input option', (os) => os.map((o) => o.textContent)), [
    'Default device',
  ]);
  await page.click('#set-f-ptt-method button[data-value="serial"]');
  await wait_text(page, '#set-f-ptt-serial-port-found', 'No serial ports found.');
  assert.deepEqual(await page.$$eval('#set-f-ptt-serial-port-pick option', (os) => os.map((o) => o.textContent)), [
    'No serial ports found',
  ]);
  await page.click('#set-f-ptt-method button[data-value="cm108"]');
  await wait_text(page, '#set-f-ptt-cm108-device-found', 'No HID devices visible.');
  assert.equal(await page.$eval('#set-digirig', (n) => n.hidden), true);
  await page.click('#set-f-ptt-method button[data-value="hamlib"]');
  await wait_text(page, '#set-rig-info', 'Hamlib rig control is not built into this engine.');
  await wait_text(page, '#set-in-chip', 'demo');
  assert.match(
    await text(page, '#set-in-note'),
    /^Demo: the scripted session's input\. The gain is applied in software/,
  );
  await assert_clean(page, watch);
  await context.close();
});

const DIGIRIG = (n, card, serial, port, cm) => ({
  n,
  sound_card: card,
  input: `hw:${card},0`,
  output: `hw:${card},0`,
  backend: 'alsa',
  serial,
  serial_port: port,
  cm108_device: cm,
});

test('desktop: device lists from recorded answers, a port not present, and Use Digirig', { skip }, async () => {
  const { context, page, watch } = await open_desktop(
    {
      list_devices: [
        {
          ok: [
            { name: 'hw:1,0', kind: 'source' },
            { name: 'hw:2,0', kind: 'source' },
            { name: 'hw:1,0', kind: 'sink' },
            { name: 'Digirig 1', kind: 'digirig', digirig: DIGIRIG(1, 1, 'd1', '/dev/ttyUSB0', '') },
            { name: 'Digirig 2', kind: 'digirig', digirig: DIGIRIG(2, 2, 'd2', '/dev/ttyUSB1', '/dev/hidraw3') },
          ],
        },
      ],
      list_trusdx: [
        {
          ok: [
            { name: '/dev/ttyUSB0', desc: 'CP2102', allowed: true, usb_path: '', label: '/dev/ttyUSB0 — CP2102' },
            { name: '/dev/ttyUSB1', desc: 'CP2102', allowed: true, usb_path: '', label: '/dev/ttyUSB1 — CP2102' },
          ],
        },
      ],
      list_hid: [
        {
          ok: [
            { vid: 0x046d, pid: 0xc52b, name: 'Logitech receiver', path: '/dev/hidraw0', cm108: false },
            { vid: 0x0d8c, pid: 0x0012, name: 'C-Media USB Audio', path: '/dev/hidraw3', cm108: true },
          ],
        },
      ],
    },
    with_keys({ ptt: { method: 'serial', serial_port: '/dev/ttyUSB9' } }),
  );
  await wait_text(
    page,
    '#set-f-ptt-serial-port-found',
    "'/dev/ttyUSB9' is not present now: choose one that is (the list beside it).",
  );
  assert.equal(await page.$eval('#set-f-ptt-serial-port-found', (n) => n.classList.contains('set-warn')), true);
  assert.deepEqual(await page.$$eval('#set-f-ptt-serial-port-pick option', (os) => os.map((o) => o.textContent)), [
    'Choose (2 found)…',
    '/dev/ttyUSB0 — CP2102',
    '/dev/ttyUSB1 — CP2102',
  ]);
  await page.selectOption('#set-f-ptt-serial-port-pick', '/dev/ttyUSB1');
  assert.equal(await page.$eval('#set-f-ptt-serial-port', (n) => n.value), '/dev/ttyUSB1');
  await wait_text(page, '#set-f-ptt-serial-port-found', '2 serial ports found.');
  assert.deepEqual(await page.$$eval('#set-f-audio-input option', (os) => os.map((o) => o.textContent)), [
    'Default device',
    'hw:1,0',
    'hw:2,0',
  ]);

  assert.deepEqual(await page.$$eval('#set-digirig-list button', (bs) => bs.map((b) => b.textContent)), [
    'Use Digirig 1',
    'Use Digirig 2',
    'Use with CM108 GPIO PTT',
  ]);
  assert.equal(
    await page.$eval('#set-digirig-list [data-n="2"] p', (n) => n.textContent),
    'Sound card 2: in hw:2,0, out hw:2,0 (alsa) · serial d2 on /dev/ttyUSB1 · CM108 GPIO /dev/hidraw3',
  );
  await page.click('#set-digirig-list [data-n="2"] button:first-of-type');
  await wait_text(
    page,
    '#toast',
    'Digirig 2: audio hw:2,0, PTT RTS on /dev/ttyUSB1, input gain -16 dB, mixer levels at start (Save to apply)',
  );
  assert.equal(await page.$eval('#set-f-audio-input', (n) => n.value), 'hw:2,0');
  assert.equal(await page.$eval('#set-f-ptt-serial-port', (n) => n.value), '/dev/ttyUSB1');
  assert.equal(await page.$eval('#set-f-audio-input-gain-db', (n) => n.value), '-16');
  await page.click('#set-digirig-list [data-n="2"] button:nth-of-type(2)');
  await page.waitForFunction(
    () =>
      document.querySelector('#set-f-ptt-method button[data-value="cm108"]').getAttribute('aria-pressed') === 'true',
    null,
    { timeout: 10000 },
  );
  await wait_text(page, '#set-f-ptt-cm108-device-found', 'Found: 0d8c:0012 /dev/hidraw3');
  assert.equal(await page.$eval('#set-f-ptt-cm108-device', (n) => n.value), '/dev/hidraw3');
  assert.equal(await text(page, '#set-message'), 'Unsaved changes');
  await assert_clean(page, watch);
  await context.close();
});

const RIGS = {
  available: true,
  version: '4.5.4',
  models: [
    { id: 1, mfg: 'Hamlib', name: 'Dummy', status: 'Stable' },
    { id: 3073, mfg: 'Icom', name: 'IC-7300', status: 'Stable' },
  ],
};
const DUMMY = {
  id: 1,
  mfg: 'Hamlib',
  name: 'Dummy',
  status: 'Stable',
  port: 'none',
  baud: 0,
  framing: '',
  civaddr: null,
  cat_ptt: true,
  ptt_source: false,
  targetable_vfo: true,
  hf_mode: 'PKTUSB',
  fm_mode: 'PKTFM',
  modes: ['USB', 'PKTUSB', 'FM', 'PKTFM'],
  tx_ranges: [
    [1800000, 30000000],
    [144000000, 148000000],
  ],
};

test('desktop: a save that sets the radio asks first, then shows the token the program wrote', { skip }, async () => {
  const token = '9f2c4e1a7b3d5f60a1b2c3d4e5f60718';
  const written = with_keys({
    ptt: { method: 'hamlib' },
    rig: { model: 1, control: 'full', set_mode: true, set_freq: true, hf_freq_hz: 14105000 },
    host: { status_token: token },
  });
  const { context, page, watch, calls } = await open_desktop(
    {
      list_rigs: [{ ok: RIGS }],
      rig_info: [{ ok: DUMMY }],
      config_put: [{ ok: `[host]\nstatus_token = "${token}"\n` }],
      config_parse: [{ ok: written }],
    },
    with_keys({ ptt: { method: 'hamlib' }, rig: { model: 1 } }),
  );
  await wait_text(page, '#set-rig-info', 'Hamlib model 1 · Stable in Hamlib: well tested.');
  assert.equal(await page.$eval('#set-rig-model', (n) => n.value), '1');
  await page.check('#set-rig-level-freq');
  await page.fill('#set-f-rig-hf-freq-hz', '14105');
  await wait_text(page, '#set-rig-hf-freq-echo', '14.105.000 MHz');
  await page.fill('#set-f-rig-hf-freq-hz', '50');
  await wait_text(
    page,
    '#set-rig-hf-freq-echo',
    "50.000 kHz — Hamlib Dummy does not transmit on 50.000 kHz (Hamlib's ranges for it).",
  );
  await page.fill('#set-f-rig-hf-freq-hz', '14105');
  await page.click('#set-save');
  await page.waitForFunction(() => !document.querySelector('#set-savebar .confirm-strip').hidden, null, {
    timeout: 10000,
  });
  assert.equal(
    await text(page, '#set-savebar .confirm-text'),
    'Saving restarts the engine, which then sets the radio: the frequency to 14.105.000 MHz (HF); the mode to PKTUSB (HF). It does so at every start.',
  );
  assert.deepEqual(await calls('config_put'), [], 'nothing written before the answer');
  await page.click('#set-savebar .confirm-strip .btn-primary');
  await wait_text(page, '#set-message', 'Saved');
  const [put] = await calls('config_put');
  assert.equal(put.path, '/home/op/.config/corvane/corvane.toml');
  assert.deepEqual(
    [put.config.rig.hf_freq_hz, put.config.rig.set_freq, put.config.host.status_token],
    [14105000, true, ''],
  );
  assert.equal(await page.$eval('#set-f-host-status-token', (n) => n.value), token);
  assert.equal(await page.$eval('#set-toml-text', (n) => n.value), `[host]\nstatus_token = "${token}"\n`);
  await assert_clean(page, watch);
  await context.close();
});

test('desktop: the CAT check reads the radio, or explains its failure; Set mode now asks first', { skip }, async () => {
  const { context, page, watch, calls } = await open_desktop(
    {
      list_rigs: [{ ok: RIGS }],
      rig_info: [{ ok: DUMMY }],
      test_rig: [
        { ok: 'Dummy answered: 14.074.000 MHz PKTUSB 2400 Hz, VFO VFOA; CAT round trip 3 ms (read in 7 ms)' },
        { err: 'serial port /dev/ttyUSB0: Permission denied' },
      ],
      rig_apply: [{ ok: 'mode PKTUSB set' }],
    },
    with_keys({ ptt: { method: 'hamlib' }, rig: { model: 1, port: '/dev/ttyUSB0', set_mode: true } }),
  );
  await page.click('#set-rig-check');
  await wait_text(
    page,
    '#set-rig-check-result .result',
    'The radio answers: frequency and mode read in 7 ms, CAT round trip 3 ms.',
  );
  assert.deepEqual(await page.$$eval('#set-rig-check-result .set-actions > *', (ns) => ns.map((n) => n.textContent)), [
    '14.074.000 MHz',
    'PKTUSB',
    'VFO VFOA',
  ]);
  assert.equal(await page.$eval('#set-rig-hf-use-mode', (n) => n.disabled), false, 'the reading can be used');
  await page.click('#set-rig-hf-set');
  assert.equal(
    await text(page, '#set-rig-steps > .confirm-strip .confirm-text'),
    'This changes the radio now: the mode to PKTUSB (now PKTUSB).',
  );
  await page.click('#set-rig-steps > .confirm-strip .btn-primary');
  await wait_text(page, '#set-rig-hf-set-result', 'mode PKTUSB set');
  assert.deepEqual(
    (await calls('rig_apply')).map((a) => [a.what, a.fm]),
    [['mode', false]],
  );
  await page.click('#set-rig-check');
  await wait_text(page, '#set-rig-check-result .result', 'The port may not be opened.');
  assert.deepEqual(await page.$$eval('#set-rig-check-result p', (ps) => ps.map((p) => p.textContent)), [
    'The port may not be opened.',
    '• Your user may not open it (Linux: the dialout group).',
    'serial port /dev/ttyUSB0: Permission denied',
  ]);
  await assert_clean(page, watch);
  await context.close();
});

test('desktop: Start and Stop engine call the shell and follow its answers', { skip }, async () => {
  const { context, page, watch, calls } = await open_desktop({
    engine_start: [{ ok: { running: true, pid: 4711, binary: '/usr/bin/corvane', status_port: 8320 } }],
    engine_stop: [{ ok: null }],
    engine_state: [
      { ok: { running: false, pid: null, binary: '', status_port: 0 } },
      { ok: { running: false, pid: null, binary: '', status_port: 0 } },
    ],
  });
  await wait_text(page, '#set-engine-state', 'Not started by this app');
  await wait_text(page, '#set-engine-found', 'Found: /usr/bin/corvane');
  assert.equal(await page.$eval('#set-engine-stop', (n) => n.disabled), true);
  await page.click('#set-engine-start');
  await wait_text(page, '#set-engine-state', 'Running (pid 4711)');
  assert.deepEqual(await calls('engine_start'), [
    { binary: '', config: '/home/op/.config/corvane/corvane.toml', statusPort: 8320 },
  ]);
  assert.equal(await page.$eval('#set-engine-start', (n) => n.disabled), true);
  await page.click('#set-engine-stop');
  await wait_text(page, '#set-engine-state', 'Not started by this app');
  assert.deepEqual(await calls('engine_stop'), [{}]);
  await assert_clean(page, watch);
  await context.close();
});

test('desktop: an engine look-up that finds nothing says so in red, as a refused one does', { skip }, async () => {
  for (const answer of [{ ok: '' }, { ok: '   ' }, { err: 'no such file' }]) {
    const { context, page, watch } = await open_desktop({ engine_find: [answer] });
    await wait_text(page, '#set-engine-found', 'corvane not found — set its path');
    assert.match(await page.getAttribute('#set-engine-found', 'class'), /\bset-bad\b/, JSON.stringify(answer));
    await assert_clean(page, watch);
    await context.close();
  }
});

test('desktop: the Record audio switch follows the folder typed beside it', { skip }, async () => {
  const { context, page, watch } = await open_desktop();
  const on = () => page.$eval('#set-f-log-record-on', (n) => n.checked);
  const format_shown = () => page.isVisible('.set-field[data-key="log.record_format"]');
  assert.deepEqual([await on(), await format_shown()], [false, false]);
  for (const [typed, want] of [
    ['auto', true],
    ['off', false],
    ['/srv/rec', true],
    ['', false],
  ]) {
    await page.fill('#set-f-log-record', typed);
    assert.deepEqual([await on(), await format_shown()], [want, want], typed);
  }
  await assert_clean(page, watch);
  await context.close();
});

test(
  'desktop: the form waits for its configuration; one that cannot be read is a state with Retry',
  { skip },
  async () => {
    const { context, page, watch } = await open_desktop(
      {
        config_get: [
          { gate: 'first', err: 'permission denied' },
          { ok: { config: CONFIG, exists: true, toml: '# the file\n', notes: [] } },
        ],
      },
      CONFIG,
      [],
      null,
    );
    const shown = () =>
      page.evaluate(() =>
        ['#set-reading', '#set-reading-retry', '#set-body', '#set-nav', '#set-savebar'].map((s) => {
          const n = document.querySelector(s);
          return n != null && n.getClientRects().length > 0;
        }),
      );
    await wait_text(page, '#set-reading-text', 'Reading the configuration…');
    assert.deepEqual(await shown(), [true, false, false, false, false], 'reading: only the state');
    await page.evaluate(() => window.__open_gate('first'));
    await wait_text(page, '#set-reading-text', 'could not read the configuration: permission denied');
    assert.deepEqual(await shown(), [true, true, false, false, false], 'unread: the state and Retry, no form, no Save');
    await page.click('#set-reading-retry');
    await wait_text(page, '#set-message', 'Saved');
    assert.deepEqual(await shown(), [false, false, true, true, false], 'read: the form');
    await assert_clean(page, watch);
    await context.close();
  },
);

test('desktop: a very long call and a long answer break inside their cards, at every width', { skip }, async () => {
  const long = 'X'.repeat(3000);
  const { context, page, watch } = await open_desktop({
    engine_find: [{ ok: `/opt/${'corvane-'.repeat(40)}/corvane` }],
  });
  await page.fill('#set-f-station-mycalls', long);
  await wait_text(page, '#set-f-station-mycalls-error', `${long} is not a valid call.`);
  for (const width of [1280, 390]) {
    await page.setViewportSize({ width, height: 900 });
    for (const sel of ['#set-f-station-mycalls-error', '#set-engine-found']) {
      await page.$eval(sel, (n) => n.scrollIntoView());
      const [r, card] = await page.$eval(sel, (n) =>
        [n, n.closest('.card')].map((x) => JSON.parse(JSON.stringify(x.getBoundingClientRect()))),
      );
      assert.ok(r.right <= card.right + 1 && r.left >= card.left - 1, `${width}: ${sel} inside its card`);
    }
    assert.deepEqual(await layout_faults(page, { allowLong: 100 }), [], `${width}: nothing cut`);
  }
  await assert_clean(page, watch);
  await context.close();
});

test(
  'desktop: Settings at 1280, 850 and 390 px in both themes: the navigation a row below 900 px, nothing cut',
  { skip },
  async () => {
    const { context, page, watch } = await open_desktop();
    const layout = () =>
      page.evaluate(() => ({
        nav: getComputedStyle(document.querySelector('#set-nav')).flexDirection,
        columns: getComputedStyle(document.querySelector('#set-station .field-grid')).gridTemplateColumns.split(' ')
          .length,
      }));
    for (const [width, want] of [
      [1280, { nav: 'column', columns: 2 }],
      [899, { nav: 'row', columns: 1 }],
      [600, { nav: 'row', columns: 1 }],
      [390, { nav: 'row', columns: 1 }],
    ]) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await layout(), want, `${width} px`);
    }
    // the navigation row stands above the fields
    const [nav, body] = await page.$$eval('#set-nav, #set-body', (ns) =>
      ns.map((n) => n.getBoundingClientRect().toJSON()),
    );
    assert.ok(nav.bottom <= body.top, 'the navigation above the fields');
    assert.deepEqual(await each_width(page, 'settings'), []);
    await assert_clean(page, watch);
    await context.close();
  },
);

test('demo: greyed engine buttons say why', { skip: demoSkip }, async () => {
  const { context, page, watch } = await open_demo();
  const elsewhere = "This page's engine runs on the computer serving it: start and stop it there.";
  const why = await page.$$eval('#set-engine-start, #set-engine-stop, #set-engine-restart', (bs) =>
    bs.map((b) => [b.disabled, b.title]),
  );
  for (const [disabled, title] of why) assert.ok(!disabled || title, 'a greyed button has its reason');
  assert.deepEqual(why.slice(0, 2), [
    [true, elsewhere],
    [true, elsewhere],
  ]);
  assert.ok((await text(page, '#set-engine-why')).startsWith(elsewhere));
  assert.equal(await page.isVisible('#set-engine-why'), true);
  await assert_clean(page, watch);
  await context.close();
});

test('desktop: no empty result line takes room; the PTT methods wrap without one left alone', { skip }, async () => {
  const { context, page, watch } = await open_desktop();
  for (const sel of ['#set-tone-result', '#set-ptt-result'])
    assert.equal(await page.$eval(sel, (n) => n.getBoundingClientRect().height), 0, sel);
  for (const width of [1280, 1000, 850]) {
    await page.setViewportSize({ width, height: 900 });
    const rows = await page.$$eval('.set-field[data-key="ptt.method"] button', (bs) => {
      const by = new Map();
      for (const b of bs) {
        const top = Math.round(b.getBoundingClientRect().top);
        by.set(top, (by.get(top) ?? 0) + 1);
      }
      return [...by.values()];
    });
    assert.ok(rows.length === 1 || rows.every((n) => n >= 2), `${width} px: buttons per row ${rows}`);
  }
  await assert_clean(page, watch);
  await context.close();
});

test('desktop: a cancelled import changes nothing; Export writes through the shell', { skip }, async () => {
  const imported = with_keys({ station: { mycalls: ['W1AW'] } });
  const { context, page, watch } = await open_desktop({
    config_import: [
      { ok: null },
      { ok: { path: '/home/op/shack.toml', config: imported, toml: '[station]\nmycalls = ["W1AW"]\n' } },
    ],
    config_export: [{ ok: '/home/op/corvane-export.toml' }, { err: '/home/op/ro/x.toml: Permission denied' }],
  });
  await page.click('#set-import');
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'config_import'), null, { timeout: 10000 });
  assert.equal(await text(page, '#set-message'), 'Saved');
  assert.equal(await text(page, '#set-toml-result'), '');
  assert.equal(await page.$eval('#set-f-station-mycalls', (n) => n.value), '');
  await page.click('#set-import');
  await wait_text(page, '#set-toml-result', 'Imported /home/op/shack.toml: review it, then Save.');
  assert.equal(await page.$eval('#set-f-station-mycalls', (n) => n.value), 'W1AW');
  for (const want of [
    'Exported to /home/op/corvane-export.toml',
    'Not exported: /home/op/ro/x.toml: Permission denied',
  ]) {
    await page.click('#set-export');
    await wait_text(page, '#set-toml-result', want);
  }
  await assert_clean(page, watch);
  await context.close();
});

test(
  'desktop: a save during a link restarts the engine only once the link has ended, in any view',
  { skip },
  async () => {
    const running = { running: true, pid: 4711, binary: '/usr/bin/corvane', status_port: 8320 };
    const { context, page, watch, calls } = await open_desktop({
      engine_state: [{ ok: running }],
      engine_stop: [{ ok: null }],
      engine_start: [{ ok: running }],
      send_host: [{ ok: null }],
      config_put: [{ ok: '[station]\nmycalls = ["N0CALL"]\n' }],
      config_parse: [{ ok: CONFIG }],
    });
    const emit = (m) => page.evaluate((j) => window.__CORVANE__.__emit('status-msg', j), JSON.stringify(m));
    await emit({ type: 'conn', up: true, addr: '127.0.0.1:8320' });
    await emit({
      type: 'hello',
      version: 'VERSION 0.1.0',
      features: [],
      config_path: '/home/op/.config/corvane/corvane.toml',
      app_version: '0.1.0',
      app_commit: 'abc1234',
    });
    await emit({ type: 'status', t: Date.now() / 1000, state: 'linked', peer: 'N1CALL', mycalls: [], mode: 'hf' });
    await page.fill('#set-f-station-mycalls', 'N0CALL');
    await wait_text(page, '#set-message', 'Unsaved changes');
    await page.click('#set-save');
    await wait_text(page, '#set-message', 'Saved. The engine restarts to apply it when the link ends.');
    assert.deepEqual(
      await calls('send_host'),
      [{ line: 'MYCALL N0CALL' }],
      'the calls go to the engine, which has none',
    );
    await emit({
      type: 'status',
      t: Date.now() / 1000,
      state: 'linked',
      peer: 'N1CALL',
      mycalls: ['N0CALL'],
      mode: 'hf',
    });
    assert.deepEqual(await calls('engine_stop'), [], 'no restart during the link');
    await page.click('#rail-session');
    await emit({ type: 'status', t: Date.now() / 1000, state: 'idle', peer: null, mycalls: ['N0CALL'], mode: 'hf' });
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'engine_start'), null, { timeout: 10000 });
    assert.deepEqual(await calls('engine_stop'), [{}]);
    await assert_clean(page, watch);
    await context.close();
  },
);

test(
  "desktop: without an engine the input meter shows this program's preview of the form's device",
  { skip },
  async () => {
    const { context, page, watch, calls } = await open_desktop({
      list_devices: [
        {
          ok: [
            { name: 'hw:1,0', kind: 'source' },
            { name: 'hw:1,0', kind: 'sink' },
          ],
        },
      ],
      preview_start: [{ ok: null }, { err: 'hw:1,0: no such device' }],
      preview_stop: [{ ok: null }],
    });
    await wait_text(page, '#set-in-chip', 'opening…');
    assert.deepEqual(await calls('preview_start'), [{ backend: 'alsa', device: '', gainDb: 0 }]);
    await page.evaluate(() =>
      window.__CORVANE__.__emit(
        'audio-level',
        JSON.stringify({ kind: 'in', rms: -30, peak: -12, floor: -55, alive: true }),
      ),
    );
    await wait_text(page, '#set-in-chip', 'preview');
    assert.deepEqual(await Promise.all(['#set-in-rms', '#set-in-peak', '#set-in-floor'].map((s) => text(page, s))), [
      '-30.0 dB',
      '-12.0 dB',
      '-55.0 dB',
    ]);
    assert.match(
      await text(page, '#set-in-note'),
      /^A preview capture by this app \(closed when you leave Settings or start the engine\)\./,
    );
    await page.selectOption('#set-f-audio-input', 'hw:1,0');
    await wait_text(page, '#set-in-chip', 'not open');
    assert.match(await text(page, '#set-in-note'), /^Preview: hw:1,0: no such device /);
    await page.click('#rail-monitor');
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'preview_stop'), null, { timeout: 10000 });
    await assert_clean(page, watch);
    await context.close();
  },
);

test('desktop: the radio-control steps follow the PTT method and the control level', { skip }, async () => {
  const { context, page, watch } = await open_desktop(
    { list_rigs: [{ ok: RIGS }], rig_info: [{ ok: DUMMY }] },
    with_keys({ rig: { model: 1, port: '/dev/ttyUSB0' } }),
  );
  const steps = () => page.$$eval('#set-rig-steps .set-step:not([hidden]) h3', (hs) => hs.map((h) => h.textContent));
  const banner = async () =>
    (await page.$eval('#set-rig-banner', (n) => n.hidden)) ? null : text(page, '#set-rig-banner .banner-text');
  const cases = [
    [
      'host',
      null,
      "Off. Corvane does not use the radio's CAT port: PTT is by the client. Use it to key the radio by CAT (or RTS / DTR on the CAT port) and, if you like, show and set the frequency and mode.",
      [],
    ],
    [
      'rigctld',
      'read',
      "Through rigctld. Another program's rigctld owns the radio (PTT: rigctld at 127.0.0.1:4532). Corvane keys it there and can show its frequency and mode.",
      ['1 What Corvane may control'],
    ],
    [
      'hamlib',
      'read',
      null,
      [
        '1 The radio',
        '2 Keying the transmitter',
        '3 What Corvane may control',
        '4 Share the radio with other programs',
      ],
    ],
    [
      'hamlib',
      'mode',
      null,
      [
        '1 The radio',
        '2 Keying the transmitter',
        '3 What Corvane may control',
        '4 Mode and frequency',
        '5 Share the radio with other programs',
      ],
    ],
    [
      'hamlib',
      'freq',
      null,
      [
        '1 The radio',
        '2 Keying the transmitter',
        '3 What Corvane may control',
        '4 Mode and frequency',
        '5 Split',
        '6 Share the radio with other programs',
      ],
    ],
  ];
  for (const [method, level, want, shown] of cases) {
    await page.click(`#set-f-ptt-method button[data-value="${method}"]`);
    if (level) await page.check(`#set-rig-level-${level}`);
    assert.equal(await banner(), want, `${method} ${level}`);
    assert.deepEqual(await steps(), shown, `${method} ${level}`);
  }
  assert.equal(await page.$eval('#set-rig-level-mode', (n) => n.closest('label').hidden), false);
  await page.click('#set-f-ptt-method button[data-value="rigctld"]');
  assert.equal(
    await page.$eval('#set-rig-level-mode', (n) => n.closest('label').hidden),
    true,
    'rigctld: only PTT or read',
  );
  await page.click('#set-rig-use');
  await page.waitForFunction(
    () =>
      document.querySelector('#set-f-ptt-method button[data-value="hamlib"]').getAttribute('aria-pressed') === 'true',
    null,
    { timeout: 10000 },
  );
  await assert_clean(page, watch);
  await context.close();
});

// On the demo nothing is transmitted: a PTT test would key the form's radio
// through this program, so every control that would is off, with the reason.
test('desktop on the demo: every control that would key a transmitter is off and says why', { skip }, async () => {
  const { context, page, watch, calls } = await open_desktop(
    {
      ui_hints: [
        {
          ok: {
            addr: '',
            demo: true,
            view: 'settings',
            theme: null,
            default_config: '/home/op/.config/corvane/corvane.toml',
            tray: false,
            platform: 'linux',
            mode: 'engine',
            app_version: '0.1.0',
            app_commit: 'abc1234',
          },
        },
      ],
      ptt_test: [{ ok: 'keyed for 1.0 s and released' }],
      audio_tone: [{ ok: '1500 Hz for 3.0 s at -6.0 dBFS with PTT' }],
    },
    with_keys({ ptt: { method: 'hamlib' } }),
  );
  // The demo engine of the window's own web server links and says hello.
  const emit = (m) => page.evaluate((j) => window.__CORVANE__.__emit('status-msg', j), JSON.stringify(m));
  await emit({ type: 'conn', up: true, addr: '127.0.0.1:8320' });
  await emit({ type: 'hello', version: 'VERSION 0.1.0', demo: true, features: [], app_version: '0.1.0' });
  const reason = 'Demo: nothing is transmitted, so the PTT tests are off.';
  await wait_text(page, '#set-ptt-help', reason);
  await wait_text(page, '#set-rig-ptt-test-help', reason);
  await page.click('#set-tone-block button[data-value="true"]');
  for (const sel of ['#set-ptt-test', '#set-rig-ptt-test', '#set-rig-tone-test', '#set-tone'])
    assert.equal(await page.$eval(sel, (n) => n.disabled), true, `${sel} is off`);
  assert.equal(await text(page, '#set-tone-help'), 'Demo: nothing is played.');
  for (const sel of ['#set-ptt-test', '#set-rig-ptt-test', '#set-rig-tone-test', '#set-tone'])
    await page.$eval(sel, (n) => n.click());
  assert.deepEqual(await calls('ptt_test'), [], 'nothing keyed');
  assert.deepEqual(await calls('audio_tone'), [], 'nothing keyed');
  await assert_clean(page, watch);
  await context.close();
});

test('desktop: the PTT test asks before it transmits, then shows the answer', { skip }, async () => {
  const { context, page, watch, calls } = await open_desktop(
    { ptt_test: [{ ok: 'serial /dev/ttyUSB0: RTS keyed for 1 s' }] },
    with_keys({ ptt: { method: 'serial', serial_port: '/dev/ttyUSB0' } }),
  );
  await page.click('#set-ptt-test');
  await page.waitForFunction(() => !document.querySelector('#set-ptt-test-block .confirm-strip').hidden, null, {
    timeout: 10000,
  });
  assert.equal(
    await text(page, '#set-ptt-test-block .confirm-text'),
    'This transmits: the radio is keyed for 1 s (no audio).',
  );
  assert.deepEqual(await calls('ptt_test'), [], 'nothing keyed before the answer');
  await page.click('#set-ptt-test-block .confirm-strip .btn-primary');
  await wait_text(page, '#set-ptt-result', 'serial /dev/ttyUSB0: RTS keyed for 1 s');
  const [args] = await calls('ptt_test');
  assert.deepEqual([args.secs, args.config.ptt.method, args.config.ptt.serial_port], [1, 'serial', '/dev/ttyUSB0']);
  assert.equal(
    await text(page, '#set-ptt-help'),
    'Keys the radio for 1 s with no audio, then releases it (held to Max PTT).',
  );
  await page.click('#set-tone-block button[data-value="true"]');
  assert.equal(await text(page, '#set-tone-warn'), 'Transmits: keys the radio (serial) for 3 s with the tone.');
  await page.click('#set-tone');
  assert.equal(
    await text(page, '#set-tone-block .confirm-text'),
    'This transmits: the radio is keyed for 3 s with a 1500 Hz tone at -14.4 dBFS.',
  );
  await page.click('#set-tone-block .confirm-strip .btn:not(.btn-primary)');
  assert.equal(await page.$eval('#set-tone-block .confirm-strip', (n) => n.hidden), true);
  assert.deepEqual(await calls('audio_tone'), [], 'cancelled: nothing played');
  await assert_clean(page, watch);
  await context.close();
});

test("demo: while nothing is edited, the engine's messages leave the form untouched", { skip: demoSkip }, async () => {
  const { context, page, watch } = await open_demo();
  await page.waitForFunction(() => document.querySelector('#set-in-chip').textContent === 'demo', null, {
    timeout: 15000,
  });
  const writes = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        const obs = new MutationObserver((records) => {
          for (const r of records)
            seen.push(`${r.type} ${r.target.id || r.target.parentElement?.id || r.target.nodeName}`);
        });
        for (const id of [
          'set-station',
          'set-ptt',
          'set-rig',
          'set-ports',
          'set-modem',
          'set-log',
          'set-engine',
          'set-toml',
          'set-savebar',
          'set-nav',
        ]) {
          obs.observe(document.getElementById(id), {
            subtree: true,
            childList: true,
            attributes: true,
            characterData: true,
          });
        }
        // Statuses arrive four times a second meanwhile.
        setTimeout(() => {
          obs.disconnect();
          resolve(seen);
        }, 1500);
      }),
  );
  assert.deepEqual(writes, []);
  await assert_clean(page, watch);
  await context.close();
});

test('Android: a USB device without permission offers Allow only; once allowed it can be used', { skip }, async () => {
  const dev = {
    name: '/dev/bus/usb/001/004',
    path: '/dev/bus/usb/001/004',
    product: 'CP2102 USB to UART',
    manufacturer: 'Silicon Labs',
    vid: 0x10c4,
    pid: 0xea60,
    kinds: ['USB serial'],
    permission: false,
  };
  const { context, page, watch, calls } = await open_desktop({
    ui_hints: [
      {
        ok: {
          addr: '',
          demo: false,
          view: 'settings',
          default_config: '/data/corvane.toml',
          tray: false,
          platform: 'android',
          mode: 'engine',
          app_version: '0.1.0',
        },
      },
    ],
    usb_devices: [
      { ok: { generation: 1, devices: [dev] } },
      { ok: { generation: 2, devices: [{ ...dev, permission: true }] } },
    ],
    usb_allow: [{ ok: null }],
    set_alerts: [{ ok: null }],
  });
  await wait_text(page, '#set-usb-state', '1 USB device(s) attached');
  assert.equal(await page.$('#set-f-audio-realtime'), null, 'no real-time writer on the phone');
  assert.equal(await text(page, '#set-usb-list p'), 'CP2102 USB to UART · 10c4:ea60 · USB serial · not allowed yet');
  assert.deepEqual(await page.$$eval('#set-usb-list button', (bs) => bs.map((b) => b.textContent)), ['Allow']);
  const listed = (await calls('list_devices')).length;
  await page.click('#set-usb-list button');
  await page.waitForFunction(
    () => document.querySelector('#set-usb-list p').textContent.endsWith(' · /dev/bus/usb/001/004'),
    null,
    { timeout: 10000 },
  );
  assert.deepEqual(await calls('usb_allow'), [{ path: '/dev/bus/usb/001/004' }]);
  assert.deepEqual(await page.$$eval('#set-usb-list button', (bs) => bs.map((b) => b.textContent)), [
    'Use for (tr)uSDX',
    'Use for serial PTT',
  ]);
  await page.waitForFunction((n) => window.__calls.filter((c) => c[0] === 'list_devices').length > n, listed, {
    timeout: 10000,
  });
  await page.click('#set-usb-list button:nth-of-type(2)');
  await wait_text(page, '#toast', 'Serial PTT on /dev/bus/usb/001/004');
  assert.equal(await page.$eval('#set-f-ptt-serial-port', (n) => n.value), '/dev/bus/usb/001/004');
  await assert_clean(page, watch);
  await context.close();
});

// The view scrolls inside the page: the shot is of the window with the section at its top.
async function shot(page, sel, name) {
  await page.$eval(sel, (n) => n.scrollIntoView({ block: 'start' }));
  await page.screenshot({ path: join(SHOTS, name) });
}

const slide = (page, sel, value) =>
  page.$eval(
    sel,
    (n, v) => {
      n.value = v;
      n.dispatchEvent(new Event('input', { bubbles: true }));
      n.dispatchEvent(new Event('change', { bubbles: true }));
    },
    String(value),
  );
const pressed = (page, sel) =>
  page.$$eval(`${sel} button`, (bs) =>
    bs.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.dataset.value),
  );
const enabled = (page, sel) =>
  page.$$eval(`${sel} button`, (bs) => bs.filter((b) => !b.disabled).map((b) => b.dataset.value));

test(
  'desktop: choosing the (tr)uSDX backend keys by its CAT and raises the 0.19 level; leaving it returns the keying to the client',
  { skip },
  async () => {
    for (const [amp, wantAmp] of [
      [0.19, '0.9'],
      [0.5, '0.5'],
    ]) {
      const { context, page, watch } = await open_desktop({}, with_keys({ modem: { amp } }));
      assert.notEqual(await page.$('#set-f-audio-realtime'), null, 'the desktop window offers the real-time writer');
      await page.selectOption('#set-f-audio-backend', 'trusdx');
      await page.waitForFunction(
        () =>
          document.querySelector('#set-f-ptt-method button[data-value="trusdx"]').getAttribute('aria-pressed') ===
          'true',
        null,
        { timeout: 10000 },
      );
      assert.equal(await page.$eval('#set-f-modem-amp', (n) => n.value), wantAmp, `from ${amp}`);
      assert.deepEqual(await enabled(page, '#set-f-ptt-method'), ['trusdx']);
      // every method's button can be seen and pressed: none cut off past the group's edge
      await page.$eval('#set-f-ptt-method', (g) => g.scrollIntoView({ block: 'center', behavior: 'instant' }));
      const hidden = await page.$$eval('#set-f-ptt-method button', (bs) =>
        bs
          .filter((b) => {
            const r = b.getBoundingClientRect();
            return (
              r.width === 0 ||
              document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) !== b ||
              document.elementFromPoint(r.right - 2, r.top + r.height / 2) !== b
            );
          })
          .map((b) => b.dataset.value),
      );
      assert.deepEqual(hidden, []);
      assert.equal(await page.$eval('.set-field[data-key="audio.trusdx_port"]', (n) => n.hidden), false);
      if (amp === 0.19) await shot(page, '#set-audio', 'settings-audio-trusdx.png');
      await page.selectOption('#set-f-audio-backend', 'alsa');
      await page.waitForFunction(
        () =>
          document.querySelector('#set-f-ptt-method button[data-value="host"]').getAttribute('aria-pressed') === 'true',
        null,
        { timeout: 10000 },
      );
      assert.deepEqual(await pressed(page, '#set-f-ptt-method'), ['host']);
      assert.equal(await page.$eval('#set-f-modem-amp', (n) => n.value), wantAmp, 'the level stays');
      assert.equal(await text(page, '#set-message'), wantAmp === String(amp) ? 'Saved' : 'Unsaved changes');
      await assert_clean(page, watch);
      await context.close();
    }
  },
);

test(
  'desktop: "Restart engine to apply" after a save that waits for the link restarts the engine once',
  { skip },
  async () => {
    const running = { running: true, pid: 4711, binary: '/usr/bin/corvane', status_port: 8320 };
    const { context, page, watch, calls } = await open_desktop({
      engine_start: [{ ok: running }],
      engine_stop: [{ ok: null }],
      send_host: [{ ok: null }],
      config_put: [{ ok: '[station]\nmycalls = ["N0CALL"]\n' }],
      config_parse: [{ ok: CONFIG }],
    });
    const emit = (m) => page.evaluate((j) => window.__CORVANE__.__emit('status-msg', j), JSON.stringify(m));
    const engine_up = async (state) => {
      await emit({ type: 'conn', up: true, addr: '127.0.0.1:8320' });
      await emit({
        type: 'hello',
        version: 'VERSION 0.1.0',
        features: [],
        config_path: '/home/op/.config/corvane/corvane.toml',
        app_version: '0.1.0',
        app_commit: 'abc1234',
      });
      await emit({
        type: 'status',
        t: Date.now() / 1000,
        state,
        peer: state === 'linked' ? 'N1CALL' : null,
        mycalls: ['N0CALL'],
        mode: 'hf',
      });
    };
    await page.click('#set-engine-start');
    await wait_text(page, '#set-engine-state', 'Running (pid 4711)');
    await engine_up('linked');
    await page.fill('#set-f-station-mycalls', 'N0CALL');
    await page.click('#set-save');
    await wait_text(page, '#set-message', 'Saved. The engine restarts to apply it when the link ends.');
    assert.equal(await page.$eval('#set-restart', (n) => n.hidden), false);
    await page.fill('#set-f-station-mycalls', 'N0CALL N0CALL-1');
    await page.click('#set-restart');
    await page.waitForFunction(() => window.__calls.filter((c) => c[0] === 'engine_start').length === 2, null, {
      timeout: 10000,
    });
    // The new engine's first status is idle: the restart asked for has been done.
    await engine_up('idle');
    await page.evaluate(
      () =>
        new Promise((r) => {
          setTimeout(r, 0);
        }),
    );
    assert.deepEqual(await calls('engine_stop'), [{}], 'one restart');
    assert.equal(await page.$eval('#set-restart', (n) => n.hidden), true);
    await assert_clean(page, watch);
    await context.close();
  },
);

test(
  'desktop: the input gain goes to the engine while the meter shows its input, else to the preview',
  { skip },
  async () => {
    const { context, page, watch, calls } = await open_desktop({
      list_devices: [
        {
          ok: [
            { name: 'hw:1,0', kind: 'source' },
            { name: 'hw:1,0', kind: 'sink' },
          ],
        },
      ],
      engine_cmd: [{ ok: null }],
      preview_start: [{ ok: null }],
      preview_gain: [{ ok: null }],
      preview_stop: [{ ok: null }],
    });
    const emit = (m) => page.evaluate((j) => window.__CORVANE__.__emit('status-msg', j), JSON.stringify(m));
    await emit({ type: 'conn', up: true, addr: '127.0.0.1:8320' });
    await emit({
      type: 'hello',
      version: 'VERSION 0.1.0',
      features: ['input_gain', 'tune_ptt'],
      config_path: '/home/op/.config/corvane/corvane.toml',
      app_version: '0.1.0',
      app_commit: 'abc1234',
    });
    await emit({
      type: 'status',
      t: Date.now() / 1000,
      state: 'idle',
      mycalls: [],
      mode: 'hf',
      level_db: -40,
      floor_db: -60,
      input_gain_db: 0,
    });
    await wait_text(page, '#set-in-chip', 'engine');
    await slide(page, '#set-f-audio-input-gain-db', 3);
    await page.waitForFunction(
      () => window.__calls.some((c) => c[0] === 'engine_cmd' && c[1].msg?.cmd === 'input_gain'),
      null,
      { timeout: 10000 },
    );
    await page.selectOption('#set-f-audio-input', 'hw:1,0');
    await wait_text(page, '#set-in-chip', 'opening…');
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'preview_start'), null, { timeout: 10000 });
    await shot(page, '#set-audio', 'settings-audio-preview.png');
    const before = (await calls('engine_cmd')).filter((a) => a.msg?.cmd === 'input_gain');
    await slide(page, '#set-f-audio-input-gain-db', 6);
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'preview_gain'), null, { timeout: 10000 });
    assert.deepEqual((await calls('preview_gain')).at(-1), { gainDb: 6 });
    assert.deepEqual(
      (await calls('engine_cmd')).filter((a) => a.msg?.cmd === 'input_gain'),
      before,
      "the engine's gain is left alone",
    );
    await assert_clean(page, watch);
    await context.close();
  },
);

test(
  'desktop: the VOX test reads "Testing…" while its tone plays; FM drive and busy detection start at -5 dB and Normal',
  { skip },
  async () => {
    const config = with_keys({ modem: { mode: 'fm' }, ptt: { method: 'vox' } });
    delete config.modem.fm_drive;
    delete config.modem.fm_busy;
    const { context, page, watch, calls } = await open_desktop(
      { audio_tone: [{ ok: '1500 Hz for 1.0 s at -7.0 dBFS (VOX keys on it)' }] },
      config,
      ['audio_tone'],
    );
    assert.equal(await page.$eval('#set-f-modem-fm-drive', (n) => n.value), '-5');
    assert.deepEqual(await pressed(page, '#set-f-modem-fm-busy'), ['normal']);
    assert.equal(await text(page, '#set-out-tone'), '-7.0 dB');
    assert.equal(await text(page, '#set-ptt-test'), 'Test VOX (1 s tone)');
    await page.click('#set-ptt-test');
    await page.click('#set-ptt-test-block .confirm-strip .btn-primary');
    await wait_text(page, '#set-ptt-test', 'Testing…');
    await shot(page, '#set-ptt', 'settings-ptt-vox-testing.png');
    assert.equal(await page.$eval('#set-ptt-test', (n) => n.disabled), true);
    await page.evaluate(() => window.__release('audio_tone'));
    await wait_text(page, '#set-ptt-result', 'Done: 1500 Hz for 1.0 s at -7.0 dBFS (VOX keys on it)');
    await wait_text(page, '#set-ptt-test', 'Test VOX (1 s tone)');
    const [args] = await calls('audio_tone');
    assert.deepEqual([args.opts.secs, args.opts.ptt], [1, true]);
    await assert_clean(page, watch);
    await context.close();
  },
);

test(
  'demo page against an engine of its own: an import does not promise a restart the save will not do',
  { skip: demoSkip },
  async () => {
    const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    const watch = await watch_page(page);
    await page.routeWebSocket('**/ws', (ws) => {
      const send = (m) => ws.send(JSON.stringify(m));
      send({
        type: 'hello',
        version: 'VERSION 0.1.0',
        demo: false,
        features: [],
        top_hz: 4000,
        config_path: '',
        activity_path: '',
        app_version: '0.1.0',
        app_commit: 'unknown',
      });
      send({ type: 'history', snr: [] });
      send({
        type: 'status',
        t: Date.now() / 1000,
        state: 'idle',
        mycalls: ['N0CALL'],
        mode: 'hf',
        level_db: -40,
        floor_db: -60,
      });
    });
    await page.goto(`${suite.server.url}#settings`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
    await page.waitForFunction(() => document.querySelector('#set-in-chip').textContent === 'engine', null, {
      timeout: 15000,
    });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#set-import')]);
    await chooser.setFiles({
      name: 'shack.toml',
      mimeType: 'text/plain',
      buffer: Buffer.from('[station]\nmycalls = ["W1AW"]\n'),
    });
    await page.waitForFunction(
      () => /^Imported shack\.toml/.test(document.querySelector('#set-toml-result').textContent),
      null,
      { timeout: 15000 },
    );
    assert.equal(await text(page, '#set-toml-result'), 'Imported shack.toml: review it, then Save.');
    await assert_clean(page, watch, true);
    await context.close();
  },
);

test(
  'desktop: a frequency field being typed in keeps its text for the same frequency, and shows another one',
  { skip },
  async () => {
    const form = with_keys({
      ptt: { method: 'hamlib' },
      rig: { model: 1, port: '/dev/ttyUSB0', set_mode: true, set_freq: true, hf_freq_hz: 14105000 },
    });
    const { context, page, watch } = await open_desktop(
      {
        list_rigs: [{ ok: RIGS }],
        rig_info: [{ ok: DUMMY }],
        config_parse: [{ ok: with_keys({ ...form, rig: { ...form.rig, hf_freq_hz: 7050000 } }) }],
      },
      form,
    );
    const apply_keeping_focus = () => page.evaluate(() => document.querySelector('#set-toml-apply').click());
    await page.focus('#set-f-rig-hf-freq-hz');
    assert.equal(await page.$eval('#set-f-rig-hf-freq-hz', (n) => n.value), '14105');
    await apply_keeping_focus();
    await wait_value(page, '#set-f-rig-hf-freq-hz', '7050');
    await page.fill('#set-f-rig-hf-freq-hz', '7050.000');
    await apply_keeping_focus();
    await page.waitForFunction(() => window.__calls.filter((c) => c[0] === 'config_parse').length === 2, null, {
      timeout: 10000,
    });
    await wait_text(page, '#set-message', 'Unsaved changes');
    assert.equal(await page.$eval('#set-f-rig-hf-freq-hz', (n) => n.value), '7050.000');
    await assert_clean(page, watch);
    await context.close();
  },
);

test('desktop: a check of an earlier form that answers late leaves the count of fields to fix', { skip }, async () => {
  const { context, page, watch } = await open_desktop(
    { config_check: [{ err: 'host.kiss_port 8100 is taken' }] },
    CONFIG,
    ['config_check'],
  );
  await page.fill('#set-f-host-kiss-port', '8101');
  await page.waitForFunction(() => window.__held('config_check') === 1, null, { timeout: 10000 });
  // the same field, so that no change event of a field left starts a check of its own
  await page.fill('#set-f-host-kiss-port', 'x');
  await wait_text(page, '#set-message', '1 field to fix');
  await page.evaluate(() => window.__release('config_check'));
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'config_check'), null, { timeout: 10000 });
  await page.evaluate(
    () =>
      new Promise((r) => {
        setTimeout(r, 500);
      }),
  );
  assert.equal(await text(page, '#set-message'), '1 field to fix');
  await assert_clean(page, watch);
  await context.close();
});

const IC7300 = {
  id: 3073,
  mfg: 'Icom',
  name: 'IC-7300',
  status: 'Stable',
  port: 'serial',
  baud: 19200,
  framing: '8N1',
  civaddr: '0x94',
  cat_ptt: true,
  ptt_source: true,
  targetable_vfo: true,
  hf_mode: 'PKTUSB',
  fm_mode: 'PKTFM',
  modes: ['USB', 'LSB', 'PKTUSB', 'PKTLSB', 'FM', 'PKTFM'],
  tx_ranges: [[1800000, 54000000]],
};

test(
  'desktop: the serial lines offer their choices by name; the split fields show what was entered',
  { skip },
  async () => {
    const { context, page, watch } = await open_desktop(
      { list_rigs: [{ ok: RIGS }], rig_info: [{ ok: IC7300 }] },
      with_keys({
        ptt: { method: 'hamlib', hamlib_ptt: 'rts' },
        rig: { model: 3073, port: '/dev/ttyUSB0', control: 'full', set_mode: true, set_freq: true },
      }),
    );
    await wait_text(
      page,
      '#set-rig-info',
      'Hamlib model 3073 · Stable in Hamlib: well tested. · 19200 baud 8N1 by default',
    );
    for (const sel of ['#set-rig-dtr', '#set-rig-rts']) {
      assert.deepEqual(
        await page.$$eval(`${sel} option`, (os) => os.map((o) => o.textContent)),
        ['Low (default)', 'High', 'As the system leaves it'],
        sel,
      );
    }
    assert.deepEqual(
      await page.$$eval('#set-rig-dtr, #set-rig-rts', (ns) =>
        ns.map((n) => [n.labels[0]?.textContent, n.disabled, n.title]),
      ),
      [
        ['DTR', false, ''],
        ['RTS', true, 'RTS keys PTT'],
      ],
    );
    await shot(page, '#set-rig-dtr', 'settings-radio-lines.png');

    await page.selectOption('#set-f-rig-split', 'vfo');
    await wait_text(page, '#set-f-rig-rx-freq-hz-echo', 'Needed: the frequency returned to after each transmission.');
    assert.equal(await text(page, '#set-f-rig-tx-freq-hz-echo'), 'Empty: the receive frequency plus the offset.');
    await page.fill('#set-f-rig-rx-freq-hz', '14105');
    await wait_text(page, '#set-f-rig-rx-freq-hz-echo', '14.105.000 MHz');
    await page.fill('#set-f-rig-tx-offset-hz', '5');
    await wait_text(page, '#set-f-rig-tx-offset-hz-echo', '+5.000 kHz');
    assert.equal(await text(page, '#set-f-rig-tx-freq-hz-echo'), 'Empty: the receive frequency plus the offset.');
    await page.fill('#set-f-rig-tx-freq-hz', '14110');
    await wait_text(page, '#set-f-rig-tx-freq-hz-echo', '14.110.000 MHz');
    await wait_text(page, '#set-f-rig-tx-offset-hz-echo', 'Not used: a transmit frequency is set.');
    await shot(page, '.set-field[data-key="rig.split"]', 'settings-radio-split.png');
    await assert_clean(page, watch);
    await context.close();
  },
);

test('Android: leaving Settings while the USB devices are being read ends their reading', { skip }, async () => {
  const dev = {
    name: '/dev/bus/usb/001/004',
    path: '/dev/bus/usb/001/004',
    product: 'CP2102 USB to UART',
    vid: 0x10c4,
    pid: 0xea60,
    kinds: ['USB serial'],
    permission: true,
  };
  const { context, page, watch } = await open_desktop(
    {
      ui_hints: [
        {
          ok: {
            addr: '',
            demo: false,
            view: 'settings',
            default_config: '/data/corvane.toml',
            tray: false,
            platform: 'android',
            mode: 'engine',
            app_version: '0.1.0',
          },
        },
      ],
      usb_devices: [{ ok: { generation: 1, devices: [dev] } }],
      set_alerts: [{ ok: null }],
    },
    CONFIG,
    ['usb_devices'],
  );
  const pending = () => page.evaluate(() => window.__held('usb_devices'));
  await page.waitForFunction(() => window.__held('usb_devices') > 0, null, { timeout: 10000 });
  await page.click('#rail-monitor');
  await page.evaluate(() => window.__release('usb_devices'));
  // Past the next poll that a round still running after the answer would ask.
  await page.waitForTimeout(2000 + 1000);
  assert.equal(await pending(), 0, 'no reading after Settings was left');
  await page.click('#rail-settings');
  await page.waitForFunction(() => window.__held('usb_devices') > 0, null, { timeout: 10000 });
  await page.evaluate(() => window.__release('usb_devices'));
  await wait_text(page, '#set-usb-state', '1 USB device(s) attached');
  await assert_clean(page, watch);
  await context.close();
});

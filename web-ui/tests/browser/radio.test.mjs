// The Radio view in headless Chromium against a scripted engine with a radio and
// the feature "rig_panel": recorded rig_panel answers (a radio with meters and
// one without), tuning steps gathered into one request, a refused setting, the
// meters' raw state, controls that hold the operator's setting for a moment, the
// audio rows following the modem and saved into its configuration, and customising.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, browser_suite, each_width, watch_page } from './harness.mjs';

const suite = browser_suite();
const { skip } = suite;

const PANEL = {
  meters: [
    { name: 'STRENGTH', label: 'Signal', kind: 's', tx: false },
    { name: 'SWR', label: 'SWR', kind: 'swr', tx: true },
    { name: 'RFPOWER_METER_WATTS', label: 'Power', kind: 'watts', tx: true },
  ],
  levels: [
    { name: 'AF', label: 'AF gain', kind: 'frac', group: 'receive', set: true, get: true, min: 0, max: 1, step: 0 },
    {
      name: 'AGC',
      label: 'AGC',
      kind: 'choice',
      group: 'receive',
      set: true,
      get: true,
      choices: [
        { value: 2, label: 'Fast' },
        { value: 3, label: 'Slow' },
      ],
    },
    {
      name: 'RFPOWER',
      label: 'Power',
      kind: 'frac',
      group: 'transmit',
      set: true,
      get: true,
      min: 0,
      max: 1,
      step: 0.01,
    },
  ],
  funcs: [{ name: 'NB', label: 'Noise blanker', group: 'receive', set: true }],
  rit_max_hz: 9999,
  xit_max_hz: 0,
  steps_hz: [50],
  modes: ['USB', 'PKTUSB', 'FM'],
  vfo_toggle: false,
  vfos: ['VFOA', 'VFOB'],
  read_only: false,
};
// a radio with no meters and nothing settable while transmitting
const NO_METERS = { ...PANEL, meters: [], levels: PANEL.levels.filter((l) => l.group !== 'transmit') };

const RIG = {
  name: 'IC-7300',
  model: 3073,
  port: '/dev/ttyUSB0',
  protocol: 'HF',
  ok: true,
  error: '',
  updated: 1,
  age_s: 0.4,
  poll: 1,
  poll_held: '',
  freq_hz: 14105000,
  freq_offset_hz: 0,
  mode: 'PKTUSB',
  width_hz: 2400,
  split: false,
  read_only: false,
  keyed: false,
  panel: {
    step_hz: 1000,
    vfo: 'VFOA',
    radio_tx: false,
    meters_at: 0,
    meters: { STRENGTH: -12, SWR: 0.5, RFPOWER_METER_WATTS: 0 },
    levels: { AF: 0.4, AGC: 3, RFPOWER: 0.5 },
    funcs: { NB: true },
    rit_hz: 0,
    xit_hz: 0,
  },
};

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
  amp: 0.5,
  input_gain_db: 0,
  audio_ok: true,
  faults: [],
  cmd_client: false,
  data_client: false,
  kiss_clients: 0,
  kiss_peers: [],
};

// api.status: fields laid over every status from then on (the test changes the modem's mode with it).
async function engine(page, { panel, refuse = [], rig = {}, features = [], configPath = '' }) {
  const api = { sent: [], status: {} };
  await page.routeWebSocket('**/ws', (ws) => {
    const send = (m) => ws.send(JSON.stringify(m));
    send({
      type: 'hello',
      version: 'VERSION 0.1.0',
      demo: false,
      features: ['rig_panel', ...features],
      top_hz: 4000,
      config_path: configPath,
      activity_path: '',
      app_version: '0.1.0',
      app_commit: 'x',
    });
    send({ type: 'history', snr: [] });
    const status = () => {
      const t = Date.now() / 1000;
      send({ ...STATUS, ...api.status, t, rig: { ...RIG, ...rig, panel: { ...RIG.panel, meters_at: t } } });
      send({ type: 'spectrum', db: Array.from({ length: 170 }, (_, i) => -64 + (i % 9)), hz_per_bin: 23.4375 });
    };
    status();
    const timer = setInterval(status, 500);
    timer.unref();
    ws.onClose(() => clearInterval(timer));
    page.once('close', () => clearInterval(timer));
    ws.onMessage((m) => {
      const req = JSON.parse(String(m));
      api.sent.push(req);
      if (req.id == null) return;
      if (req.cmd === 'rig_panel') send({ type: 'reply', id: req.id, cmd: req.cmd, ok: true, text: '', data: panel });
      else if (req.cmd === 'rig_control') {
        const key = Object.keys(req).find((k) => !['cmd', 'id'].includes(k));
        const refused = refuse.includes(key);
        send({
          type: 'reply',
          id: req.id,
          cmd: req.cmd,
          ok: !refused,
          text: refused ? 'the radio refused the setting' : 'done',
        });
      }
    });
  });
  return api;
}

async function open(width, opts) {
  const context = await suite.chrome.browser.newContext({
    viewport: { width, height: 900 },
    colorScheme: opts.colorScheme ?? 'dark',
  });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await opts.before?.(page);
  const eng = await engine(page, opts);
  await page.goto(`${suite.server.url}#radio`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await page.waitForFunction(
    () => !document.querySelector('#rad-head').hidden && document.querySelector('#rad-modes').childElementCount > 0,
    null,
    { timeout: 15000 },
  );
  return { context, page, watch, eng };
}

const texts = (page, sel) => page.$$eval(sel, (ns) => ns.map((n) => n.textContent));

async function assert_clean(page, watch) {
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
}

test(
  'the Radio view with a recorded panel: head, steps, meters, controls and a refused setting',
  { skip },
  async () => {
    const { context, page, watch, eng } = await open(1280, { panel: PANEL, refuse: ['func'] });
    assert.equal(await page.isVisible('#rail-radio'), true);
    assert.equal(await page.textContent('#rad-freq'), '14.105.000 MHz');
    assert.equal(await page.textContent('#rad-line'), 'IC-7300 · PKTUSB 2.4');
    assert.deepEqual(await texts(page, '#rad-modes button'), ['USB', 'USB-D', 'FM']);
    assert.equal(await page.getAttribute('#rad-modes [data-mode="PKTUSB"]', 'aria-pressed'), 'true');
    assert.deepEqual(await texts(page, '#rad-vfos button'), ['VFO A', 'VFO B']);

    // meters: the S-meter, an implausible SWR shown raw, the state chip
    await page.waitForFunction(() => document.querySelector('#rad-meters-chip').textContent === 'Receiving', null, {
      timeout: 10000,
    });
    assert.deepEqual(await texts(page, '#rad-meters .meter-row .mono'), ['S7 (-12 dB)', '0.50 (raw)', '0 W']);
    assert.equal(await page.isVisible('#rad-meter-tune'), true, 'a transmit meter offers the tune');
    // the modem's own levels: input while receiving, output idle, the HF output level
    assert.deepEqual(await texts(page, '#rad-audio .control-row > span:first-child'), [
      'Input (receive)',
      'Input gain',
      'Output (transmit)',
      'Output level',
    ]);
    assert.deepEqual(await texts(page, '#rad-audio .control-row > .mono'), [
      '-38.0 dBFS',
      '0.0 dB',
      'idle',
      '0.50 (-6.0 dBFS)',
    ]);
    await page.$eval('#rad-audio input[aria-label="Input gain"]', (n) => {
      n.value = '3.5';
      n.dispatchEvent(new Event('input'));
    });

    // three quick "+" at 1 kHz: one request, for 14.108 MHz (clicked within one
    // task, so that a loaded machine does not space them out past the wait)
    await page.$eval('#rad-plus', (b) => {
      for (let i = 0; i < 3; i++) b.click();
    });
    await page.waitForFunction(() => document.querySelector('#rad-freq').textContent === '14.108.000 MHz');
    const freq_requests = () => eng.sent.filter((r) => r.cmd === 'rig_control' && 'freq_hz' in r).map((r) => r.freq_hz);
    for (const deadline = Date.now() + 10000; !freq_requests().length && Date.now() < deadline; )
      await page.waitForTimeout(20);
    // the gathering's 150 ms over, no second request follows
    await page.waitForTimeout(600);
    assert.deepEqual(freq_requests(), [14108000]);
    assert.ok(
      eng.sent.some((r) => r.cmd === 'input_gain' && r.db === 3.5),
      'the gain goes to the engine at once',
    );

    // the entry tunes at once; a bad one says why
    await page.fill('#rad-entry', '7074');
    await page.press('#rad-entry', 'Enter');
    await page.waitForFunction(() => document.querySelector('#rad-entry').value === '');
    await page.fill('#rad-entry', '0');
    await page.click('#rad-tune');
    await page.waitForFunction(
      () => document.querySelector('#toast').textContent === '"0" is not a frequency: MHz (14.105) or kHz (14105)',
    );
    assert.ok(eng.sent.some((r) => r.cmd === 'rig_control' && r.freq_hz === 7074000));

    // a setting the radio refuses
    await page.click('#rad-receive .switch');
    await page.waitForFunction(() => document.querySelector('#toast').textContent === 'the radio refused the setting');
    assert.equal(await page.getAttribute('#toast', 'role'), 'alert');
    await page.click('#rad-receive [data-value="2"]');
    const agc = () => eng.sent.some((r) => r.cmd === 'rig_control' && r.level === 'AGC' && r.value === 2);
    for (const deadline = Date.now() + 10000; !agc() && Date.now() < deadline; ) await page.waitForTimeout(20);
    assert.ok(agc(), 'the choice goes to the radio');

    // hiding a meter for this model
    await page.click('#rad-customise');
    await page.click('#rad-meters .meter-row[data-name="SWR"] button');
    await page.click('#rad-customise');
    await page.waitForFunction(() => !document.querySelector('#rad-meters .meter-row[data-name="SWR"]'));
    assert.equal(await page.textContent('#rad-customise'), 'Customise (1 hidden)');
    const hide = await page.evaluate(() => JSON.parse(localStorage.getItem('corvane.prefs')).radioHide);
    assert.deepEqual(hide, { 3073: ['m:SWR'] });

    for (const width of [1280, 1000, 600]) {
      await page.setViewportSize({ width, height: 900 });
      await page.screenshot({ path: join(SHOTS, `radio-${width}.png`), fullPage: true });
    }
    await assert_clean(page, watch);
    await context.close();
  },
);

test("the Radio view's spectrum card shows the band, the floor and the frequency axis", { skip }, async () => {
  const { context, page, watch } = await open(1280, { panel: PANEL });
  await page.waitForFunction(() => document.querySelector('#rad-scope-floor').textContent === 'floor -61 dBFS', null, {
    timeout: 10000,
  });
  assert.equal(await page.textContent('#rad-scope-bw'), '2300 Hz · 350–2650 Hz');
  assert.deepEqual(await texts(page, '#rad-scope-axis span'), [
    '0',
    '0.5',
    '1k',
    '1.5',
    '2k',
    '2.5',
    '3k',
    '3.5',
    '4k',
  ]);
  assert.equal(await page.getAttribute('#rad-scope-spectrum', 'aria-label'), 'Input spectrum, 0 to 4 kHz');
  await assert_clean(page, watch);
  await context.close();
});

test('the Radio view at 1280, 850 and 390 px in both themes: nothing cut, nothing out of reach', { skip }, async () => {
  const modes = ['USB', 'LSB', 'PKTUSB', 'PKTLSB', 'CW', 'CWR', 'AM', 'PKTAM', 'FM', 'FMN', 'PKTFM', 'RTTY', 'RTTYR'];
  const { context, page, watch } = await open(1280, { panel: { ...PANEL, modes } });
  await page.waitForFunction(() => document.querySelector('#rad-scope-floor').textContent !== 'no input');
  assert.deepEqual(await each_width(page, 'radio'), []);
  // the S-meter's scale marks stand apart; a slider's value stays on one line
  for (const width of [1000, 390]) {
    await page.setViewportSize({ width, height: 900 });
    const marks = await page.$$eval('#rad-meters .meter-scale.is-placed span', (ns) =>
      ns.map((n) => n.getBoundingClientRect().toJSON()),
    );
    assert.equal(marks.length, 8);
    for (let i = 1; i < marks.length; i++) assert.ok(marks[i].left >= marks[i - 1].right, `${width}: mark ${i} apart`);
    const lines = await page.$$eval('#rad-audio-card .control-row > span.mono', (ns) =>
      ns.map((n) => [n.textContent, n.getClientRects().length, Math.round(n.getBoundingClientRect().height)]),
    );
    for (const [t, , h] of lines) assert.ok(h <= 20, `${width}: "${t}" on one line (${h} px)`);
  }
  await assert_clean(page, watch);
  await context.close();
});

test('the Radio view to a screen reader: meters with their values, sliders in their units', { skip }, async () => {
  const { context, page, watch } = await open(1280, { panel: PANEL });
  await page.waitForFunction(() =>
    document.querySelector('#rad-meters [role="meter"][aria-label="Signal"]')?.getAttribute('aria-valuetext'),
  );
  const meter = await page.$eval('#rad-meters [role="meter"][aria-label="Signal"]', (n) => [
    n.getAttribute('aria-valuetext'),
    n.getAttribute('aria-valuenow'),
  ]);
  assert.deepEqual(meter, ['S7 (-12 dB)', String(Math.round(((-12 + 54) / 114) * 100))]);
  const slider = (label) => page.$eval(`input[aria-label="${label}"]`, (n) => n.getAttribute('aria-valuetext'));
  assert.equal(await slider('AF gain'), '40 %');
  assert.equal(await slider('Output level'), '0.50 (-6.0 dBFS)');
  assert.equal(await slider('Input gain'), '0.0 dB');
  await assert_clean(page, watch);
  await context.close();
});

test('a radio without meters: no meters card, the rest of the panel stays', { skip }, async () => {
  const { context, page, watch } = await open(1000, { panel: NO_METERS });
  assert.equal(await page.isVisible('#rad-meters-card'), false);
  assert.equal(await page.isVisible('#rad-receive-card'), true);
  assert.equal(await page.isVisible('#rad-tuning-card'), true, 'RIT in the tuning card');
  assert.equal(await page.isVisible('#rad-audio-card'), true);
  // nothing to set while transmitting: no Transmit card, the two others share the row
  await page.waitForTimeout(700);
  assert.equal(await page.isVisible('#rad-transmit-card'), false, 'an empty card stays hidden across redraws');
  for (const id of ['#rad-receive-card', '#rad-tuning-card'])
    assert.match(await page.getAttribute(id, 'class'), /\bspan-6\b/, id);
  await page.screenshot({ path: join(SHOTS, 'radio-no-meters-1000.png'), fullPage: true });
  await assert_clean(page, watch);
  await context.close();
});

// Sets a range input as a drag would, then lets the page redraw for `ms`; answers
// the input's value then and how long that took (a loaded machine may take longer
// than the 1.5 s the control holds the operator's value).
const drag_and_wait = (page, sel, value, ms) =>
  page.$eval(
    sel,
    async (n, [v, wait]) => {
      n.value = v;
      n.dispatchEvent(new Event('input'));
      n.dispatchEvent(new Event('change'));
      const t0 = Date.now();
      await new Promise((r) => setTimeout(r, wait));
      return { value: n.value, elapsed: Date.now() - t0 };
    },
    [String(value), ms],
  );

test(
  'controls hold what the operator set for a moment, then show the radio again; the offset and the S-meter scale',
  { skip },
  async () => {
    const { context, page, watch, eng } = await open(1280, { panel: PANEL, rig: { freq_offset_hz: -72 } });
    assert.equal(await page.textContent('#rad-offset'), 'offset −72 Hz');
    assert.equal(
      await page.getAttribute('#rad-offset', 'title'),
      "Frequency offset (Settings › Radio control): frequencies shown are the true ones, the radio's dial reads 72 Hz lower",
    );
    assert.deepEqual(await texts(page, '#rad-meters .meter-row[data-name="STRENGTH"] .meter-scale span'), [
      'S1',
      'S3',
      'S5',
      'S7',
      'S9',
      '+20',
      '+40',
      '+60',
    ]);
    const s9 = await page.$eval(
      '#rad-meters .meter-row[data-name="STRENGTH"] .meter-scale span:nth-child(5)',
      (n) => n.style.left,
    );
    assert.equal(s9, `${((54 / 114) * 100).toFixed(1)}%`, 'S9 at 0 dB on the bar');

    // a level released at 0.8 while the radio still reports 0.4
    const af = '#rad-receive input[aria-label="AF gain"]';
    await page.waitForFunction((sel) => document.querySelector(sel).value === '0.4', af);
    const held = await drag_and_wait(page, af, 0.8, 800);
    if (held.elapsed < 1300)
      assert.equal(held.value, '0.8', "the slider keeps the operator's value while the radio catches up");
    await page.waitForFunction((sel) => document.querySelector(sel).value === '0.4', af, { timeout: 10000 });
    assert.ok(eng.sent.some((r) => r.cmd === 'rig_control' && r.level === 'AF' && r.value === 0.8));

    // a choice shows pressed at once, and the radio's reading again later
    const chosen = await page.evaluate(async () => {
      const fast = document.querySelector('#rad-receive [data-value="2"]');
      fast.click();
      const t0 = Date.now();
      await new Promise((r) => setTimeout(r, 800));
      return { pressed: fast.getAttribute('aria-pressed'), elapsed: Date.now() - t0 };
    });
    if (chosen.elapsed < 1300) assert.equal(chosen.pressed, 'true');
    await page.waitForFunction(
      () => document.querySelector('#rad-receive [data-value="3"]').getAttribute('aria-pressed') === 'true',
      null,
      { timeout: 10000 },
    );

    // RIT: Clear puts the slider at 0 at once
    const rit = '#rad-tuning input[aria-label="RIT offset"]';
    await drag_and_wait(page, rit, 500, 0);
    const cleared = await page.evaluate((sel) => {
      const row = document.querySelector(sel).closest('.control-row');
      row.querySelector('button').click();
      return [document.querySelector(sel).value, row.querySelector('.mono').textContent];
    }, rit);
    assert.deepEqual(cleared, ['0', '0 Hz']);
    assert.ok(eng.sent.some((r) => r.cmd === 'rig_control' && r.rit_hz === 0));
    await assert_clean(page, watch);
    await context.close();
  },
);

test(
  "the audio rows follow the modem's mode, a released level is saved into the configuration, and customising",
  { skip },
  async () => {
    const CONFIG = {
      station: { mycalls: ['N0CALL'] },
      audio: { backend: 'pulse', input_gain_db: 0 },
      modem: { mode: 'hf', amp: 0.5 },
    };
    const puts = [];
    const before = async (page) => {
      await page.route('**/api/config_get', (route) =>
        route.fulfill({
          contentType: 'application/json',
          body: JSON.stringify({ config: structuredClone(CONFIG), exists: true, notes: [], toml: '' }),
        }),
      );
      await page.route('**/api/config_put', (route) => {
        puts.push(JSON.parse(route.request().postData()));
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify('[audio]\n') });
      });
    };
    const { context, page, watch, eng } = await open(1280, {
      panel: PANEL,
      features: ['rx_audio'],
      configPath: '/srv/corvane/corvane.toml',
      colorScheme: 'light',
      before,
    });

    // the gain released: one write of the whole configuration with that key changed
    await drag_and_wait(page, '#rad-audio input[aria-label="Input gain"]', 3.5, 0);
    for (const until = Date.now() + 10000; puts.length === 0 && Date.now() < until; ) await page.waitForTimeout(50);
    assert.deepEqual(puts[0], {
      path: '/srv/corvane/corvane.toml',
      config: { ...CONFIG, audio: { backend: 'pulse', input_gain_db: 3.5 } },
    });
    assert.equal(await page.isVisible('#toast.toast-error'), false, 'no saving error');

    // the modem switched to FM: the drive takes the output level's place
    eng.status = { mode: 'fm', drive: -5 };
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('#rad-audio .control-row > span:first-child')].some(
          (n) => n.textContent === 'Drive level',
        ),
      null,
      { timeout: 10000 },
    );
    assert.deepEqual(await texts(page, '#rad-audio .control-row > span:first-child'), [
      'Input (receive)',
      'Input gain',
      'Output (transmit)',
      'Drive level',
    ]);

    // customising: a hidden meter stays in sight dimmed; the audio items come and go
    await page.click('#rad-customise');
    await page.click('#rad-meters .meter-row[data-name="STRENGTH"] button');
    await page.waitForFunction(
      () => document.querySelector('#rad-meters .meter-row[data-name="STRENGTH"]')?.classList.contains('is-dim'),
      null,
      { timeout: 10000 },
    );
    // and stays so across the redraws of the statuses that follow
    await page.waitForTimeout(700);
    assert.match(
      await page.getAttribute('#rad-meters .meter-row[data-name="STRENGTH"]', 'class'),
      /\bis-dim\b/,
      'hidden and dimmed while customising',
    );
    for (const key of ['a:in', 'a:out']) await page.click(`#rad-audio > div:has(> [data-key="${key}"]) > button`);
    await page.click('#rad-audio > div:has(> #rad-rx) > button');
    await page.waitForFunction(
      () =>
        document.querySelector('#rad-customise').textContent === 'Done' &&
        document.querySelector('#rad-audio > div:has(> #rad-rx) > button')?.textContent === 'Show',
      null,
      { timeout: 10000 },
    );
    assert.equal(
      await page.$eval('#rad-audio > div:has(> [data-key="a:in"])', (n) => getComputedStyle(n).opacity),
      '0.45',
      'a hidden audio item shows dimmed',
    );
    await page.screenshot({ path: join(SHOTS, 'radio-customise-light-1280.png'), fullPage: true });
    await page.click('#rad-customise');
    await page.waitForFunction(() => document.querySelector('#rad-audio-card').hidden, null, { timeout: 10000 });
    assert.equal(await page.textContent('#rad-customise'), 'Customise (4 hidden)');
    await page.click('#rad-customise');
    await page.click('#rad-audio > div:has(> #rad-rx) > button');
    await page.click('#rad-customise');
    // the label and the rows change in one redraw
    await page.waitForFunction(
      () => document.querySelector('#rad-customise').textContent === 'Customise (3 hidden)',
      null,
      { timeout: 10000 },
    );
    assert.equal(await page.isVisible('#rad-rx'), true);
    assert.deepEqual(
      (await texts(page, '#rad-audio-card button')).filter((t) => t === 'Hide' || t === 'Show'),
      [],
      'no customise button left once done',
    );
    await assert_clean(page, watch);
    await context.close();
  },
);

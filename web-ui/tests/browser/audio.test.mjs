// The Audio view in headless Chromium: tune, bandwidth, drive, the analysis tools
// and the hold of the waterfall, against the demo engine when the build has it;
// tune (which the demo's busy channel and links refuse at times) and the states
// the demo never shows through a scripted /ws.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, browser_suite, record, watch_page } from './harness.mjs';
import { canvas_hash, play_engine } from './engine-stream.mjs';

const suite = browser_suite();
const { skip } = suite;

// The page on the Audio view; `engine` scripts /ws (always when there is no demo).
// `probe` is recorded from the page's start (harness `record`); `tap` passes the
// demo's /ws through and keeps the drive level its statuses report.
async function open(
  engine = null,
  { viewport = { width: 1280, height: 900 }, prefs = null, probe = null, tap = false } = {},
) {
  const context = await suite.chrome.browser.newContext({ viewport });
  const page = await context.newPage();
  if (prefs) await page.addInitScript((p) => localStorage.setItem('corvane.prefs', p), JSON.stringify(prefs));
  const watch = await watch_page(page);
  const seen = probe ? await record(page, probe) : null;
  const scripted = engine || !suite.server.demo;
  const sockets = scripted ? await play_engine(page, engine ?? {}) : [];
  const reported = { drive: null };
  if (tap && !scripted) {
    await page.routeWebSocket('**/ws', (ws) => {
      const server = ws.connectToServer();
      server.onMessage((m) => {
        const msg = JSON.parse(String(m));
        if (msg.type === 'status' && typeof msg.drive === 'number') reported.drive = msg.drive;
        ws.send(m);
      });
    });
  }
  // the level the engine last reported, the stand-in's or the demo's
  const drive = () => (scripted ? sockets[0]?.st.drive : reported.drive);
  await page.goto(`${suite.server.url}#audio`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await page.waitForFunction(() => !document.querySelector('#view-audio').hidden, null, { timeout: 15000 });
  return { context, page, watch, sockets, seen, drive };
}

async function assert_clean(page, watch) {
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
}

const text = (page, sel) => page.$eval(sel, (n) => n.textContent);
const cell = (page, name) => page.$eval(`[data-cell="${name}"] .analysis-value`, (n) => n.textContent);

test('Tune while idle: the tone plays, the button reads "Tuning…", then "Tune" again', { skip }, async () => {
  // A scripted engine that stays idle and clear: the demo's channel is busy at
  // times, and the 3 s of the tone is kept in a record rather than read in time.
  const { context, page, watch, seen } = await open(
    {},
    {
      probe: () => {
        const b = document.querySelector('#aud-tune');
        return b && { text: b.textContent, active: b.classList.contains('is-active'), disabled: b.disabled };
      },
    },
  );
  await page.waitForFunction(() => !document.querySelector('#aud-tune').disabled, null, { timeout: 15000 });
  assert.equal(await text(page, '#aud-tune'), 'Tune');
  assert.deepEqual(
    await page.$$eval('#aud-drive-card .segmented button', (bs) =>
      bs.map((b) => [b.textContent, b.getAttribute('aria-pressed')]),
    ),
    [
      ['3 s', 'true'],
      ['5 s', 'false'],
      ['10 s', 'false'],
    ],
  );
  await page.click('#aud-tune');
  await page.waitForFunction(() => window.__seen.some((s) => s?.text === 'Tuning…'), null, { timeout: 15000 });
  const tuning = (await seen()).filter((s) => s?.text === 'Tuning…');
  assert.ok(
    tuning.every((s) => s.active),
    `active while the tune plays (${JSON.stringify(tuning)})`,
  );
  assert.ok(
    tuning.every((s) => !s.disabled),
    'enabled while the tune plays',
  );
  await page.waitForFunction(() => document.querySelector('#aud-tune').textContent === 'Tune', null, {
    timeout: 15000,
  });
  await page.click('#aud-drive-card .segmented button:nth-child(2)');
  assert.equal(await page.getAttribute('#aud-drive-card .segmented button:nth-child(2)', 'aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('corvane.prefs')).tuneSecs), 5);
  await assert_clean(page, watch);
  await context.close();
});

test('a stored tune length other than 3, 5 or 10 s tunes for the 3 s shown pressed', { skip }, async () => {
  const { context, page, watch, sockets } = await open({}, { prefs: { tuneSecs: 600 } });
  await page.waitForFunction(() => !document.querySelector('#aud-tune').disabled, null, { timeout: 6000 });
  assert.deepEqual(
    await page.$$eval('#aud-drive-card .segmented button', (bs) => bs.map((b) => b.getAttribute('aria-pressed'))),
    ['true', 'false', 'false'],
  );
  await page.click('#aud-tune');
  const tune = () => sockets[0].requests.find((r) => r.cmd === 'tune');
  for (const deadline = Date.now() + 5000; !tune() && Date.now() < deadline; ) await page.waitForTimeout(20);
  assert.equal(tune()?.secs, 3);
  await assert_clean(page, watch);
  await context.close();
});

test("bandwidth buttons send BW500 and show the engine's width pressed", { skip }, async () => {
  const { context, page, watch } = await open();
  await page.waitForFunction(
    () => document.querySelector('#aud-bw [data-line="BW2300"]').getAttribute('aria-pressed') === 'true',
    null,
    { timeout: 8000 },
  );
  assert.deepEqual(await page.$$eval('#aud-bw button', (bs) => bs.map((b) => b.textContent)), [
    '500 Hz',
    '2300 Hz',
    '2750 Hz',
  ]);
  assert.equal(
    await text(page, '#aud-bw-help'),
    'Occupies 350–2650 Hz. Clients usually set this per link (BW command).',
  );
  await page.click('#aud-bw [data-line="BW500"]');
  await page.waitForFunction(
    () => document.querySelector('#aud-bw [data-line="BW500"]').getAttribute('aria-pressed') === 'true',
    null,
    { timeout: 5000 },
  );
  assert.equal(await page.getAttribute('#aud-bw [data-line="BW2300"]', 'aria-pressed'), 'false');
  assert.equal(
    await text(page, '#aud-bw-help'),
    'Occupies 1250–1750 Hz. Clients usually set this per link (BW command).',
  );
  assert.equal(await text(page, '#aud-scope-bw'), '500 Hz · 1250–1750 Hz');
  await page.click('#aud-bw [data-line="BW2300"]');
  await page.waitForFunction(
    () => document.querySelector('#aud-bw [data-line="BW2300"]').getAttribute('aria-pressed') === 'true',
    null,
    { timeout: 5000 },
  );
  await assert_clean(page, watch);
  await context.close();
});

test('hold waterfall, the analysis tools and the noise floor', { skip }, async () => {
  const { context, page, watch } = await open();
  await page.waitForFunction(
    () => document.querySelector('[data-cell="Noise floor"] .analysis-value').textContent !== '—',
    null,
    { timeout: 8000 },
  );
  assert.equal(await cell(page, 'Noise floor'), '-61.0 dBFS');
  assert.match(await cell(page, 'Passband level'), /^-\d+\.\d dBFS \(\d+-\d+ Hz\)$/);
  assert.match(await cell(page, 'Now (RMS)'), /^-\d+\.\d dBFS$|^transmitting$/);
  assert.equal(await page.getAttribute('#aud-avg', 'aria-pressed'), 'true');
  assert.equal(await page.getAttribute('#aud-avg', 'title'), 'The slow average (about 2.5 s) as a dashed line');
  assert.equal(await page.getAttribute('#aud-peaks', 'aria-pressed'), 'true');
  await page.click('#aud-avg');
  await page.click('#aud-peaks');
  assert.equal(await page.getAttribute('#aud-avg', 'aria-pressed'), 'false');
  assert.equal(await page.getAttribute('#aud-peaks', 'aria-pressed'), 'false');

  assert.equal(await text(page, '#aud-hold'), 'Hold waterfall');
  await page.waitForTimeout(300);
  await page.click('#aud-hold');
  assert.equal(await text(page, '#aud-hold'), 'Waterfall held: resume');
  const held = await canvas_hash(page, '#aud-scope-wf');
  await page.waitForTimeout(400);
  assert.equal(await canvas_hash(page, '#aud-scope-wf'), held, 'a held waterfall is not drawn again');
  await page.click('#aud-reset');
  await page.click('#aud-hold');
  assert.equal(await text(page, '#aud-hold'), 'Hold waterfall');
  let moved = held;
  for (const deadline = Date.now() + 10000; moved === held && Date.now() < deadline; ) {
    await page.waitForTimeout(100);
    moved = await canvas_hash(page, '#aud-scope-wf');
  }
  assert.notEqual(moved, held, 'resumed, the waterfall moves on');
  await page.screenshot({ path: join(SHOTS, 'audio-1280.png'), fullPage: true });
  await assert_clean(page, watch);
  await context.close();
});

test('the drive slider sends DRIVELEVEL on release and does not jump back', { skip }, async () => {
  const { context, page, watch, drive } = await open(null, { tap: true });
  await page.waitForFunction(() => document.querySelector('#aud-drive-value').textContent === '-5 dB', null, {
    timeout: 8000,
  });
  assert.equal(await page.$eval('#aud-drive-card p', (p) => p.textContent), 'Reported to clients as TUNE.');
  await page.$eval('#aud-drive', (r) => {
    r.value = '-12';
    r.dispatchEvent(new Event('input', { bubbles: true }));
    r.dispatchEvent(new Event('change', { bubbles: true }));
  });
  const released = Date.now();
  assert.equal(await text(page, '#aud-drive-value'), '-12 dB');
  // the engine takes it: once its status says -12 and the 1.5 s of the operator's
  // touch are over, the slider shows the engine's level
  for (
    const deadline = Date.now() + 10000;
    (drive() !== -12 || Date.now() - released < 2200) && Date.now() < deadline;

  )
    await page.waitForTimeout(50);
  assert.equal(drive(), -12, 'the engine reports the level sent');
  assert.equal(await page.$eval('#aud-drive', (r) => r.value), '-12');
  assert.equal(await text(page, '#aud-drive-value'), '-12 dB');
  await assert_clean(page, watch);
  await context.close();
});

test(
  "a drive slider left focused after the operator's move follows the engine once 1.5 s passed",
  { skip },
  async () => {
    const { context, page, watch, sockets } = await open({});
    await page.waitForFunction(() => document.querySelector('#aud-drive-value').textContent === '-5 dB', null, {
      timeout: 8000,
    });
    await page.focus('#aud-drive');
    const moved = Date.now();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await text(page, '#aud-drive-value'), '-6 dB');
    // a host application sets another level while the slider keeps the focus: within
    // the operator's 1.5 s the slider keeps the operator's value, then follows
    for (const deadline = Date.now() + 5000; sockets[0].st.drive !== -6 && Date.now() < deadline; )
      await page.waitForTimeout(20);
    assert.equal(sockets[0].st.drive, -6, 'the release sent DRIVELEVEL -6');
    sockets[0].st.drive = -20;
    while (Date.now() - moved < 1200) {
      const v = await page.$eval('#aud-drive', (r) => r.value);
      if (Date.now() - moved < 1200) assert.equal(v, '-6', "the operator's value holds");
      await page.waitForTimeout(100);
    }
    await page.waitForFunction(() => document.querySelector('#aud-drive').value === '-20', null, { timeout: 6000 });
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'aud-drive', 'still focused');
    assert.equal(await text(page, '#aud-drive-value'), '-20 dB');
    await assert_clean(page, watch);
    await context.close();
  },
);

test('states the demo never shows: FM, keyed, the audio-path counters', { skip }, async () => {
  const steps = [
    {
      at: 600,
      run: ({ send, t }) =>
        send({
          type: 'system',
          t: t(),
          os: 'linux',
          cpus: 4,
          every: 5,
          underruns_1m: 2,
          late_1m: 1,
          in_lost_1m: 0,
          rx_lag_s: 0.042,
        }),
    },
    { at: 900, run: ({ st }) => Object.assign(st, { ptt: true, peak_db: -2 }) },
  ];
  const { context, page, watch } = await open({ status: { mode: 'fm', fm_bw: 'narrow', bw: 2300 }, steps });
  await page.waitForFunction(
    () => document.querySelector('[data-cell="Receiver behind the input"] .analysis-value').textContent === '42 ms',
    null,
    { timeout: 5000 },
  );
  assert.equal(await cell(page, 'Output underruns, 1 min'), '2');
  assert.equal(await cell(page, 'Late bursts, 1 min'), '1');
  assert.equal(await cell(page, 'Input lost, 1 min'), '0');
  assert.equal(await page.isVisible('#aud-bw'), false, 'no BW buttons in FM');
  assert.equal(
    await text(page, '#aud-bw-help'),
    'FM narrow: occupies 445–3164 Hz. Narrow or wide is chosen in Settings (FM has no BW command).',
  );
  await page.waitForFunction(
    () => document.querySelector('[data-cell="Now (RMS)"] .analysis-value').textContent === 'transmitting',
    null,
    { timeout: 5000 },
  );
  assert.equal(await cell(page, 'Peak · crest factor'), '—');
  assert.equal(await page.$eval('#aud-tune', (b) => b.disabled), false, 'idle and clear');
  await assert_clean(page, watch);
  await context.close();
});

test(
  'beside the tall scope: input level, constellation, received audio, level chart, drive and tune, bandwidth; the analysis below',
  { skip },
  async () => {
    const { context, page, watch } = await open();
    await page.waitForFunction(
      () => document.querySelector('[data-cell="Noise floor"] .analysis-value').textContent !== '—',
      null,
      { timeout: 8000 },
    );
    const ids = await page.$eval('#aud-scope-card', (n) => [...n.nextElementSibling.children].map((c) => c.id));
    assert.deepEqual(ids, [
      'aud-input',
      'aud-constellation',
      ...(ids.includes('aud-rx') ? ['aud-rx'] : []),
      'aud-level',
      'aud-drive-card',
      'aud-bw-card',
    ]);
    const box = (sel) =>
      page.$eval(sel, (n) => {
        const r = n.getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height };
      });
    const scope = await box('#aud-scope-card');
    const side = await page.$eval('#aud-scope-card', (n) => {
      const r = n.nextElementSibling.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    });
    const analysis = await box('#aud-analysis');
    assert.ok(
      side.x >= scope.x + scope.w && Math.abs(side.y - scope.y) < 1,
      `the cards stand beside the scope (${JSON.stringify([scope, side])})`,
    );
    assert.ok(Math.abs(scope.h - side.h) < 2, `the scope is as tall as the column beside it (${scope.h} vs ${side.h})`);
    assert.ok(
      analysis.y >= scope.y + scope.h &&
        Math.abs(analysis.x - scope.x) < 1 &&
        Math.abs(analysis.x + analysis.w - (side.x + side.w)) < 1,
      `the analysis runs across the width below (${JSON.stringify(analysis)})`,
    );
    const wf = await box('#aud-scope-wf');
    const spectrum = await box('#aud-scope-spectrum');
    assert.ok(wf.h >= 300 && wf.y > spectrum.y, `the waterfall under the spectrum takes the height left (${wf.h} px)`);
    // the whole view in one shot: a window as tall as the view
    const tall = await page.$eval('#view-audio', (n) => Math.ceil(n.scrollHeight + n.getBoundingClientRect().top + 60));
    await page.setViewportSize({ width: 1280, height: tall });
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(SHOTS, 'audio-view-1280.png') });
    await assert_clean(page, watch);
    await context.close();
  },
);

test('the Audio view at 1000 and 600 px', { skip }, async () => {
  const { context, page, watch } = await open(null, { viewport: { width: 1000, height: 900 } });
  await page.waitForFunction(
    () => document.querySelector('[data-cell="Noise floor"] .analysis-value').textContent !== '—',
    null,
    { timeout: 8000 },
  );
  for (const width of [1000, 600]) {
    await page.setViewportSize({ width, height: 900 });
    await page.waitForTimeout(200);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `no sideways scrolling at ${width} px`);
    await page.screenshot({ path: join(SHOTS, `audio-${width}.png`), fullPage: true });
  }
  await assert_clean(page, watch);
  await context.close();
});

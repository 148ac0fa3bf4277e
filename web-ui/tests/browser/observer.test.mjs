// The Observer view in the desktop window (the stand-in shell): the demo engine's
// hello starts the observer's demo feed, whose recorded messages fill the sessions,
// the transcript, the broadcasts and the frames log; a browser page served by an
// observer follows its /events stream.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, browser_suite, each_width, fake_shell, watch_page } from './harness.mjs';
import { OBSERVER_RUN } from '../fixtures/observer-session.mjs';

const suite = browser_suite();
const { skip } = suite;

const HINTS = {
  addr: '',
  demo: false,
  view: 'observer',
  theme: null,
  default_config: '',
  tray: false,
  platform: 'linux',
  mode: 'engine',
  app_version: '0.1.0',
  app_commit: 'abc1234',
};

async function assert_clean(page, watch) {
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
}

const emit = (page, event, value) =>
  page.evaluate(([e, v]) => window.__CORVANE__.__emit(e, JSON.stringify(v)), [event, value]);
const texts = (page, sel) => page.$$eval(sel, (ns) => ns.map((n) => n.textContent));

test(
  'the demo hello starts the observer feed; its sessions, transcript, broadcasts and frames show',
  { skip },
  async () => {
    const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    const watch = await watch_page(page);
    await page.addInitScript(fake_shell, {
      replies: {
        ui_hints: [{ ok: HINTS }],
        engine_start: [{ err: 'the engine executable corvane was not found' }],
        observer_state: [{ ok: { running: false, run: 1, binary: '', args: [] } }],
        // the start answers when the test says, after the feed's first messages
        observer_start: [{ ok: { running: true, run: 2, binary: 'demo', args: ['--demo'] }, gate: 'start' }],
        observer_stop: [{ err: 'the observer did not stop within 8 s' }, { ok: null }],
        save_file: [{ ok: '/home/op/observer-session-1.txt' }],
        list_devices: [
          {
            ok: [
              { name: 'alsa_input.usb-Digirig', kind: 'source' },
              { name: 'alsa_output.usb-Digirig', kind: 'sink' },
            ],
          },
        ],
      },
    });
    await page.goto(suite.server.url);
    await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
    assert.equal(await page.isVisible('#view-observer'), true);
    await page.waitForFunction(
      () =>
        document.querySelector('#obs-sessions-empty').textContent ===
        'Start the observer on a sound card or a recording; each session it hears is listed here.',
      null,
      { timeout: 10000 },
    );
    // the sound card's sources, from PulseAudio on Linux
    await page.waitForFunction(() => document.querySelectorAll('#obs-device option').length === 2);
    assert.deepEqual(await texts(page, '#obs-device option'), ['Default input', 'alsa_input.usb-Digirig']);
    assert.deepEqual((await page.evaluate(() => window.__calls.find((c) => c[0] === 'list_devices')))[1], {
      backend: 'pulse',
    });
    assert.equal(
      await page.getAttribute('#obs-bw option[value="monitor"]', 'title'),
      'Session after session in 500, 2300 and 2750 Hz',
    );

    // the demo engine says hello: the page starts the demo feed
    await emit(page, 'status-msg', {
      type: 'hello',
      version: 'VERSION Corvane demo',
      demo: true,
      features: [],
      top_hz: 4000,
    });
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'observer_start'));
    const start = (await page.evaluate(() => window.__calls.find((c) => c[0] === 'observer_start')))[1];
    assert.equal(start.opts.source, 'demo');
    assert.equal(start.opts.mode, 'monitor');
    assert.equal(start.opts.backend, 'pulse');

    // the feed's first messages come before the start's answer: they wait for its run
    await emit(page, 'observer-msg', { run: 2, msgs: OBSERVER_RUN.slice(0, 8) });
    await page.evaluate(() => window.__open_gate('start'));
    await page.waitForFunction(() => document.querySelector('#obs-start').textContent === 'Stop');
    assert.equal(await page.isDisabled('#obs-wav-browse'), true, 'the recording is not changed while running');

    // an older run's messages are dropped, the feed's run is taken
    await emit(page, 'observer-msg', { run: 1, msgs: [{ type: 'cq', at: 1, call: 'OLD1', bw: 500 }] });
    await emit(page, 'observer-msg', { run: 2, msgs: OBSERVER_RUN.slice(8) });
    await page.waitForFunction(() => document.querySelectorAll('#obs-sessions tbody tr').length > 1, null, {
      timeout: 10000,
    });
    assert.deepEqual(await texts(page, '#obs-chips .chip'), ['Demo feed', '0:14 of audio', 'Keeping up']);
    assert.equal(await page.textContent('#obs-sessions-count'), '1 heard · 0 live');
    const row1 = await texts(page, '#obs-sessions tbody tr:first-child td');
    assert.deepEqual(row1.slice(2), ['2300', 'N1CALL → N0CALL', 'L4 L6', '13.5 dB', '14 / 5', 'closed']);

    // the transcript of the newest session heard, written as text
    assert.equal(await page.textContent('#obs-transcript-card h2'), 'Transcript · session 1');
    const bodies = await texts(page, '#obs-transcript .t-body');
    assert.deepEqual(bodies, ['Hello ⟦…⟧<b>&amp;', '0000  4f 4b 0d 0a 01                                   OK...']);
    assert.equal(await page.$('#obs-transcript b'), null, 'received text is never markup');
    await page.click('#obs-transcript-card [data-value="hex"]');
    await page.waitForFunction(() => document.querySelectorAll('#obs-transcript .t-body.is-hex').length === 2);

    // broadcasts, newest first, as text
    assert.deepEqual(await texts(page, '#obs-bcasts .event-text'), [
      'N2CALL-2>APRS,WIDE1-1: <script>x</script>',
      'N2CALL-2 500 Hz',
    ]);
    assert.ok(!(await texts(page, '#obs-bcasts .event-text')).includes('OLD1'));

    // the frames log takes new events as rows after the ones it shows
    await page.$eval('#obs-events .event-row', (n) => {
      n.dataset.seen = 'yes';
    });
    await emit(page, 'observer-msg', { run: 2, msgs: [{ type: 'control', sid: 1, at: 15, name: 'IDLE' }] });
    await page.waitForFunction(
      () => document.querySelector('#obs-events .event-row:last-child .event-text')?.textContent === 'IDLE',
    );
    assert.equal(
      await page.$eval('#obs-events .event-row', (n) => n.dataset.seen),
      'yes',
      'the rows shown stay as they are',
    );

    // the frames log and its filters
    await page.click('#obs-events-card [data-value="frames"]');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#obs-events .event-text')].every((n) => n.textContent.startsWith('L')),
    );
    assert.deepEqual(await texts(page, '#obs-events .event-text'), [
      'L4 PSK data 64 B · S/N 12.3 dB',
      'L6 PSK data 96 B · S/N 14.8 dB',
    ]);

    // choosing the noise session shows it; saving its empty transcript says so
    await page.click('#obs-sessions tbody tr:nth-child(2)');
    await page.waitForFunction(
      () => document.querySelector('#obs-transcript-card h2').textContent === 'Transcript · session 2',
    );
    await page.click('#obs-transcript-card button:has-text("Save transcript")');
    await page.waitForFunction(
      () => document.querySelector('#toast').textContent === 'No transcript lines in this session yet',
    );
    // the rows as a screen reader has them: one selected, chosen from the keyboard too
    const selected = () =>
      page.$$eval('#obs-sessions tbody tr', (rs) => rs.map((r) => r.getAttribute('aria-selected')));
    assert.equal(await page.getAttribute('#obs-sessions', 'role'), 'grid');
    assert.deepEqual(await selected(), ['false', 'true']);
    await page.focus('#obs-sessions tbody tr:nth-child(1)');
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => document.querySelector('#obs-transcript-card h2').textContent === 'Transcript · session 1',
    );
    assert.deepEqual(await selected(), ['true', 'false']);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.sid), '1', 'the chosen row keeps the focus');
    await page.click('#obs-sessions tbody tr:nth-child(1)');
    await page.click('#obs-transcript-card button:has-text("Save transcript")');
    await page.waitForFunction(
      () => document.querySelector('#toast').textContent === 'Saved /home/op/observer-session-1.txt',
    );
    const saved = (await page.evaluate(() => window.__calls.find((c) => c[0] === 'save_file')))[1];
    assert.equal(saved.name, 'observer-session-1.txt');
    assert.equal(Buffer.from(saved.bytes).toString('utf8').split('\n')[0], '12:00:03 N1CALL CONNECT to N0CALL');

    // the input scope has been drawn from the feed's spectra
    const painted = await page.evaluate(() => {
      const c = document.querySelector('#obs-scope-spectrum');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 0) return true;
      return false;
    });
    assert.ok(painted, 'the input spectrum is drawn');

    for (const width of [1280, 1000, 600]) {
      await page.setViewportSize({ width, height: 900 });
      await page.screenshot({ path: join(SHOTS, `observer-${width}.png`), fullPage: true });
    }
    await page.evaluate(() => (document.querySelector('.observer-more').open = true));
    assert.deepEqual(await each_width(page, 'observer'), [], 'nothing cut, nothing out of reach');
    await page.setViewportSize({ width: 1280, height: 900 });

    // a stop the observer refuses says why in its own words
    await page.click('#obs-start');
    await page.waitForFunction(
      () => document.querySelector('#toast').textContent === 'the observer did not stop within 8 s',
    );

    // a hello that is not the demo stops the demo feed
    await emit(page, 'status-msg', { type: 'hello', version: 'VERSION 0.1.0', demo: false, features: [] });
    await page.waitForFunction(() => window.__calls.filter((c) => c[0] === 'observer_stop').length === 2);
    await emit(page, 'observer-msg', { run: 2, msgs: [{ type: 'exit', code: 0 }] });
    await page.waitForFunction(() => document.querySelector('#obs-start').textContent === 'Start');

    // the Demo source is offered while the demo engine is connected, and no longer
    await emit(page, 'status-msg', {
      type: 'hello',
      version: 'VERSION Corvane demo',
      demo: true,
      features: [],
      top_hz: 4000,
    });
    await page.waitForFunction(() => !document.querySelector('#obs-form [data-value="demo"]').hidden);
    await emit(page, 'status-msg', {
      type: 'conn',
      up: false,
      error: 'the connection to the engine ended (restarting or stopped)',
    });
    await page.waitForFunction(() => document.querySelector('#obs-form [data-value="demo"]').hidden);
    await assert_clean(page, watch);
    await context.close();
  },
);

test('a browser page served by an observer follows its /events stream', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  const origin = new URL(suite.server.url).origin;
  await page.route(`${origin}/api/ui_hints`, (route) =>
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ ...HINTS, platform: 'web', mode: 'observer', endpoints: [] }),
    }),
  );
  const body = OBSERVER_RUN.map((m) => JSON.stringify(m)).join('\n') + '\n';
  await page.route(`${origin}/events*`, (route) => route.fulfill({ contentType: 'application/x-ndjson', body }));
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  assert.equal(await page.getAttribute('html', 'data-mode'), 'observer');
  assert.equal(await page.title(), 'Corvane Observer');
  await page.waitForFunction(() => document.querySelectorAll('#obs-sessions tbody tr').length > 1, null, {
    timeout: 10000,
  });
  assert.equal(await page.isVisible('#obs-form'), false, 'no start form in observer mode');
  assert.deepEqual(await texts(page, '#obs-bcasts .event-text'), [
    'N2CALL-2>APRS,WIDE1-1: <script>x</script>',
    'N2CALL-2 500 Hz',
  ]);
  await assert_clean(page, watch);
  await context.close();
});

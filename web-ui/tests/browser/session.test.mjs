// The Session view in headless Chromium: the command line, the event log's filter
// and search, copying and saving the activity log, the current link, against the
// demo engine when the build has it (the CQ comes at 9.7 s, the outgoing link at
// 18.5 s of its script); the links of this run, following and clearing through a
// scripted /ws.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SHOTS, browser_suite, fake_shell, record, watch_page } from './harness.mjs';
import { play_engine } from './engine-stream.mjs';

const suite = browser_suite();
const { skip } = suite;

// What the demo's script does early on, for a build without the demo.
const DEMO_LIKE = [
  {
    at: 200,
    run: ({ send, t }) =>
      send({
        type: 'activity',
        t: t(),
        kind: 'warn',
        text: 'WARNING: no application is connected (command port 8300 or the /host WebSocket)',
      }),
  },
  {
    at: 500,
    run: ({ log }) => {
      log('>', 'MYCALL N0CALL N0CALL-1');
      log('<', 'OK');
    },
  },
  {
    at: 700,
    run: ({ log }) => {
      log('<', 'SN 9.4');
      log('<', 'CQFRAME N2CALL-2 500');
    },
  },
  { at: 900, run: ({ log }) => log('>', 'CONNECT N0CALL N1CALL') },
  {
    at: 950,
    run: ({ send, t }) => send({ type: 'activity', t: t(), kind: 'connect', text: 'Connecting to N1CALL (1/15)' }),
  },
  {
    at: 1200,
    run: ({ log, st, send, t }) => {
      log('<', 'CONNECTED N0CALL N1CALL 2300');
      log('<', 'BITRATE (4)  175 bps TX');
      Object.assign(st, { state: 'linked', peer: 'N1CALL' });
      send({ type: 'activity', t: t(), kind: 'connect', text: 'Connected to N1CALL' });
    },
  },
];

// With `fresh` the page gets a demo server of its own, started just before the
// page loads, for a case that reads what the script does at a given time.
async function open(opts = {}) {
  const context = await suite.chrome.browser.newContext({
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
  });
  const page = await context.newPage();
  const watch = await watch_page(page);
  if (opts.engine || !suite.server.demo) await play_engine(page, opts.engine ?? { steps: DEMO_LIKE });
  const server = opts.fresh ? await suite.fresh() : suite.server;
  if (opts.clipboard) await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  await page.goto(`${server.url}#session`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await page.waitForFunction(() => !document.querySelector('#view-session').hidden, null, { timeout: 15000 });
  return { context, page, watch, server };
}

async function assert_clean(page, watch) {
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
}

const rows = (page, sel) => page.$$eval(`${sel} .log-row`, (rs) => rs.map((r) => r.textContent));
const toast = (page, re, timeout = 5000) =>
  page.waitForFunction((src) => new RegExp(src).test(document.querySelector('#toast').textContent), re.source, {
    timeout,
  });

test('the command line sends host lines and steps through its history', { skip }, async () => {
  const { context, page, watch } = await open();
  await page.waitForFunction(
    () =>
      document.querySelector('#link-badge') !== undefined &&
      document.querySelectorAll('#ses-ev-list .log-row').length > 0,
    null,
    { timeout: 8000 },
  );
  assert.equal(await page.getAttribute('#ses-cmd', 'placeholder'), 'Host command, e.g. LISTEN ON, BW500, VERSION');
  await page.fill('#ses-cmd', 'LISTEN O');
  await page.press('#ses-cmd', 'ArrowUp');
  await page.press('#ses-cmd', 'ArrowDown');
  assert.equal(await page.inputValue('#ses-cmd'), 'LISTEN O', 'with nothing sent yet the arrows keep what is typed');
  await page.fill('#ses-cmd', '  version  ');
  await page.press('#ses-cmd', 'Enter');
  assert.equal(await page.inputValue('#ses-cmd'), '', 'the field empties once sent');
  await page.waitForFunction(
    () => [...document.querySelectorAll('#ses-ev-list .log-row')].some((r) => / > version$/.test(r.textContent)),
    null,
    { timeout: 5000 },
  );
  await page.fill('#ses-cmd', 'LISTEN ON');
  await page.click('#ses-cmd-send');
  await page.press('#ses-cmd', 'ArrowUp');
  assert.equal(await page.inputValue('#ses-cmd'), 'LISTEN ON');
  await page.press('#ses-cmd', 'ArrowUp');
  assert.equal(await page.inputValue('#ses-cmd'), 'version');
  await page.press('#ses-cmd', 'ArrowDown');
  await page.press('#ses-cmd', 'ArrowDown');
  assert.equal(await page.inputValue('#ses-cmd'), '', 'past the newest line the field is empty');
  await assert_clean(page, watch);
  await context.close();
});

test('the event log\'s "Heard" filter with the search "cqframe"', { skip }, async () => {
  const { context, page, watch } = await open();
  await page.waitForFunction(
    () => [...document.querySelectorAll('#ses-ev-list .log-row')].some((r) => r.textContent.includes('CQFRAME')),
    null,
    { timeout: 15000 },
  );
  await page.click('#ses-ev-filter [data-filter="heard"]');
  assert.equal(await page.getAttribute('#ses-ev-filter [data-filter="heard"]', 'aria-pressed'), 'true');
  await page.fill('#ses-ev-search', 'cqframe');
  const shown = await rows(page, '#ses-ev-list');
  assert.ok(shown.length >= 1);
  for (const r of shown) assert.match(r, /^\d\d:\d\d:\d\d\.\d{3} < CQFRAME N2CALL-2 500$/);
  await page.fill('#ses-ev-search', 'no such line');
  assert.deepEqual(await page.$$eval('#ses-ev-list > *', (rs) => rs.map((r) => r.textContent)), ['No lines yet.']);
  await assert_clean(page, watch);
  await context.close();
});

test('Copy puts the filtered activity lines on the clipboard; Save downloads them', { skip }, async () => {
  // a script of its own: its first problem beside the warning comes at 92.5 s
  const { context, page, watch, server } = await open({ clipboard: true, fresh: true });
  await page.waitForFunction(() => document.querySelectorAll('#ses-act-list .log-row').length >= 1, null, {
    timeout: 8000,
  });
  assert.equal(await page.textContent('#ses-act-note'), 'engine writes ~/.config/corvane/corvane.log');
  await page.click('#ses-act-copy');
  await toast(page, /^Copied \d+ activity lines?$/);
  const n = Number((await page.textContent('#toast')).split(' ')[1]);
  const clip = await page.evaluate(() => navigator.clipboard.readText());
  const lines = clip.split('\n');
  assert.equal(lines.pop(), '', 'every line ends with a line feed');
  assert.equal(lines.length, n);
  for (const l of lines) assert.match(l, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {4}\S/);
  assert.match(lines[0], /WARNING: no application is connected/);

  await page.click('#ses-act-filter [data-filter="problems"]');
  assert.match(await page.textContent('#ses-act-count'), /^\d+ lines?$/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#ses-act-save')]);
  assert.match(download.suggestedFilename(), /^corvane-activity-\d{8}-\d{6}\.log$/);
  const saved = readFileSync(await download.path(), 'utf8');
  assert.match(saved, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {4}WARNING: no application is connected.*\n$/s);
  assert.ok(!/Connect/.test(saved), 'with "Problems" only fail and warn lines are saved');
  await toast(page, /^Saved to corvane-activity-\d{8}-\d{6}\.log \(downloaded\)$/);
  await assert_clean(page, watch);
  await context.close();
  await server.close();
});

test('the current link: LIVE, outgoing, with its figures and timeline', { skip }, async () => {
  // a script of its own: the link to N1CALL runs from 18.5 s to 64.7 s
  const { context, page, watch, server } = await open({ fresh: true });
  await page.waitForFunction(() => document.querySelector('#ses-link h2').textContent === 'Current link', null, {
    timeout: suite.server.demo ? 30000 : 8000,
  });
  assert.equal(await page.textContent('#ses-link-badge'), 'LIVE');
  const figs = await page.$$eval('#ses-figures .figure', (fs) =>
    Object.fromEntries(fs.map((f) => [f.firstChild.textContent, f.lastChild.textContent])),
  );
  assert.equal(figs.Peer, 'N1CALL');
  assert.equal(figs.Direction, 'Outgoing');
  assert.equal(figs.Bandwidth, '2300 Hz');
  assert.match(figs.Throughput, /^\d+\.\d B\/s$/);
  assert.equal(await page.getAttribute('#ses-timeline', 'aria-label'), 'Timeline of the link with N1CALL');
  const painted = await page.evaluate(() => {
    const c = document.querySelector('#ses-timeline');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
    return n;
  });
  assert.ok(painted > 100, `the timeline is drawn (${painted} pixels)`);
  await page.screenshot({ path: join(SHOTS, 'session-1280.png'), fullPage: true });
  await assert_clean(page, watch);
  await context.close();
  await server.close();
});

test('links of this run, the ended badge, clients, Clear and Follow (scripted engine)', { skip }, async () => {
  const lines = [];
  let linked = 0;
  for (let i = 0; i < 60; i++) lines.push({ at: 100 + i * 5, run: ({ log }) => log('<', `BUFFER ${i}`) });
  const steps = [
    ...lines,
    {
      at: 150,
      run: ({ st }) =>
        Object.assign(st, {
          cmd_client: true,
          cmd_peer: '127.0.0.1:51000',
          kiss_clients: 2,
          kiss_peers: ['127.0.0.1:52<b>x</b>'],
        }),
    },
    {
      at: 200,
      run: ({ send, t }) => send({ type: 'activity', t: t(), kind: 'connect', text: 'Connected to <i>N2CALL</i>' }),
    },
    {
      at: 300,
      run: ({ send, st, t }) => {
        linked = t();
        send({ type: 'log', t: linked, dir: '<', text: 'CONNECTED N2CALL N0CALL-1 500' });
        Object.assign(st, { state: 'linked', peer: 'N2CALL', bw: 500 });
      },
    },
    {
      at: 500,
      run: ({ log, st }) => {
        log('<', 'SN 10.8');
        log('<', 'BITRATE (5)  177 bps RX');
        log('D<', '79 5b464253 2d');
        st.rx_bytes = 79;
      },
    },
    {
      at: 800,
      run: ({ send, st }) => {
        // half a second after the link began, however late a loaded machine runs this step
        send({ type: 'log', t: linked + 0.5, dir: '<', text: 'DISCONNECTED' });
        Object.assign(st, { state: 'idle', peer: null });
      },
    },
  ];
  const { context, page, watch } = await open({ engine: { steps } });
  await page.waitForFunction(() => document.querySelector('#ses-link h2').textContent === 'Last link', null, {
    timeout: 8000,
  });
  assert.match(await page.textContent('#ses-link-badge'), /^ended \d\d:\d\d:\d\d · by the other station$/);
  const cells = await page.$$eval('#ses-links tbody tr', (trs) =>
    trs.map((tr) => [...tr.children].map((td) => td.textContent)),
  );
  assert.equal(cells.length, 1);
  assert.deepEqual(cells[0].slice(1), ['N2CALL', 'in', '500 Hz', '00:00', '0 B', '79 B', '10.8 dB', 'L5']);
  assert.equal(await page.isVisible('#ses-links p'), false);
  assert.deepEqual(
    await page.$$eval('#ses-clients tbody tr', (trs) => trs.map((tr) => tr.textContent)),
    ['Command127.0.0.1:51000', 'KISS127.0.0.1:52<b>x</b>', 'KISSconnected'],
    'peer texts stay text',
  );
  assert.equal(await page.$('#ses-clients b'), null);
  assert.equal(await page.$('#ses-act-list i'), null, 'activity text stays text');

  // Follow: scrolled up it stops, back at the end it follows again
  await page.waitForFunction(() => document.querySelectorAll('#ses-ev-list .log-row').length >= 40, null, {
    timeout: 8000,
  });
  assert.equal(await page.isChecked('#ses-ev-follow'), true);
  await page.$eval('#ses-ev-list', (l) => {
    l.scrollTop = 0;
  });
  await page.waitForFunction(() => !document.querySelector('#ses-ev-follow').checked, null, { timeout: 10000 });
  await page.$eval('#ses-ev-list', (l) => {
    l.scrollTop = l.scrollHeight;
  });
  await page.waitForFunction(() => document.querySelector('#ses-ev-follow').checked, null, { timeout: 10000 });

  const acts = (await rows(page, '#ses-act-list')).length;
  await page.click('#ses-ev-clear');
  const after = await page.$$eval('#ses-ev-list > *', (rs) => rs.map((r) => r.textContent));
  assert.ok(
    after.length <= 2 && (after[0] === 'No lines yet.' || /BUFFER/.test(after[0])),
    `the event log is emptied (${after})`,
  );
  assert.equal((await rows(page, '#ses-act-list')).length, acts, 'Clear keeps the activity log');
  await assert_clean(page, watch);
  await context.close();
});

test('the status bar opens the activity log at its line', { skip }, async () => {
  const { context, page, watch } = await open();
  await page.waitForFunction(
    () =>
      document.querySelector('#status-text').textContent !== 'No activity yet' &&
      document.querySelector('#status-time').textContent !== '',
    null,
    { timeout: 8000 },
  );
  await page.click('#rail-monitor');
  await page.click('#status-line');
  // the highlight fades after 2.5 s: kept from before the click, not read in time
  await record(page, () => document.querySelector('#ses-act-list .is-highlight') != null, { now: true });
  await page.click('#status-log');
  await page.waitForFunction(() => !document.querySelector('#view-session').hidden);
  await page.waitForFunction(() => window.__seen.includes(true), null, { timeout: 10000 });
  assert.equal(await page.getAttribute('#ses-act-filter [data-filter="all"]', 'aria-pressed'), 'true');
  await assert_clean(page, watch);
  await context.close();
});

// The desktop window's global object with a save_activity that fails once, then saves.
test('the desktop window: nothing to copy or save, a refused save, then a saved file', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(fake_shell, {
    tray: false,
    replies: {
      save_activity: [
        { err: '/home/op/Downloads: Permission denied (os error 13)' },
        { ok: '/home/op/Downloads/corvane-activity-20261227-120000.log' },
      ],
    },
  });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  assert.equal(await page.isVisible('#view-session'), true, 'the Session view shows without an engine');
  assert.equal(
    await page.textContent('#ses-act-list'),
    'No activity yet. Connect attempts, links, disconnects and warnings show here.',
  );
  await page.click('#ses-act-copy');
  await toast(page, /^No activity lines to copy$/);
  await page.click('#ses-act-save');
  await toast(page, /^No activity lines to save$/);
  await page.evaluate(() => {
    const emit = (m) => window.__CORVANE__.__emit('status-msg', JSON.stringify(m));
    emit({ type: 'activity', t: 1766836800, kind: 'fail', text: 'Incoming Connection failed' });
    emit({ type: 'activity', t: 1766836801, kind: 'connect', text: 'Connected to N2CALL' });
  });
  await page.waitForFunction(() => document.querySelector('#ses-act-count').textContent === '2 lines');
  await page.click('#ses-act-filter [data-filter="problems"]');
  assert.equal(await page.textContent('#ses-act-count'), '1 line');
  await page.click('#ses-act-save');
  await toast(page, /^Not saved: \/home\/op\/Downloads: Permission denied \(os error 13\)$/);
  assert.equal(await page.getAttribute('#toast', 'role'), 'alert');
  await page.click('#ses-act-save');
  await toast(page, /^Saved to \/home\/op\/Downloads\/corvane-activity-20261227-120000\.log$/);
  const saved = await page.evaluate(() => window.__calls.filter((c) => c[0] === 'save_activity').map((c) => c[1].text));
  assert.deepEqual(saved[1].split('\n'), ['2025-12-27 12:00:00    Incoming Connection failed', '']);
  await assert_clean(page, watch);
  await context.close();
});

// A status that tells no time (no `t`, no `link_t0`) puts the joined link's start
// at the epoch while the view's clock is the page's: the timeline then spans decades
// and must still be drawn in one frame, the page answering afterwards.
test('a linked status without its time leaves the page answering', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(fake_shell, {});
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await page.evaluate(() => {
    const emit = (m) => window.__CORVANE__.__emit('status-msg', JSON.stringify(m));
    emit({ type: 'conn', up: true, addr: '127.0.0.1:8320', error: null });
    emit({
      type: 'hello',
      version: 'VERSION 0.1.0',
      demo: false,
      features: [],
      app_version: '0.1.0',
      app_commit: 'abc1234',
    });
    emit({ type: 'status', state: 'linked', peer: 'N1CALL', bw: 2300, mycalls: ['N0CALL'], audio_ok: true });
  });
  await page.waitForFunction(() => document.querySelector('#ses-link-badge').textContent === 'LIVE', null, {
    timeout: 10000,
  });
  // Two animation frames in a row come back only from a page that is not stuck.
  const answered = await Promise.race([
    page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))),
    new Promise((done) => setTimeout(() => done(false), 15000)),
  ]);
  assert.equal(answered, true, 'the page still produces frames');
  assert.match(await page.textContent('#view-session'), /N1CALL/);
  await assert_clean(page, watch);
  await context.close();
});

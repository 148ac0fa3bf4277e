// The page in headless Chromium: its own security policy, the rail of a browser
// page, the status model following the engine, theme and layout at four widths,
// and the script time the Monitor costs while the stream runs.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { HAVE_DEMO, SHOTS, browser_suite, fake_shell, play_demo_stream, watch_page } from './harness.mjs';
import { project_version } from './fixture-server.mjs';

const suite = browser_suite();
const { skip } = suite;

// With `fresh` the page gets a demo server of its own, started just before the
// page loads, so that the script's clock starts with this case.
async function open(viewport = { width: 1280, height: 800 }, opts = {}) {
  const context = await suite.chrome.browser.newContext({ viewport, colorScheme: opts.colorScheme ?? 'dark' });
  const page = await context.newPage();
  const watch = await watch_page(page);
  const stream = suite.server.demo ? null : await play_demo_stream(page, opts.stream);
  const server = opts.fresh ? await suite.fresh() : suite.server;
  const res = await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  return { context, page, watch, res, server, go: () => stream?.go() };
}

async function assert_clean(page, watch) {
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
}

test('the page loads under its own security policy with the views of a browser page', { skip }, async () => {
  const { context, page, watch, res } = await open();
  const csp = res.headers()['content-security-policy'] ?? '';
  assert.match(csp, /script-src 'self'/);
  assert.match(csp, /connect-src 'self' ws:\/\/127\.0\.0\.1:\d+/);
  assert.equal(await page.title(), 'Corvane Modem');
  assert.equal(await page.getAttribute('html', 'data-platform'), 'web');
  const rail = await page.$$eval('.rail-btn', (bs) => bs.filter((b) => !b.hidden).map((b) => [b.textContent, b.title]));
  assert.deepEqual(rail, [
    ['Monitor', 'Monitor (Alt+1)'],
    ['Audio', 'Audio (Alt+3)'],
    ['Session', 'Session (Alt+4)'],
    ['Tests', 'Tests (Alt+5)'],
    ['Settings', 'Settings (Alt+6)'],
  ]);
  assert.equal(await page.$('#rail-observer'), null, 'no Observer against an engine');
  assert.equal(await page.isVisible('#engine-btn'), false, 'no engine button in a browser');
  // the texts of a page its engine serves
  assert.equal(await page.textContent('#offline-title'), 'Reconnecting to the engine…');
  assert.match(await page.textContent('#offline-desc'), /^This page is served by the Corvane engine itself\./);
  // Settings gets its texts when it is first shown and built
  await page.click('#rail-settings');
  assert.equal(
    await page.textContent('#set-engine .set-desc'),
    'The engine serving this page. A restart re-reads its config file (the page reconnects by itself).',
  );
  assert.equal(
    await page.textContent('#set-interface .set-desc'),
    "This page's own preferences, kept in this browser.",
  );
  // the fonts come from the page's own files
  await page.evaluate(() => document.fonts.ready);
  assert.ok(await page.evaluate(() => document.fonts.check('14px Inter')));
  await assert_clean(page, watch);
  await context.close();
});

test("the page's own version is the project's, as its server serves it", { skip }, async () => {
  const { context, page, watch } = await open();
  const served = await page.evaluate(async () => (await import('./assets/js/version.js')).UI_VERSION);
  assert.equal(served, await project_version());
  await assert_clean(page, watch);
  await context.close();
});

test('the status model follows the engine: listening, then a connection', { skip }, async () => {
  // the demo listens for the first 14 s of its script; the stand-in until go()
  const { context, page, watch, server, go } = await open(undefined, { fresh: true, stream: { hold: true } });
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'LISTENING', null, {
    timeout: 15000,
  });
  assert.equal(await page.textContent('#conn-text'), 'Demo session');
  assert.match(await page.textContent('#banners'), /Demo session: a scripted replay\. Nothing is transmitted\./);
  assert.equal(await page.isVisible('#view-monitor'), true);
  assert.equal(await page.isVisible('#view-offline'), false);
  // the demo tells its calls 5.5 s into its script
  await page.waitForFunction(() => document.querySelectorAll('#station .chip').length > 0, null, { timeout: 15000 });
  assert.equal((await page.$$eval('#station .chip', (cs) => cs.map((c) => c.textContent)))[0], 'N0CALL');
  assert.equal(await page.textContent('#mode-text'), 'HF modem · 2300 Hz');
  go();
  const timeout = suite.server.demo ? 40000 : 15000;
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'CONNECTED', null, {
    timeout,
  });
  // the spectrum canvas has been painted
  const painted = await page.evaluate(() => {
    const c = document.querySelector('#mon-scope-spectrum');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
    return n / (d.length / 4);
  });
  assert.ok(painted > 0.2, `spectrum painted (${painted})`);
  await assert_clean(page, watch);
  await context.close();
  await server.close();
});

test('a dropped stream shows the offline view until the engine is back', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  let connects = 0;
  let first = null;
  // The second socket opens only once the test has read the offline view: the
  // page's 2 s retry is no window a loaded machine keeps to.
  let back;
  const engine_back = new Promise((r) => {
    back = r;
  });
  await page.routeWebSocket('**/ws', async (ws) => {
    connects++;
    if (connects === 1) {
      first = ws;
      ws.send(JSON.stringify({ type: 'hello', version: 'VERSION 0.1.0', demo: false, features: [] }));
      ws.send(
        JSON.stringify({ type: 'status', t: 1, state: 'idle', listen: false, mode: 'hf', bw: 500, audio_ok: true }),
      );
    } else {
      await engine_back;
      ws.send(JSON.stringify({ type: 'hello', version: 'VERSION 0.1.0', demo: false, features: [] }));
      ws.send(
        JSON.stringify({ type: 'status', t: 2, state: 'idle', listen: true, mode: 'hf', bw: 500, audio_ok: true }),
      );
    }
  });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'IDLE', null, {
    timeout: 10000,
  });
  // The stream drops only once the first status was drawn: a loaded machine may take longer than any fixed delay.
  first.close();
  await page.waitForFunction(() => !document.querySelector('#view-offline').hidden, null, { timeout: 10000 });
  assert.equal(await page.textContent('#view-offline h1'), 'Reconnecting to the engine…');
  assert.match(
    await page.textContent('#offline-status'),
    /^The connection to the engine ended \(restarting or stopped\)\. Retrying every 2 s…$/,
  );
  assert.equal(await page.textContent('#conn-text'), 'Not connected');
  back();
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'LISTENING', null, {
    timeout: 15000,
  });
  assert.equal(connects, 2);
  await assert_clean(page, watch);
  await context.close();
});

test('theme values: dark by default, light from the system, a choice overrides it', { skip }, async () => {
  const { context, page, watch } = await open({ width: 1280, height: 800 }, { colorScheme: 'light' });
  const bg = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim());
  assert.equal(await page.getAttribute('html', 'data-theme'), null);
  assert.equal(await bg(), '#eef2f6', 'system theme with a light system scheme');
  assert.equal(await page.getAttribute('#theme-btn', 'title'), 'Theme: system (switch to dark)');
  await page.click('#theme-btn');
  assert.equal(await bg(), '#0a0e13', 'dark overrides the system');
  assert.equal(await page.getAttribute('#theme-btn', 'title'), 'Theme: dark (switch to light)');
  await page.click('#theme-btn');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  const prefs = await page.evaluate(() => JSON.parse(localStorage.getItem('corvane.prefs')));
  assert.equal(prefs.theme, 'light');
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await bg(), '#eef2f6', 'a chosen light theme ignores a dark system');
  await assert_clean(page, watch);
  await context.close();
});

test('each theme has one palette, however it was chosen', { skip }, async () => {
  const { context, page, watch } = await open();
  const NAMES = [
    'color-scheme',
    '--bg',
    '--surface-3',
    '--text-3',
    '--accent',
    '--on-accent',
    '--grid-line',
    '--chart-text',
    '--tx-soft',
    '--glow',
    '--shadow',
    '--card-shadow',
  ];
  const palette = async (scheme, theme) => {
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate((t) => {
      if (t) document.documentElement.setAttribute('data-theme', t);
      else document.documentElement.removeAttribute('data-theme');
    }, theme);
    return page.evaluate((names) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
    }, NAMES);
  };
  const light = await palette('dark', 'light');
  const dark = await palette('light', 'dark');
  assert.equal(light['--bg'], '#eef2f6');
  assert.equal(light['color-scheme'], 'light');
  assert.equal(dark['--bg'], '#0a0e13');
  assert.equal(dark['color-scheme'], 'dark');
  for (const n of NAMES) assert.notEqual(light[n], dark[n], `${n} differs between the themes`);
  // [system scheme, data-theme, the palette it shows]
  for (const [scheme, theme, want, name] of [
    ['light', null, light, 'light from the system'],
    ['light', 'light', light, 'light chosen on a light system'],
    ['dark', null, dark, 'dark from the system'],
    ['dark', 'dark', dark, 'dark chosen on a dark system'],
  ])
    assert.deepEqual(await palette(scheme, theme), want, name);
  await assert_clean(page, watch);
  await context.close();
});

test('layout holds at 1280, 1000, 850 and 600 px in both themes', { skip }, async () => {
  for (const scheme of ['dark', 'light']) {
    const { context, page, watch } = await open({ width: 1280, height: 860 }, { colorScheme: scheme });
    await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent !== 'OFFLINE', null, {
      timeout: 15000,
    });
    for (const width of [1280, 1000, 850, 600]) {
      await page.setViewportSize({ width, height: 860 });
      await page.waitForTimeout(250);
      const box = await page.evaluate(() => {
        const r = document.querySelector('#rail').getBoundingClientRect();
        const cards = [...document.querySelectorAll('#view-monitor .card')].map((c) => c.getBoundingClientRect().width);
        const main = document.querySelector('#views').getBoundingClientRect();
        return {
          rail: [r.x, r.y, r.width, r.height],
          overflow: document.documentElement.scrollWidth - window.innerWidth,
          cards,
          main: main.width,
          logo: getComputedStyle(document.querySelector('#rail-logo')).display,
        };
      });
      assert.ok(box.overflow <= 0, `no sideways scrolling at ${width} px (${box.overflow})`);
      if (width === 600) {
        assert.ok(box.rail[1] > 700 && box.rail[2] === 600, `the rail is a bottom bar at 600 px (${box.rail})`);
        assert.equal(box.logo, 'none');
      } else {
        assert.equal(box.rail[2], 76, `the rail is 76 px wide at ${width} px`);
      }
      for (const w of box.cards) assert.ok(w <= box.main, 'cards stay inside the view area');
      await page.screenshot({ path: join(SHOTS, `monitor-${scheme}-${width}.png`) });
    }
    await assert_clean(page, watch);
    await context.close();
  }
});

test(
  'keys, fragments and the offline stand-in',
  { skip: skip || (HAVE_DEMO ? false : 'needs corvane-demo-serve') },
  async () => {
    const { context, page, watch } = await open();
    await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent !== 'OFFLINE', null, {
      timeout: 15000,
    });
    await page.keyboard.press('Alt+4');
    assert.equal(await page.isVisible('#view-session'), true);
    await page.keyboard.press('Alt+8');
    assert.equal(await page.isVisible('#view-session'), true, 'Alt+8 with six views does nothing');
    await page.evaluate(() => {
      location.hash = '#settings#ports';
    });
    await page.waitForFunction(() => !document.querySelector('#view-settings').hidden);
    await page.focus('#rail-monitor');
    await page.keyboard.press('ArrowDown');
    assert.equal(
      await page.evaluate(() => document.activeElement.id),
      'rail-audio',
      'arrows skip the hidden Radio button',
    );
    await assert_clean(page, watch);
    await context.close();
  },
);

test('script time while the Monitor runs', { skip }, async () => {
  const { context, page, watch } = await open({ width: 1280, height: 860 });
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent !== 'OFFLINE', null, {
    timeout: 15000,
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return { script: m.ScriptDuration, task: m.TaskDuration, cpu: m.ThreadTime, at: m.Timestamp };
  };
  await page.waitForTimeout(1000);
  const a = await metric();
  await page.waitForTimeout(5000);
  const b = await metric();
  const scriptShare = (b.script - a.script) / (b.at - a.at);
  const taskShare = (b.task - a.task) / (b.at - a.at);
  // Script and task times are wall time: on a loaded machine they also count the
  // waits for a CPU. The main thread's CPU time against its tasks' time tells how
  // much of them it really ran.
  const ran = (b.cpu - a.cpu) / Math.max(1e-6, b.task - a.task);
  console.log(
    `# monitor script time: ${(scriptShare * 100).toFixed(1)} % of one core (all main-thread tasks ${(taskShare * 100).toFixed(1)} %, ` +
      `on a CPU for ${(ran * 100).toFixed(0)} % of their time)`,
  );
  let share = scriptShare;
  if (ran < 0.7) {
    share = scriptShare * Math.max(ran, 0);
    console.log(
      `# the machine is loaded: the bound holds the script's share of the time it ran, ${(share * 100).toFixed(1)} %`,
    );
  }
  assert.ok(share < 0.5, `script time stays far from a full core (${share})`);
  await assert_clean(page, watch);
  await context.close();
});

test('a newer build served by the engine asks for a reload', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.routeWebSocket('**/ws', (ws) => {
    ws.send(
      JSON.stringify({
        type: 'hello',
        version: 'VERSION 0.1.0',
        demo: false,
        features: [],
        ui_build: 'fedcba9876543210',
        app_version: '0.1.0',
      }),
    );
    ws.send(JSON.stringify({ type: 'status', t: 1, state: 'idle', listen: true, mode: 'hf', bw: 500, audio_ok: true }));
  });
  const res = await page.goto(suite.server.url);
  const own = res.headers().etag.replace(/"/g, '');
  await page.waitForFunction(() => /newer interface/.test(document.querySelector('#banners').textContent), null, {
    timeout: 10000,
  });
  assert.equal(
    await page.textContent('#banners .banner-text'),
    `The engine now serves a newer interface (build fedcba9876543210; this page is ${own}).`,
  );
  assert.equal(await page.textContent('#banners button'), 'Reload');
  await assert_clean(page, watch);
  await context.close();
});

// The desktop window's global object as the shell defines it (gui/README.md):
// invoke rejects with plain strings, listen hands over parsed payloads, and the
// program pushes events through __emit(name, json).
test('the desktop window: commands and events through the shell global', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(fake_shell, {
    replies: { engine_start: [{ err: 'the engine executable corvane was not found' }] },
  });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  assert.equal(await page.getAttribute('html', 'data-platform'), 'linux');
  // the Observer view asks for the observer's state on its own
  const calls = (await page.evaluate(() => window.__calls)).filter((c) => c[0] !== 'observer_state');
  assert.deepEqual(
    calls.map((c) => c[0]),
    ['ui_hints', 'engine_state', 'engine_start'],
    'auto-start with no engine running',
  );
  assert.deepEqual(calls.at(-1)[1], { binary: '', config: '/home/op/.config/corvane/corvane.toml', statusPort: 8320 });
  await page.waitForFunction(
    () => document.querySelector('#toast').textContent === 'the engine executable corvane was not found',
  );
  assert.equal(await page.getAttribute('#toast', 'role'), 'alert');
  assert.equal(await page.getAttribute('#toast', 'aria-live'), 'assertive', 'an error is announced at once');
  assert.equal(await page.isVisible('#view-session'), true, "the hints' first view");
  assert.equal(await page.textContent('#engine-btn'), 'Start engine');
  const rail = await page.$$eval('.rail-btn', (bs) => bs.filter((b) => !b.hidden).map((b) => b.textContent));
  assert.deepEqual(rail, ['Monitor', 'Audio', 'Session', 'Tests', 'Observer', 'Settings']);
  await page.keyboard.press('Alt+1');
  assert.equal(await page.isVisible('#view-offline'), true, 'the offline view stands in for Monitor');
  assert.equal(await page.isVisible('#view-offline button.btn-primary'), true, 'Start engine shows in the window');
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
    emit({
      type: 'status',
      t: 1,
      state: 'idle',
      listen: true,
      mycalls: ['N0CALL', 'N0CALL-1'],
      mode: 'fm',
      fm_bw: 'wide',
      audio_ok: true,
      faults: [{ text: 'The <b>sound</b> card is missing', error: 'not found', section: 'audio' }],
    });
    window.__CORVANE__.__emit('engine-msg', JSON.stringify({ kind: 'line', text: 'corvane: listening' }));
  });
  await page.waitForFunction(() => document.querySelector('#link-badge').textContent === 'LISTENING');
  assert.equal(await page.textContent('#conn-text'), '0.1.0');
  assert.equal(await page.textContent('#mode-text'), 'FM modem · wide');
  assert.equal(await page.textContent('#version-label'), 'v0.1.0 (abc1234)');
  assert.equal(
    await page.textContent('#banners .banner-text'),
    'The <b>sound</b> card is missing. The modem neither transmits nor receives until it is there; it is looked for every few seconds.',
  );
  assert.equal(await page.$('#banners b'), null, 'engine text stays text');
  assert.equal(await page.textContent('#banners button'), 'Settings → Audio');
  await assert_clean(page, watch);
  await context.close();
});

test("the phone's app: its own texts and placeholders, and a started engine told politely", { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(fake_shell, {
    tray: false,
    replies: {
      ui_hints: [
        {
          ok: {
            addr: '',
            demo: false,
            view: 'settings',
            theme: null,
            default_config: '/data/corvane.toml',
            tray: false,
            platform: 'android',
            mode: 'engine',
            app_version: '0.1.0',
            app_commit: 'abc1234',
          },
        },
      ],
      engine_start: [{ ok: { running: true, pid: 41, binary: 'corvane', status_port: 8320 } }],
      connect: [{ ok: '127.0.0.1:8320' }],
    },
  });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  assert.equal(await page.getAttribute('html', 'data-platform'), 'android');
  assert.equal(
    await page.textContent('#offline-desc'),
    'The modem runs inside this app as a background service. Start it here, or connect to one running on the network.',
  );
  assert.equal(
    await page.textContent('#set-engine .set-desc'),
    "The engine runs inside this app as a background service (with a notification while it runs); clients such as PAT in Termux reach it on this device's ports.",
  );
  assert.equal(await page.textContent('#set-interface .set-desc'), "This app's own preferences, kept on this device.");
  const placeholders = await page.$$eval(
    ['#set-f-audio-trusdx-port', '#set-f-ptt-serial-port', '#set-f-ptt-cm108-device'].join(','),
    (ns) => ns.map((n) => [n.id, n.placeholder]),
  );
  assert.deepEqual(placeholders, [
    ['set-f-audio-trusdx-port', 'usb:1a86:7523 (Settings › USB devices)'],
    ['set-f-ptt-serial-port', 'usb:1a86:7523 (Settings › USB devices)'],
    ['set-f-ptt-cm108-device', 'First CM108 / CM119 attached, or usb:VID:PID'],
  ]);
  await page.waitForFunction(() => document.querySelector('#toast').textContent === 'Engine started');
  assert.deepEqual(
    [await page.getAttribute('#toast', 'role'), await page.getAttribute('#toast', 'aria-live')],
    ['status', 'polite'],
  );
  await page.screenshot({ path: join(SHOTS, 'frame-android-settings.png') });
  await assert_clean(page, watch);
  await context.close();
});

test('the status bar opens on a click and leads to the activity log', { skip }, async () => {
  const { context, page, watch } = await open();
  await page.waitForFunction(() => document.querySelector('#status-time')?.textContent !== '', null, {
    timeout: 15000,
  });
  assert.equal(await page.isVisible('#status-log'), false);
  await page.click('#status-line');
  assert.equal(await page.isVisible('#status-log'), true, 'open with a line');
  await page.keyboard.press('Escape');
  await page.focus('#status-line');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#status-log'), false, 'Escape closes it');
  await page.keyboard.press('Enter');
  await page.click('#status-log');
  await page.waitForFunction(() => !document.querySelector('#view-session').hidden);
  assert.equal(
    await page.evaluate(() => document.querySelector('#rail-session').classList.contains('is-current')),
    true,
  );
  await page.click('#rail-monitor');
  await page.click('#mon-activity-card button:has-text("Full log")');
  await page.waitForFunction(() => !document.querySelector('#view-session').hidden);
  await assert_clean(page, watch);
  await context.close();
});

test('coarse pointers get larger targets; reduced motion stops animations', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({
    viewport: { width: 1000, height: 800 },
    hasTouch: true,
    isMobile: true,
    reducedMotion: 'reduce',
  });
  const page = await context.newPage();
  const watch = await watch_page(page);
  if (!suite.server.demo) await play_demo_stream(page);
  await page.goto(suite.server.url);
  // the shared demo may be anywhere in its script by now: any live state will do
  await page.waitForFunction(
    () =>
      ['LISTENING', 'CALLING', 'INCOMING CALL', 'CONNECTED', 'DISCONNECTING'].includes(
        document.querySelector('#link-badge')?.textContent,
      ),
    null,
    { timeout: 15000 },
  );
  const sizes = await page.evaluate(() => ({
    coarse: matchMedia('(pointer: coarse)').matches,
    button: document.querySelector('#view-monitor .link-actions .btn:not([hidden])').getBoundingClientRect().height,
    rail: document.querySelector('#rail-monitor').getBoundingClientRect().height,
    animation: getComputedStyle(document.querySelector('#link-badge'), '::after').animationName,
    animated: document.querySelector('#link-badge').classList.contains('is-animated'),
  }));
  assert.equal(sizes.coarse, true);
  assert.ok(sizes.button >= 40, `buttons at least 40 px (${sizes.button})`);
  assert.ok(sizes.rail >= 48, `rail buttons at least 48 px (${sizes.rail})`);
  assert.equal(sizes.animated, true, 'the badge would pulse');
  assert.equal(sizes.animation, 'none', 'but reduced motion stops it');
  await assert_clean(page, watch);
  await context.close();
});

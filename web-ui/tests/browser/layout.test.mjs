// Every engine view of a browser page in headless Chromium, against the demo
// engine when the build has it (else the fixture's stand-in stream), at 1280, 850
// and 390 px in both themes: nothing cut, nothing out of reach, no sideways
// scroll of the page, and a screenshot of each. The views with data of their own
// (Radio, Tests, Observer, Settings) are checked by their own files.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser_suite, each_width, fake_shell, play_demo_stream, watch_page } from './harness.mjs';

const suite = browser_suite();
const { skip } = suite;

test('Monitor, Audio and Session at every width and theme, while a link is up', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  if (!suite.server.demo) await play_demo_stream(page);
  const server = await suite.fresh();
  await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  // the demo's outgoing link is up from about 18.5 s of its script
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'CONNECTED', null, {
    timeout: 40000,
  });
  const faults = [];
  for (const view of ['monitor', 'audio', 'session']) {
    await page.click(`#rail-${view}`);
    // frame.test.mjs keeps monitor-<theme>-<width>.png for its window-sized shots
    const name = view === 'monitor' ? 'monitor-view' : view;
    faults.push(...(await each_width(page, name)).map((f) => `${view} ${f}`));
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

test('the desktop window without an engine: the offline view at every width and theme', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(() =>
    localStorage.setItem('corvane.prefs', JSON.stringify({ autoStart: false, autoStartChosen: true })),
  );
  await page.addInitScript(fake_shell, { replies: { connect: [{ err: 'nothing answers at 127.0.0.1:8320' }] } });
  await page.setViewportSize({ width: 390, height: 900 });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  // a message longer than a phone's width is there whole, inside the window
  await page.waitForFunction(
    () => /^Connect failed: /.test(document.querySelector('#toast')?.textContent ?? ''),
    null,
    {
      timeout: 15000,
    },
  );
  const toast = await page.$eval('#toast', (n) => ({
    text: n.textContent,
    whole: n.scrollWidth <= n.clientWidth + 1 && n.scrollHeight <= n.clientHeight + 1,
    box: n.getBoundingClientRect().toJSON(),
  }));
  assert.equal(toast.text, 'Connect failed: nothing answers at 127.0.0.1:8320');
  assert.ok(toast.whole, 'the whole message shows');
  assert.ok(toast.box.left >= 0 && toast.box.right <= 390, `inside the window (${toast.box.left}..${toast.box.right})`);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.click('#rail-monitor');
  await page.waitForFunction(() => !document.querySelector('#view-offline').hidden);
  assert.deepEqual(await each_width(page, 'offline'), []);
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  await context.close();
});

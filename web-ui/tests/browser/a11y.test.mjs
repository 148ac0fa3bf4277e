// Accessibility in headless Chromium: the rail as tabs controlling their views,
// with one stop in the tab order and the arrow keys between them; the names of
// the choice groups; the Settings navigation moving the focus to the section it
// opens; and the text contrast of the rendered colours in both themes while the
// station listens (the badge, the chips, the pressed choices, the muted text).
// Every view's contrast is also read where its own file checks it at each width.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { browser_suite, contrast_faults, fake_shell, play_demo_stream, watch_page } from './harness.mjs';

const suite = browser_suite();
const { skip } = suite;
const CONFIG = JSON.parse(readFileSync(new URL('./settings-config.json', import.meta.url), 'utf8'));

async function open() {
  const context = await suite.chrome.browser.newContext({
    viewport: { width: 1280, height: 900 },
    reducedMotion: 'reduce',
  });
  const page = await context.newPage();
  const watch = await watch_page(page);
  // the stand-in stream holds its call: the station stays listening
  await play_demo_stream(page, { hold: true });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await page.waitForFunction(() => document.querySelector('#link-badge')?.textContent === 'LISTENING', null, {
    timeout: 15000,
  });
  return { context, page, watch };
}

test('the rail: tabs that control their views, one tab stop, arrow keys between them', { skip }, async () => {
  const { context, page, watch } = await open();
  const tabs = () =>
    page.$$eval('#rail-views [role="tab"]:not([hidden])', (ts) =>
      ts.map((t) => {
        const panel = document.getElementById(t.getAttribute('aria-controls'));
        return {
          id: t.id,
          selected: t.getAttribute('aria-selected'),
          tabindex: t.getAttribute('tabindex'),
          panel: panel?.getAttribute('role') ?? null,
          labelled: panel?.getAttribute('aria-labelledby') === t.id || t.getAttribute('aria-selected') !== 'true',
        };
      }),
    );
  let list = await tabs();
  assert.equal(await page.getAttribute('#rail-views', 'role'), 'tablist');
  assert.deepEqual(
    list.filter((t) => t.tabindex === '0').map((t) => t.id),
    ['rail-monitor'],
    'one tab stop: the current view',
  );
  for (const t of list) {
    assert.equal(t.panel, 'tabpanel', `${t.id} controls a tab panel`);
    assert.ok(t.labelled, `${t.id}: the shown panel is labelled by its tab`);
  }
  await page.focus('#rail-monitor');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.id), list[1].id);
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.id), list.at(-1).id);
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.id), list[0].id, 'the arrows wrap');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('#view-settings').hidden);
  list = await tabs();
  assert.deepEqual(
    list.filter((t) => t.tabindex === '0').map((t) => t.id),
    ['rail-settings'],
    'the tab stop follows the view shown',
  );
  assert.equal(await page.getAttribute('#view-settings', 'aria-labelledby'), 'rail-settings');
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  await context.close();
});

test('named choice groups, and the Settings navigation focusing the section it opens', { skip }, async () => {
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await page.addInitScript(() =>
    localStorage.setItem('corvane.prefs', JSON.stringify({ autoStart: false, autoStartChosen: true })),
  );
  await page.addInitScript(fake_shell, {
    replies: {
      connect: [{ err: 'nothing answers at 127.0.0.1:8320' }],
      config_get: [{ ok: { config: CONFIG, exists: true, toml: '', notes: [] } }],
      config_check: [{ ok: '' }],
      list_devices: [{ ok: [] }],
      list_trusdx: [{ ok: [] }],
      list_hid: [{ ok: [] }],
    },
  });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  // a view's DOM is built when it is first chosen
  await page.click('#rail-tests');
  const names = await page.$$eval('#tst-role, #tst-kind, #tst-secs', (ns) =>
    ns.map((n) => [n.getAttribute('role'), n.getAttribute('aria-label')]),
  );
  assert.deepEqual(names, [
    ['group', 'Role'],
    ['group', 'Test'],
    ['group', 'Duration'],
  ]);
  await page.click('#rail-settings');
  await page.waitForFunction(() => !document.querySelector('#set-body').hidden, null, { timeout: 15000 });
  for (const section of ['ports', 'station']) {
    await page.click(`#set-nav [data-section="${section}"]`);
    assert.equal(await page.evaluate(() => document.activeElement.id), `set-${section}`);
    assert.equal(
      await page.$eval(
        `#set-${section}`,
        (n) => document.getElementById(n.getAttribute('aria-labelledby'))?.textContent,
      ),
      section === 'ports' ? 'TCP ports' : 'Station',
    );
  }
  // the keyboard carries on inside the section opened
  await page.click('#set-nav [data-section="ports"]');
  await page.keyboard.press('Tab');
  assert.ok(await page.evaluate(() => document.querySelector('#set-ports').contains(document.activeElement)));
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  await context.close();
});

test('text contrast of the rendered colours in both themes, while listening', { skip }, async () => {
  const { context, page, watch } = await open();
  const faults = [];
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.dispatchEvent(new CustomEvent('set-theme', { detail: t })), theme);
    for (const view of ['monitor', 'audio', 'session']) {
      await page.click(`#rail-${view}`);
      await page.waitForFunction((v) => !document.querySelector(`#view-${v}`).hidden, view);
      for (const f of await contrast_faults(page)) faults.push(`${theme} ${view}: ${f}`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  await context.close();
});

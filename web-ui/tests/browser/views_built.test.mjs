// Views are built when first shown: at start only the shown view has DOM, and a
// view shown later draws what came while it was not built.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser_suite, watch_page } from './harness.mjs';
import { play_engine } from './engine-stream.mjs';

const suite = browser_suite();
const { skip } = suite;

const WARNING = 'WARNING: no application is connected (command port 8300 or the /host WebSocket)';
const STEPS = [
  { at: 200, run: ({ send, t }) => send({ type: 'activity', t: t(), kind: 'warn', text: WARNING }) },
  {
    at: 300,
    run: ({ log }) => {
      log('<', 'CQFRAME N2CALL-2 500');
      log('>', 'CONNECT N0CALL N1CALL');
    },
  },
];

// The ids of the view sections with anything in them, but the stand-in shown
// while the page is not yet connected.
const built_sections = (page) =>
  page.$$eval('section.view', (ss) =>
    ss.filter((s) => s.id !== 'view-offline' && s.childElementCount > 0).map((s) => s.id),
  );

test('a view not yet shown has no DOM; shown, it draws the state that came before', { skip }, async () => {
  // tall enough that the Monitor's activity card is on screen and written
  const context = await suite.chrome.browser.newContext({ viewport: { width: 1280, height: 2400 } });
  const page = await context.newPage();
  const watch = await watch_page(page);
  await play_engine(page, { steps: STEPS });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 15000 });
  await page.waitForSelector('#view-monitor:not([hidden])', { timeout: 15000 });
  // the activity line and the log lines have reached the page's state
  await page.waitForFunction(
    (w) => [...document.querySelectorAll('#mon-activity .event-row')].some((r) => r.textContent.includes(w)),
    WARNING,
    { timeout: 8000 },
  );
  await page.waitForFunction(() => /CONNECT N0CALL N1CALL/.test(document.querySelector('#view-monitor').textContent), {
    timeout: 8000,
  });
  assert.deepEqual(await built_sections(page), ['view-monitor']);
  assert.equal(await page.$('#ses-act-list'), null);

  await page.click('#rail-session');
  await page.waitForSelector('#view-session:not([hidden])', { timeout: 5000 });
  await page.waitForFunction(
    (w) => [...document.querySelectorAll('#ses-act-list .log-row')].some((r) => r.textContent.includes(w)),
    WARNING,
    { timeout: 5000 },
  );
  const events = await page.$$eval('#ses-ev-list .log-row', (rs) => rs.map((r) => r.textContent));
  assert.ok(
    events.some((e) => /CQFRAME N2CALL-2 500/.test(e)),
    `the event log holds the lines heard before (${events.join(' | ')})`,
  );
  assert.ok(events.some((e) => /CONNECT N0CALL N1CALL/.test(e)));
  assert.deepEqual((await built_sections(page)).sort(), ['view-monitor', 'view-session']);

  // built once: back on the Monitor and again on Session, the same nodes
  const list = await page.$('#ses-act-list');
  await page.click('#rail-monitor');
  await page.waitForSelector('#view-session[hidden]', { state: 'attached', timeout: 5000 });
  await page.click('#rail-session');
  await page.waitForSelector('#view-session:not([hidden])', { timeout: 5000 });
  assert.ok(await list.evaluate((n) => n.isConnected && document.querySelectorAll('#ses-act-list').length === 1));

  assert.deepEqual(await watch.violations(), [], 'no security policy violation');
  assert.deepEqual(watch.errors, [], 'no page error');
  await context.close();
});

// What the demo page costs in headless Chromium: the renderer main thread's task
// time (the DevTools "TaskDuration" metric) and the renderer process's CPU, over a
// measuring window, on the Monitor (as it opens, its scope below the fold, and
// with the scope scrolled into view) and Audio views, on the drawing floor
// (floor.html: the same scope drawn the cheapest known way, with and without eight
// changing texts) and on a static page.
//
//   node bench/ui/page_cost.mjs <demo page url> [seconds] [front-end folder]
//
// With a front-end folder the page's files come from it instead (the server's
// headers kept), to compare two versions of the page against one demo.
// Prints one JSON line per page: {page, task_pct, renderer_cpu_pct, style_recalcs_per_s, script_pct, layout_pct,
// style_pct}.

import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../web-ui/package.json'));
const { chromium } = require('playwright-core');

const url = process.argv[2];
const secs = Number(process.argv[3] ?? 30);
const uiDir = process.argv[4] ?? '';
if (!url) {
  console.error('usage: page_cost.mjs <demo page url> [seconds]');
  process.exit(2);
}

const exe = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => existsSync(p)) ?? 'chromium';
// Files served through a route count as a public origin: the checks would then
// refuse the page's WebSocket to the loopback demo.
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-features=LocalNetworkAccessChecks'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: exe, args });
const sys = await browser.newBrowserCDPSession();

async function renderer_cpu() {
  const { processInfo } = await sys.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').reduce((a, p) => a + p.cpuTime, 0);
}

function metric(list, name) {
  return list.metrics.find((m) => m.name === name)?.value ?? 0;
}

async function measure(name, open) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await open(page);
  // settle: fonts, first layout, the first status messages
  await page.waitForTimeout(3000);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const m0 = await cdp.send('Performance.getMetrics');
  const c0 = await renderer_cpu();
  const w0 = performance.now();
  await page.waitForTimeout(secs * 1000);
  const m1 = await cdp.send('Performance.getMetrics');
  const c1 = await renderer_cpu();
  const wall = (performance.now() - w0) / 1000;
  const task = metric(m1, 'TaskDuration') - metric(m0, 'TaskDuration');
  const styles = metric(m1, 'RecalcStyleCount') - metric(m0, 'RecalcStyleCount');
  await context.close();
  const r = {
    page: name,
    task_pct: +(100 * task / wall).toFixed(2),
    renderer_cpu_pct: +(100 * (c1 - c0) / wall).toFixed(2),
    style_recalcs_per_s: +(styles / wall).toFixed(1),
    script_pct: +(100 * (metric(m1, 'ScriptDuration') - metric(m0, 'ScriptDuration')) / wall).toFixed(2),
    layout_pct: +(100 * (metric(m1, 'LayoutDuration') - metric(m0, 'LayoutDuration')) / wall).toFixed(2),
    style_pct: +(100 * (metric(m1, 'RecalcStyleDuration') - metric(m0, 'RecalcStyleDuration')) / wall).toFixed(2),
  };
  console.log(JSON.stringify(r));
}

async function serve_from(page, dir) {
  const origin = new URL(url).origin;
  await page.route(`${origin}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = join(dir, path === '/' ? 'index.html' : path.slice(1));
    if (/^\/(api|ws|events|audio)\b/.test(path) || !existsSync(file)) return route.continue();
    const response = await route.fetch();
    return route.fulfill({ response, body: readFileSync(file) });
  });
}

const view = (id, then = async () => {}) => async (page) => {
  if (uiDir) await serve_from(page, uiDir);
  await page.goto(`${url.replace(/[#?].*$/, '')}#${id}`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', null, { timeout: 20000 });
  await then(page);
};

const floor = (query) => (page) => page.goto(`file://${join(here, 'floor.html')}?feed=self${query}`);
const scope_in_view = (page) =>
  page.waitForSelector('#mon-scope-card').then(() =>
    page.evaluate(() => document.getElementById('mon-scope-card').scrollIntoView({ block: 'start' })),
  );

await measure('chromium static page', (page) => page.setContent('<!doctype html><title>static</title><p>A static page.</p>'));
await measure('chromium floor, scope', floor(''));
await measure('chromium floor + 8 texts', floor('&texts=8'));
await measure('chromium monitor as it opens', view('monitor'));
await measure('chromium monitor, scope in view', view('monitor', scope_in_view));
await measure('chromium audio', view('audio'));
await browser.close();

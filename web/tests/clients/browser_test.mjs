// Chromium's EventSource and WebSocket against the built-in web server, from
// a page of the server's own origin.
//
// usage: node --test browser_test.mjs   (CORVANE_WEB_TEST_SERVER names the server binary)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { once } from 'node:events';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

let server;
let address;
let context;
let profile;

function chromiumPath() {
  if (existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
}

before(async () => {
  server = spawn(process.env.CORVANE_WEB_TEST_SERVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: server.stdout }), 'line');
  address = line.slice('listening on '.length);
  profile = mkdtempSync(join(tmpdir(), 'corvane-web-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // A fresh profile folder: playwright passes it as --user-data-dir.
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), args, headless: true, timeout: 30000,
  });
});

after(async () => {
  await context?.close();
  server?.stdin.end();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test('EventSource and WebSocket receive the backlog, published messages and replies', async () => {
  const page = await context.newPage();
  await page.goto(`http://${address}/test.html`);
  const result = await page.evaluate(async () => {
    const withTimeout = (p, what) =>
      Promise.race([p, new Promise((_, reject) => setTimeout(() => reject(new Error(what)), 5000))]);

    const es = new EventSource('/events');
    const hello = withTimeout(new Promise((r) => es.addEventListener('hello', (e) => r(e.data))), 'sse hello');
    const logs = [];
    const twoLogs = withTimeout(new Promise((r) => es.addEventListener('log', (e) => {
      logs.push(JSON.parse(e.data).seq);
      if (logs.length === 2) r();
    })), 'sse logs');
    const sseHello = await hello;

    const ws = new WebSocket(`ws://${location.host}/ws`);
    const inbox = [];
    let wake = null;
    ws.onmessage = (e) => { inbox.push(JSON.parse(e.data)); wake?.(); };
    const next = async () => {
      while (!inbox.length) await withTimeout(new Promise((r) => { wake = r; }), 'ws message');
      return inbox.shift();
    };
    await withTimeout(new Promise((r) => { ws.onopen = r; }), 'ws open');
    const wsHello = await next();
    ws.send(JSON.stringify({ cmd: 'echo', id: 5 }));
    const reply = await next();

    const res = await fetch('/api/publish', { method: 'POST', body: JSON.stringify({ count: 2, type: 'log' }) });
    const published = await res.json();
    await twoLogs;
    const wsLogs = [await next(), await next()];
    es.close();
    ws.close();
    return { sseHello, wsHello, reply, published, logs, wsLogs: wsLogs.map((m) => m.type) };
  });
  assert.equal(result.sseHello, '{"type":"hello"}');
  assert.deepEqual(result.wsHello, { type: 'hello' });
  assert.equal(result.reply.type, 'reply');
  assert.equal(result.reply.id, 5);
  assert.equal(result.reply.ok, true);
  assert.deepEqual(result.published, { published: 2 });
  assert.equal(result.logs.length, 2);
  assert.deepEqual(result.wsLogs, ['log', 'log']);
  await page.close();
});

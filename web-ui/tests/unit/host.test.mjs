import { test } from 'node:test';
import assert from 'node:assert/strict';
import { AppHost, NdjsonBatcher, TOKEN_KEY, TOKEN_PROMPT, WebHost, choose_host } from '../../assets/js/host.js';
import { FakeTimers } from './fake-timers.mjs';

class MemoryStorage {
  constructor(init = {}) {
    this.map = new Map(Object.entries(init));
  }
  getItem(k) {
    return this.map.has(k) ? this.map.get(k) : null;
  }
  setItem(k, v) {
    this.map.set(k, String(v));
  }
}

class FakeSocket {
  static all = [];
  constructor(url) {
    this.url = url;
    this.readyState = 0;
    this.sent = [];
    FakeSocket.all.push(this);
  }
  send(t) {
    this.sent.push(JSON.parse(t));
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  message(data) {
    this.onmessage?.({ data });
  }
  close() {
    this.readyState = 3;
    this.onclose?.();
  }
}

// A page environment: `answers` maps API names to [status, body text].
function page(href, { answers = {}, session = {}, promptAnswer = null } = {}) {
  const timers = new FakeTimers();
  const calls = [];
  const prompts = [];
  const env = {
    location: {
      href,
      host: new URL(href).host,
      reloads: 0,
      reload() {
        this.reloads++;
      },
    },
    history: {
      state: null,
      replaced: [],
      replaceState(s, t, u) {
        this.replaced.push(u);
      },
    },
    sessionStorage: new MemoryStorage(session),
    prompt: (text, def) => {
      prompts.push([text, def]);
      return promptAnswer;
    },
    console: { warn() {}, error() {} },
    WebSocket: FakeSocket,
    setTimeout: timers.setTimeout,
    clearTimeout: timers.clearTimeout,
    fetch: async (url, init) => {
      calls.push({ url, init });
      const name = new URL(url).pathname.replace(/^.*\/api\//, '');
      const [status, text] = answers[name] ?? [404, '{"error":"unknown command"}'];
      return { status, ok: status >= 200 && status < 300, text: async () => text };
    },
  };
  return { env, timers, calls, prompts };
}

test('the host is the app when the shell global exists', () => {
  assert.equal(choose_host({ __CORVANE__: {} }).host, 'app');
  assert.equal(choose_host({ location: { href: 'http://h/' } }).host, 'web');
});

test('AppHost calls the shell and passes its errors on as text', async () => {
  const calls = [];
  const shell = {
    invoke: async (name, args) => {
      calls.push([name, args]);
      if (name === 'engine_start') throw 'the engine is already running';
      return { ok: name };
    },
    listen: async (ev, h) => {
      h('{"type":"conn","up":true}');
      h({ type: 'hello' });
      return () => 'gone';
    },
  };
  const host = new AppHost({ __CORVANE__: shell });
  assert.deepEqual(await host.call('ui_hints'), { ok: 'ui_hints' });
  await assert.rejects(host.call('engine_start', { binary: '' }), { message: 'the engine is already running' });
  const got = [];
  const un = await host.on('status-msg', (p) => got.push(p));
  assert.deepEqual(got, [{ type: 'conn', up: true }, { type: 'hello' }]);
  assert.equal(un(), 'gone');
  assert.equal(host.has('anything'), true);
  await assert.rejects(new AppHost({}).call('ui_hints'), { message: 'not running inside the Corvane app' });
});

test('a token in the query is stored, removed from the address and sent', async () => {
  const { env, calls } = page('http://127.0.0.1:8320/?token=s3cret&x=1#settings', {
    answers: { ui_hints: [200, '{"endpoints":["config_get"]}'] },
  });
  const host = new WebHost(env);
  assert.equal(env.sessionStorage.getItem(TOKEN_KEY), 's3cret');
  assert.deepEqual(env.history.replaced, ['/?x=1#settings']);
  await host.init();
  assert.equal(calls[0].init.headers.Authorization, 'Bearer s3cret');
  assert.equal(calls[0].init.method, 'POST');
  assert.equal(calls[0].init.body, '{}');
  assert.equal(host.hints.addr, '127.0.0.1:8320');
  // a reload without the parameter finds it in session storage
  const again = new WebHost(page('http://127.0.0.1:8320/', { session: { [TOKEN_KEY]: 's3cret' } }).env);
  assert.equal(again.token, 's3cret');
});

test('api_post error texts: the error field, the trimmed body, else the status', async () => {
  const { env } = page('http://h:1/', {
    answers: {
      a: [400, '{"error":"bad config"}'],
      b: [500, '  server broke \n'],
      c: [503, ''],
      d: [200, 'plain'],
      e: [409, '"x"'],
    },
  });
  const host = new WebHost(env);
  await assert.rejects(host.call('a'), { message: 'bad config' });
  await assert.rejects(host.call('b'), { message: 'server broke' });
  await assert.rejects(host.call('c'), { message: 'HTTP 503' });
  await assert.rejects(host.call('e'), { message: '"x"' });
  assert.equal(await host.call('d'), 'plain');
});

test('a 401 prompts for the token once per page and reloads', async () => {
  const { env, prompts } = page('http://h:1/', {
    answers: { config_get: [401, '{"error":"token needed"}'] },
    promptAnswer: '  tok  ',
  });
  const host = new WebHost(env);
  await assert.rejects(host.call('config_get', { path: '' }), { message: 'token needed' });
  await assert.rejects(host.call('config_get', { path: '' }), { message: 'token needed' });
  assert.deepEqual(prompts, [[TOKEN_PROMPT, '']]);
  assert.equal(env.sessionStorage.getItem(TOKEN_KEY), 'tok');
  assert.equal(env.location.reloads, 1);
  const cancelled = page('http://h:1/', { answers: { x: [401, ''] }, promptAnswer: null });
  await assert.rejects(new WebHost(cancelled.env).call('x'), { message: 'HTTP 401' });
  assert.equal(cancelled.env.location.reloads, 0);
  assert.equal(cancelled.env.sessionStorage.getItem(TOKEN_KEY), null);
});

test('init falls back to default hints; has() routes by kind', async () => {
  const { env } = page('http://h:1/', { answers: {} });
  const host = new WebHost(env);
  await host.init();
  assert.equal(host.hints.platform, 'web');
  assert.equal(host.hints.addr, 'h:1');
  assert.equal(host.has('engine_restart'), false);
  assert.equal(host.has('send_host'), true);
  assert.equal(host.has('engine_start'), false);
  assert.equal(host.has('observer_state'), false);
  host.hints.endpoints = ['engine_restart'];
  assert.equal(host.has('engine_restart'), true);
  await assert.rejects(host.call('observer_start', { opts: {} }), {
    message: 'observer_start: only in the Corvane app',
  });
  assert.deepEqual(await host.call('observer_state'), { running: true, run: 1, binary: 'web', args: [] });
});

test('the status socket reports its link, relays messages and reconnects every 2 s', async () => {
  FakeSocket.all = [];
  const { env, timers } = page('https://example.test:8443/ui/?token=t%20k', {});
  const host = new WebHost(env);
  host.hints = { mode: 'engine' };
  const got = [];
  await assert.rejects(host.call('send_host', { line: 'LISTEN ON' }), { message: 'not connected to corvane' });
  assert.equal(await host.call('connect', { addr: '' }), 'example.test:8443');
  assert.equal(FakeSocket.all.length, 1);
  assert.equal(FakeSocket.all[0].url, 'wss://example.test:8443/ui/ws?token=t+k');
  const ws = FakeSocket.all[0];
  ws.close();
  ws.onclose = null;
  await timers.advance(1999);
  assert.equal(FakeSocket.all.length, 1);
  await timers.advance(1);
  assert.equal(FakeSocket.all.length, 2);
  const ws2 = FakeSocket.all[1];
  ws2.open();
  ws2.message('{"type":"hello"}');
  ws2.message('not json');
  ws2.message('{"type":"status"}');
  await host.call('send_host', { line: 'LISTEN ON' });
  await host.call('tune', { secs: 3 });
  await host.call('engine_cmd', { msg: { cmd: 'rig_panel', id: 4 } });
  assert.deepEqual(ws2.sent, [
    { cmd: 'host', line: 'LISTEN ON' },
    { cmd: 'tune', secs: 3, ptt: true },
    { cmd: 'rig_panel', id: 4 },
  ]);
  ws2.close();
  // a handler registered late gets the queued messages first, in order
  await host.on('status-msg', (m) => got.push(m));
  assert.deepEqual(
    got.map((m) => [m.type, m.up, m.error]),
    [
      ['conn', false, 'nothing answers at example.test:8443/ws'],
      ['conn', true, undefined],
      ['hello', undefined, undefined],
      ['status', undefined, undefined],
      ['conn', false, 'the connection to the engine ended (restarting or stopped)'],
    ],
  );
});

test('connect in observer mode opens no status socket', async () => {
  FakeSocket.all = [];
  const { env } = page('http://h:1/', {});
  const host = new WebHost(env);
  host.hints = { mode: 'observer' };
  assert.equal(await host.call('connect', {}), 'h:1');
  assert.equal(FakeSocket.all.length, 0);
});

test('downloads of recordings and logs carry the token and drop the page query', async () => {
  const clicked = [];
  const { env } = page('http://h:1/app/?token=abc', {});
  env.document = {
    body: { appendChild() {} },
    createElement: () => ({
      style: {},
      click() {
        clicked.push([this.href, this.download]);
      },
      remove() {},
    }),
  };
  const host = new WebHost(env);
  assert.equal(await host.call('recording_save', { name: 'rx 1.wav' }), 'rx 1.wav (downloading)');
  assert.equal(await host.call('log_save', { name: 'corvane.log' }), 'corvane.log (downloading)');
  assert.deepEqual(clicked, [
    ['http://h:1/app/recordings/rx%201.wav?token=abc', 'rx 1.wav'],
    ['http://h:1/app/logs/corvane.log?token=abc', 'corvane.log'],
  ]);
});

test('NDJSON lines are batched 50 ms after the first object and flushed at the end', async () => {
  const timers = new FakeTimers();
  const batches = [];
  const b = new NdjsonBatcher((msgs) => batches.push(msgs.map((m) => m.type)), timers);
  b.feed('{"type":"hello"}\n  \n{"type":"li');
  b.feed('ne"}\nnot json\n');
  await timers.advance(49);
  assert.deepEqual(batches, []);
  await timers.advance(1);
  assert.deepEqual(batches, [['hello', 'line']]);
  b.feed('{"type":"frame"}\n{"type":"end"}');
  b.end();
  assert.deepEqual(batches, [
    ['hello', 'line'],
    ['frame', 'end'],
  ]);
  assert.equal(timers.pending.size, 0);
});

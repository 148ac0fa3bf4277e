// The desktop window's bridge over a stand-in for WebKit's message handler: what
// it posts for a call, how it reads the program's answers, events and channel frames.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

const SOURCE = await readFile(new URL('../../desktop/bridge.js', import.meta.url), 'utf8');

// A page with the bridge run in it. reply(message) answers a posted message as
// WebKit's postMessage does: a promise of the program's JSON text.
function page({ reply = () => Promise.resolve('{"ok":true,"value":null}'), handler = true } = {}) {
  const posted = [];
  const logged = [];
  const window = {};
  if (handler) {
    window.webkit = {
      messageHandlers: {
        corvane: {
          postMessage: (m) => {
            posted.push(m);
            return reply(m);
          },
        },
      },
    };
  }
  const console = { error: (e) => logged.push(e) };
  new Function('window', 'atob', 'console', SOURCE)(window, atob, console);
  return { window, bridge: window.__CORVANE__, posted, logged };
}

const rejection = (p) =>
  p.then(
    () => assert.fail('resolved'),
    (e) => e,
  );

test("a call posts its command and arguments and answers the value in the program's key order", async () => {
  const p = page({ reply: () => Promise.resolve('{"ok":true,"value":{"z":1,"a":2,"m":[3]}}') });
  const value = await p.bridge.invoke('ui_hints', { x: 1 });
  assert.deepEqual(Object.keys(value), ['z', 'a', 'm']);
  assert.deepEqual(value, { z: 1, a: 2, m: [3] });
  await p.bridge.invoke('engine_state');
  await p.bridge.invoke(7, null);
  assert.deepEqual(p.posted, [
    '{"cmd":"ui_hints","args":{"x":1}}',
    '{"cmd":"engine_state","args":{}}',
    '{"cmd":"7","args":null}',
  ]);
});

test('bytes go as the numbers of the view only, from a typed array or a buffer', async () => {
  const p = page();
  const whole = new Uint8Array([9, 1, 2, 3, 9]);
  await p.bridge.invoke('send', whole.subarray(1, 4));
  await p.bridge.invoke('send', new Uint8Array([255, 0]).buffer);
  await p.bridge.invoke('send', new Uint16Array([0x0102]));
  assert.deepEqual(
    p.posted.map((m) => JSON.parse(m)),
    [
      { cmd: 'send', bytes: [1, 2, 3] },
      { cmd: 'send', bytes: [255, 0] },
      { cmd: 'send', bytes: [2, 1] },
    ],
  );
});

test('a failed call rejects with one text', async () => {
  // [the program's answer, the rejection]
  const rows = [
    [() => Promise.resolve('{"ok":false,"error":"no such port: /dev/x"}'), 'no such port: /dev/x'],
    [() => Promise.resolve('{"ok":false}'), 'no answer from the program'],
    [() => Promise.resolve('{"ok":"true","value":1}'), 'no answer from the program'],
    [() => Promise.resolve('not json'), 'no answer from the program'],
    [() => Promise.resolve({ ok: true, value: 1 }), 'no answer from the program'],
    [() => Promise.resolve(null), 'no answer from the program'],
    [() => Promise.reject(new Error('the page is closing')), 'the page is closing'],
    [() => Promise.reject('gone'), 'gone'],
  ];
  for (const [reply, want] of rows) {
    assert.equal(await rejection(page({ reply }).bridge.invoke('x', {})), want, want);
  }
});

test('arguments that are not JSON reject before anything is posted', async () => {
  const p = page();
  const loop = {};
  loop.self = loop;
  const e = await rejection(p.bridge.invoke('x', loop));
  assert.equal(typeof e, 'string');
  assert.match(e, /circular/i);
  assert.equal(typeof (await rejection(p.bridge.invoke('x', { n: 1n }))), 'string');
  assert.deepEqual(p.posted, []);
});

test('outside the window every call rejects and nothing else breaks', async () => {
  const p = page({ handler: false });
  assert.equal(await rejection(p.bridge.invoke('ui_hints', {})), 'not running inside the Corvane app');
  const seen = [];
  await p.bridge.listen('status-msg', (m) => seen.push(m));
  p.bridge.__emit('status-msg', '{"type":"conn"}');
  assert.deepEqual(seen, [{ type: 'conn' }]);
});

test('events reach their listeners until they stop listening; bad payloads and throwing listeners harm no other', async () => {
  const p = page();
  const a = [];
  const b = [];
  const stopA = await p.bridge.listen('status-msg', (m) => a.push(m));
  await p.bridge.listen('status-msg', () => {
    throw new Error('listener fault');
  });
  await p.bridge.listen('status-msg', (m) => b.push(m));
  await p.bridge.listen('engine-msg', (m) => b.push(['engine', m]));
  p.bridge.__emit('status-msg', '{"type":"hello","t":1}');
  p.bridge.__emit('status-msg', '{"type":');
  p.bridge.__emit('observer-msg', '{"type":"x"}');
  stopA();
  p.bridge.__emit('status-msg', '"after"');
  p.bridge.__emit('engine-msg', '{"kind":"line"}');
  assert.deepEqual(a, [{ type: 'hello', t: 1 }]);
  assert.deepEqual(b, [{ type: 'hello', t: 1 }, 'after', ['engine', { kind: 'line' }]]);
  assert.deepEqual(
    p.logged.map((e) => e.message),
    ['listener fault', 'listener fault'],
  );
});

test('a channel goes as its id and hears its frames as bytes', async () => {
  const p = page();
  const one = new p.bridge.Channel();
  const two = new p.bridge.Channel();
  assert.notEqual(one.id, two.id);
  await p.bridge.invoke('rx_audio_start', { onData: two });
  assert.deepEqual(JSON.parse(p.posted[0]).args, { onData: { __corvaneChannel: two.id } });
  const got = [];
  two.onmessage = (buf) => got.push(Array.from(new Uint8Array(buf)));
  p.bridge.__frame(two.id, Buffer.from([0, 1, 254, 255]).toString('base64'));
  p.bridge.__frame(two.id, '');
  p.bridge.__frame(one.id, 'AAEC'); // no handler: dropped
  p.bridge.__frame(999, 'AAEC');
  assert.deepEqual(got, [[0, 1, 254, 255], []]);
  one.onmessage = () => {
    throw new Error('channel fault');
  };
  p.bridge.__frame(one.id, 'AAEC');
  assert.deepEqual(
    p.logged.map((e) => e.message),
    ['channel fault'],
  );
});

test('the bridge is defined once and cannot be replaced by the page', () => {
  const p = page();
  const first = p.bridge;
  new Function('window', 'atob', 'console', SOURCE)(p.window, atob, console);
  assert.equal(p.window.__CORVANE__, first);
  assert.ok(Object.isFrozen(first));
  assert.throws(() => {
    p.window.__CORVANE__ = {};
  }, TypeError);
  assert.throws(() => {
    first.invoke = () => Promise.resolve('forged');
  }, TypeError);
  assert.equal(Object.keys(p.window).includes('__CORVANE__'), false, 'not enumerable');
});

test('a batch of events reaches the listeners in order, each payload parsed on its own', async () => {
  const p = page();
  const got = [];
  await p.bridge.listen('status-msg', (m) => got.push(['status', m]));
  await p.bridge.listen('engine-msg', (m) => got.push(['engine', m]));
  const rec = (name, payload) => `${name}\u001f${payload}`;
  const cases = [
    { batch: [rec('status-msg', '{"n":1}')], want: [['status', { n: 1 }]] },
    {
      batch: [rec('status-msg', '{"n":2}'), rec('engine-msg', '{"line":"a\\u001eb"}'), rec('status-msg', '[3]')],
      want: [
        ['status', { n: 2 }],
        ['engine', { line: 'a\u001eb' }],
        ['status', [3]],
      ],
    },
    // a payload that is not JSON is lost alone; an event nobody listens to is skipped
    {
      batch: [rec('status-msg', '{"n":'), rec('nobody', '{}'), rec('status-msg', '{"n":4}')],
      want: [['status', { n: 4 }]],
    },
  ];
  for (const c of cases) {
    got.length = 0;
    p.bridge.__emit_all(c.batch.join('\u001e'));
    assert.deepEqual(got, c.want, c.batch.join(' | '));
  }
});

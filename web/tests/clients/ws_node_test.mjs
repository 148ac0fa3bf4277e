// The /ws route against the node `ws` client: origin check, messages,
// replies, binary frames ignored, client payload limit.
//
// usage: node --test ws_node_test.mjs   (CORVANE_WEB_TEST_SERVER names the server binary)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { once } from 'node:events';

const require = createRequire(import.meta.url);
const WebSocket = require('ws');

let server;
let address;

before(async () => {
  server = spawn(process.env.CORVANE_WEB_TEST_SERVER, ['--idle-ms', '400'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: server.stdout });
  const [line] = await once(lines, 'line');
  assert.match(line, /^listening on /);
  address = line.slice('listening on '.length);
});

after(() => server.stdin.end());

function open(options = {}) {
  const ws = new WebSocket(`ws://${address}/ws`, options);
  const inbox = [];
  const waiters = [];
  ws.on('message', (data, isBinary) => {
    const m = { text: data.toString(), isBinary };
    const w = waiters.shift();
    if (w) w(m);
    else inbox.push(m);
  });
  ws.next = () =>
    inbox.length
      ? Promise.resolve(inbox.shift())
      : new Promise((resolve, reject) => {
          const t = setTimeout(() => reject(new Error('no message within 5 s')), 5000);
          waiters.push((m) => {
            clearTimeout(t);
            resolve(m);
          });
        });
  return ws;
}

test('a page of another site is refused before the handshake', async () => {
  const ws = new WebSocket(`ws://${address}/ws`, { origin: 'http://evil.example' });
  const [, res] = await once(ws, 'unexpected-response');
  assert.equal(res.statusCode, 403);
  let body = '';
  for await (const chunk of res) body += chunk;
  assert.equal(body, "requests from other sites' pages are refused\n");
});

test('the page of the same origin gets backlog, replies and published messages', async () => {
  const ws = open({ origin: `http://${address}` });
  await once(ws, 'open');
  assert.deepEqual(JSON.parse((await ws.next()).text), { type: 'hello' });
  ws.send(Buffer.from([1, 2, 3]), { binary: true }); // ignored
  ws.send(JSON.stringify({ cmd: 'nope', id: 12 }));
  const reply = JSON.parse((await ws.next()).text);
  assert.deepEqual(reply, { cmd: 'nope', id: 12, ok: false, text: 'not taken', type: 'reply' });
  ws.send(JSON.stringify({ cmd: 'publish', count: 5, type: 'activity' }));
  const seqs = [];
  for (let i = 0; i < 5; i++) {
    const m = await ws.next();
    assert.equal(m.isBinary, false);
    seqs.push(JSON.parse(m.text).seq);
  }
  assert.deepEqual(seqs, seqs.slice().sort((a, b) => a - b));
  ws.close(1000);
  const [code] = await once(ws, 'close');
  assert.equal(code, 1000);
});

test('the server pings an idle client', async () => {
  const ws = open();
  await once(ws, 'open');
  const [payload] = await once(ws, 'ping');
  assert.equal(payload.length, 0);
  ws.terminate();
});

test('a message above the client limit ends that client alone', async () => {
  const ws = open({ maxPayload: 64 });
  const failed = once(ws, 'error');
  await once(ws, 'open');
  await ws.next(); // hello fits
  ws.send(JSON.stringify({ cmd: 'echo', id: 1, pad: 'x'.repeat(200) }));
  const [err] = await failed;
  assert.equal(err.code, 'WS_ERR_UNSUPPORTED_MESSAGE_LENGTH');
  await once(ws, 'close');
  // The server goes on serving others.
  const again = open();
  await once(again, 'open');
  assert.deepEqual(JSON.parse((await again.next()).text), { type: 'hello' });
  again.close();
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NO_ANSWER, RequestTable, parse_message } from '../../assets/js/messages.js';
import { FakeTimers } from './fake-timers.mjs';

test('requests take ids from 1 and complete with their reply', async () => {
  const timers = new FakeTimers();
  const sent = [];
  const table = new RequestTable((m) => {
    sent.push(m);
  }, timers);
  const a = table.request({ cmd: 'rig_panel' });
  const b = table.request({ cmd: 'rig_check' }, 35);
  await timers.advance(0);
  assert.deepEqual(sent, [
    { cmd: 'rig_panel', id: 1 },
    { cmd: 'rig_check', id: 2 },
  ]);
  assert.equal(
    table.on_reply({ type: 'reply', id: '2', ok: true, text: 'fine', data: { x: 1 } }),
    true,
    'a digit string id matches',
  );
  assert.deepEqual(await b, { ok: true, text: 'fine', data: { x: 1 } });
  table.on_reply({ type: 'reply', id: 1, ok: 0 });
  assert.deepEqual(await a, { ok: false, text: '', data: undefined });
  assert.equal(table.on_reply({ id: 99, ok: true }), false, 'unknown ids are ignored');
  assert.equal(table.open.size, 0);
});

test('no reply within the time-out fails, and a late reply has no effect', async () => {
  const timers = new FakeTimers();
  const table = new RequestTable(() => {}, timers);
  const p = table.request({ cmd: 'test_stop' });
  const outcome = p.then(
    () => 'resolved',
    (e) => e.message,
  );
  await timers.advance(4999);
  assert.equal(table.open.size, 1);
  await timers.advance(1);
  assert.equal(await outcome, NO_ANSWER);
  await timers.advance(1000);
  assert.equal(table.on_reply({ id: 1, ok: true }), false);
});

test('a request that cannot be written fails at once with the bridge error', async () => {
  const timers = new FakeTimers();
  const table = new RequestTable(() => Promise.reject(new Error('not connected to corvane')), timers);
  await assert.rejects(table.request({ cmd: 'ptt_test', secs: 1 }, 15), /not connected to corvane/);
  assert.equal(table.open.size, 0);
  assert.equal(timers.pending.size, 0, 'its timer is cleared');
});

test('parse_message keeps JSON objects only', () => {
  assert.deepEqual(parse_message('{"type":"log"}'), { type: 'log' });
  for (const t of ['', 'nope', '[1]', '3', 'null']) assert.equal(parse_message(t), null, t);
});

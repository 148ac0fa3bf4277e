import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UiState } from '../../assets/js/state.js';
import { FakeTimers } from './fake-timers.mjs';

function make(kind, answers = {}) {
  const calls = [];
  const toasts = [];
  const fired = [];
  const saved = [];
  const timers = new FakeTimers();
  const host = {
    host: kind,
    call: async (name, args) => {
      calls.push([name, args]);
      const a = answers[name];
      if (a instanceof Error) throw a;
      return typeof a === 'function' ? a(args) : a;
    },
  };
  const storage = { getItem: () => null, setItem: (k, v) => saved.push(JSON.parse(v)) };
  const state = new UiState({
    host,
    storage,
    clock: () => 0,
    timers,
    toast: (t, e) => toasts.push([t, Boolean(e)]),
    fire: (n) => fired.push(n),
  });
  return { state, calls, toasts, fired, saved, timers };
}

test('connecting to "  Demo " marks the demo and keeps the address preference', async () => {
  const { state, saved } = make('app', { connect: 'demo' });
  await state.connect_engine('  Demo ');
  assert.equal(state.model.demo, true);
  assert.equal(state.prefs.addr, '127.0.0.1:8320');
  assert.equal(saved.length, 0);
  await state.connect_engine('192.0.2.7:8320');
  assert.equal(state.prefs.addr, '192.0.2.7:8320');
  assert.equal(state.model.addr, 'demo');
});

test('a failed connect toasts and a web page never stores the address', async () => {
  const { state, toasts } = make('app', { connect: new Error('bad address') });
  await state.connect_engine('x');
  assert.deepEqual(toasts, [['Connect failed: bad address', true]]);
  const web = make('web', { connect: 'h:1' });
  await web.state.connect_engine('');
  assert.equal(web.state.model.addr, 'h:1');
  assert.equal(web.saved.length, 0);
});

test('start_engine stores the record, connects to its port and fires both events', async () => {
  const { state, calls, toasts, fired } = make('app', {
    engine_start: { running: true, pid: 42, binary: '/usr/bin/corvane', status_port: 8321 },
    connect: (a) => a.addr,
  });
  state.prefs.statusPort = 8321;
  state.prefs.configPath = '/c.toml';
  state.engineLines = ['old'];
  await state.start_engine();
  assert.deepEqual(calls[0], ['engine_start', { binary: '', config: '/c.toml', statusPort: 8321 }]);
  assert.deepEqual(calls[1], ['connect', { addr: '127.0.0.1:8321' }]);
  assert.equal(state.engine.pid, 42);
  assert.deepEqual(state.engineLines, []);
  assert.deepEqual(fired, ['engine-started', 'engine-changed']);
  assert.deepEqual(toasts, [['Engine started', false]]);
});

test('a failed start still fires engine-changed', async () => {
  const { state, toasts, fired } = make('app', { engine_start: new Error('the engine is already running') });
  await state.start_engine();
  assert.deepEqual(toasts, [['the engine is already running', true]]);
  assert.deepEqual(fired, ['engine-changed']);
});

test('stop, and restart in both hosts', async () => {
  const app = make('app', {
    engine_stop: null,
    engine_state: { running: false, pid: null },
    engine_start: { running: true, pid: 7 },
    connect: 'x',
  });
  await app.state.stop_engine();
  assert.deepEqual(app.toasts, [['Engine stopped', false]]);
  await app.state.restart_engine();
  assert.deepEqual(
    app.calls.map((c) => c[0]),
    ['engine_stop', 'engine_state', 'engine_stop', 'engine_state', 'engine_start', 'connect'],
  );
  const failing = make('app', { engine_stop: new Error('the engine is not running') });
  await failing.state.restart_engine();
  assert.deepEqual(
    failing.calls.map((c) => c[0]),
    ['engine_stop'],
  );
  const web = make('web', { engine_restart: null });
  await web.state.restart_engine();
  assert.deepEqual(web.toasts, [['Engine restarting: it reads its config file again', false]]);
});

test('send_host_line toasts a failure', async () => {
  const { state, toasts } = make('web', { send_host: new Error('not connected to corvane') });
  assert.equal(await state.send_host_line('LISTEN ON'), false);
  assert.deepEqual(toasts, [['Not sent: not connected to corvane', true]]);
});

test('features count only from a live engine that is not the demo', () => {
  const { state } = make('app');
  state.model.onConn({ up: true });
  state.model.onHello({ features: ['rig_panel'], demo: false });
  assert.equal(state.has_feature('rig_panel'), false, 'no status yet');
  state.model.onStatus({ t: 1, state: 'idle' });
  assert.equal(state.has_feature('rig_panel'), true);
  assert.equal(state.has_feature('tests'), false);
  state.model.demo = true;
  assert.equal(state.has_feature('rig_panel'), false);
});

test('engine_request goes through engine_cmd and a reply 6 s later has no effect', async () => {
  const { state, calls, timers } = make('app', { engine_cmd: null });
  const p = state.engine_request({ cmd: 'test_stop' });
  const outcome = p.then(
    () => 'ok',
    (e) => e.message,
  );
  await timers.advance(0);
  assert.deepEqual(calls[0], ['engine_cmd', { msg: { cmd: 'test_stop', id: 1 } }]);
  await timers.advance(6000);
  assert.equal(state.on_reply({ type: 'reply', id: 1, ok: true }), false);
  assert.equal(await outcome, 'no answer from the engine');
});

test('engine output keeps 500 lines, dropping the oldest 100', () => {
  const { state } = make('app');
  state.engine.running = true;
  for (let i = 0; i < 500; i++) state.on_engine_msg({ kind: 'line', text: `l${i}` });
  assert.equal(state.engineLines.length, 500);
  state.on_engine_msg({ kind: 'exit' });
  assert.equal(state.engineLines.length, 401);
  assert.equal(state.engineLines[0], 'l100');
  assert.equal(state.engineLines.at(-1), '(engine exited)');
  assert.equal(state.engine.running, false);
});

test('configPath by host', () => {
  const app = make('app').state;
  app.defaultConfig = '/home/u/.config/corvane/corvane.toml';
  assert.equal(app.configPath(), '/home/u/.config/corvane/corvane.toml');
  app.model.configPath = '/engine.toml';
  assert.equal(app.configPath(), '/engine.toml');
  app.prefs.configPath = '/mine.toml';
  assert.equal(app.configPath(), '/mine.toml');
  const web = make('web').state;
  web.prefs.configPath = '/mine.toml';
  web.model.configPath = '/engine.toml';
  assert.equal(web.configPath(), '/engine.toml');
});

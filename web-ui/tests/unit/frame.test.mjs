import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UiState } from '../../assets/js/state.js';
import {
  available_views,
  banners,
  engine_button,
  host_texts,
  mode_text,
  offline_status,
  parse_route,
  pill_view,
  shown_section,
  status_bar,
  version_view,
} from '../../assets/js/frame.js';
import { FakeTimers } from './fake-timers.mjs';

// A host that answers from a table and records the calls.
function fake_host(kind = 'app', answers = {}) {
  const calls = [];
  return {
    host: kind,
    calls,
    has: () => true,
    call: async (name, args) => {
      calls.push([name, args]);
      const a = answers[name];
      if (a instanceof Error) throw a;
      return typeof a === 'function' ? a(args) : a;
    },
  };
}

function make_state(kind = 'app', answers = {}, storage = null) {
  const toasts = [];
  const fired = [];
  const timers = new FakeTimers();
  const state = new UiState({
    host: fake_host(kind, answers),
    storage,
    clock: () => 0,
    timers,
    uiVersion: '0.1.0',
    toast: (t, e) => toasts.push([t, e]),
    fire: (n) => fired.push(n),
  });
  return { state, toasts, fired, timers };
}

const live = (state, hello = {}, status = {}) => {
  state.model.onConn({ up: true });
  state.model.onHello({ version: 'VERSION 0.1.0', app_version: '0.1.0', ...hello });
  state.model.onStatus({ t: 1, state: 'idle', mode: 'hf', bw: 2300, audio_ok: true, ...status });
};

test('views by mode: observer alone, the web page without an observer, all in the app', () => {
  assert.deepEqual(
    available_views({ observerMode: true }).map((v) => v.id),
    ['observer'],
  );
  assert.deepEqual(
    available_views({ web: true, hasObserver: false }).map((v) => v.id),
    ['monitor', 'radio', 'audio', 'session', 'tests', 'settings'],
  );
  assert.equal(available_views({ web: false }).length, 7);
  assert.equal(shown_section('audio', false, false), 'offline');
  assert.equal(shown_section('audio', true, false), 'audio');
  assert.equal(shown_section('session', false, false), 'session');
  assert.equal(shown_section('observer', false, true), 'observer');
});

test('routes: "#settings#ports" and percent-encoded fragments', () => {
  assert.deepEqual(parse_route('#settings#ports'), { view: 'settings', section: 'ports' });
  assert.deepEqual(parse_route('#session%23x'), { view: 'session', section: 'x' });
  assert.deepEqual(parse_route(''), { view: '', section: '' });
  assert.deepEqual(parse_route('#%E0%A4%A'), { view: '%E0%A4%A', section: '' });
});

test('connection pill', () => {
  const { state } = make_state();
  assert.deepEqual(pill_view(state), { kind: 'down', text: 'Not connected', addr: '' });
  state.engine.running = true;
  assert.equal(pill_view(state).text, 'Engine starting…');
  live(state);
  state.model.addr = '127.0.0.1:8320';
  assert.deepEqual(pill_view(state), { kind: 'up', text: '0.1.0', addr: ' · 127.0.0.1:8320' });
  state.model.demo = true;
  assert.deepEqual(pill_view(state), { kind: 'demo', text: 'Demo session', addr: '' });
  const web = make_state('web').state;
  web.engine.running = true;
  assert.equal(pill_view(web).text, 'Not connected', "a browser page's engine record is not this window's engine");
});

test('versions and the version label', () => {
  const { state } = make_state();
  state.appVersion = '0.1.0';
  state.appCommit = 'abc1234';
  assert.deepEqual(state.versions(), { engine: '', local: '0.1.0 (abc1234)', localName: 'app', mismatch: false });
  live(state, { app_commit: 'def5678' });
  assert.equal(state.versions().mismatch, true, 'same version, different commits');
  assert.equal(version_view(state).text, 'engine 0.1.0 (def5678) · app 0.1.0 (abc1234)');
  assert.match(version_view(state).title, /restart the engine after an upgrade/);
  state.model.appCommit = 'abc1234';
  assert.deepEqual([version_view(state).text, version_view(state).warn], ['v0.1.0 (abc1234)', false]);
  state.model.appVersion = '';
  assert.equal(version_view(state).text, 'engine older build (no version) · app 0.1.0 (abc1234)');
  state.model.demo = true;
  assert.equal(state.versions().mismatch, false, 'the demo never mismatches');
  const bare = make_state().state;
  assert.deepEqual(bare.versions(), { engine: '', local: '0.1.0', localName: 'interface', mismatch: false });
  assert.equal(version_view(bare).title, 'Engine: not connected\nThis interface: Corvane 0.1.0');
});

test('mode text and engine button', () => {
  assert.equal(mode_text(null), 'HF modem');
  assert.equal(mode_text({ mode: 'hf', bw: 500 }), 'HF modem · 500 Hz');
  assert.equal(mode_text({ mode: 'fm' }), 'FM modem · narrow');
  const { state } = make_state();
  assert.deepEqual(engine_button(state), { text: 'Start engine', hidden: false });
  live(state);
  state.model.demo = true;
  assert.equal(engine_button(state).hidden, true);
  state.engine.running = true;
  assert.deepEqual(engine_button(state), { text: 'Stop engine', hidden: false });
});

test('banners: faults first, the stalled sound card only without faults, builds, demo', () => {
  const { state } = make_state();
  live(
    state,
    { ui_build: 'aaaaaaaaaaaaaaaa' },
    {
      audio_ok: false,
      faults: [
        { text: 'The sound card "USB" is missing', error: 'not found', section: 'audio' },
        { text: 'The PTT port /dev/ttyUSB0 is missing', error: 'No such file (os error 2)', section: 'ptt' },
      ],
    },
  );
  const b = banners(state, 'bbbbbbbbbbbbbbbb');
  assert.deepEqual(
    b.map((x) => x.text),
    [
      'The sound card "USB" is missing. The modem neither transmits nor receives until it is there; it is looked for every few seconds.',
      'The PTT port /dev/ttyUSB0 is missing (No such file (os error 2)). The modem neither transmits nor receives until it is there; it is looked for every few seconds.',
      "The engine's interface (build aaaaaaaaaaaaaaaa) differs from this one (build bbbbbbbbbbbbbbbb): the engine and this app come from different builds.",
    ],
  );
  assert.deepEqual(
    b.map((x) => x.action?.label),
    ['Settings → Audio', 'Settings → PTT', undefined],
  );
  state.model.status.faults = [];
  assert.equal(
    banners(state, '').at(0).text,
    'The sound card is missing or stalled (MISSING SOUNDCARD). Check the audio device in Settings.',
  );
  const web = make_state('web').state;
  live(web, { ui_build: 'aaaaaaaaaaaaaaaa', demo: true });
  const wb = banners(web, 'bbbbbbbbbbbbbbbb');
  assert.equal(
    wb[0].text,
    'The engine now serves a newer interface (build aaaaaaaaaaaaaaaa; this page is bbbbbbbbbbbbbbbb).',
  );
  assert.equal(wb[0].action.label, 'Reload');
  assert.deepEqual([wb[1].text, wb[1].action], ['Demo session: a scripted replay. Nothing is transmitted.', null]);
  assert.equal(banners(web, 'aaaaaaaaaaaaaaaa').length, 1);
});

test('offline status line precedence', () => {
  const { state } = make_state();
  assert.deepEqual(offline_status(state), { text: '', error: false });
  state.model.addr = '127.0.0.1:8320';
  assert.equal(offline_status(state).text, 'Retrying 127.0.0.1:8320 every 2 s…');
  state.model.connError = 'nothing answers at 127.0.0.1:8320/ws';
  assert.equal(offline_status(state).text, 'Nothing answers at 127.0.0.1:8320/ws. Retrying every 2 s…');
  state.engine.running = true;
  assert.equal(offline_status(state).text, 'Engine running — waiting for its status port at 127.0.0.1:8320…');
  state.on_engine_msg({ kind: 'line', text: 'corvane: config error' });
  state.on_engine_msg({ kind: 'exit', code: 2 });
  state.on_engine_msg({ kind: 'line', text: 'corvane: config error' });
  assert.deepEqual(offline_status(state), { text: 'Engine stopped: corvane: config error', error: true });
});

test('status bar shows the newest activity line', () => {
  const { state } = make_state();
  assert.equal(status_bar(state.model).text, 'Not connected');
  state.model.onConn({ up: true });
  assert.equal(status_bar(state.model).text, 'No activity yet');
  state.model.onActivity({ t: Date.UTC(2026, 0, 2, 3, 4, 5) / 1000, kind: 'connect', text: 'Connected to N1CALL' });
  const sb = status_bar(state.model);
  assert.deepEqual(
    [sb.time, sb.text, sb.kind, sb.title],
    ['03:04:05', 'Connected to N1CALL', 'connect', '2026-01-02 03:04:05  Connected to N1CALL'],
  );
});

test("texts a browser page and the phone put in place of the window's", () => {
  const texts = (host) => Object.fromEntries(host_texts(host).map((t) => [t.at, [t.text, Boolean(t.placeholder)]]));
  const port = ['usb:1a86:7523 (Settings › USB devices)', true];
  const rows = [
    [
      { web: true, platform: 'web' },
      {
        '#offline-title': ['Reconnecting to the engine…', false],
        '#offline-desc': [
          'This page is served by the Corvane engine itself. Its connection dropped: the engine may be restarting, or it has stopped (start it again where it runs). The page reconnects on its own.',
          false,
        ],
        '#set-engine .set-desc': [
          'The engine serving this page. A restart re-reads its config file (the page reconnects by itself).',
          false,
        ],
        '#set-interface .set-desc': ["This page's own preferences, kept in this browser.", false],
      },
    ],
    [
      { web: false, platform: 'android' },
      {
        '#set-engine .set-desc': [
          "The engine runs inside this app as a background service (with a notification while it runs); clients such as PAT in Termux reach it on this device's ports.",
          false,
        ],
        '#offline-desc': [
          'The modem runs inside this app as a background service. Start it here, or connect to one running on the network.',
          false,
        ],
        '#set-interface .set-desc': ["This app's own preferences, kept on this device.", false],
        '#set-f-audio-trusdx-port': port,
        '#set-f-ptt-serial-port': port,
        '#set-f-ptt-cm108-device': ['First CM108 / CM119 attached, or usb:VID:PID', true],
      },
    ],
    [{ web: false, platform: 'linux' }, {}],
    [{ web: false, platform: '' }, {}],
  ];
  for (const [host, want] of rows) assert.deepEqual(texts(host), want, JSON.stringify(host));
});

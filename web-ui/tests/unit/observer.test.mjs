import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ObserverModel,
  accept_batch,
  begin_run,
  broadcast_rows,
  event_rows,
  hex_dump,
  line_body,
  scope_band,
  session_rows,
  sessions_heading,
  shown_session,
  start_options,
  station_data,
  status_chips,
  text_render,
  transcript_text,
  transcript_view,
} from '../../assets/js/views/observer_compute.js';
import { passband_of } from '../../assets/js/band.js';
import { OBSERVER_RUN } from '../fixtures/observer-session.mjs';

function run_model(msgs = OBSERVER_RUN, { source = 'device', browser = false } = {}) {
  const m = new ObserverModel({ clock: () => 1767000000000, browser });
  m.reset(source, '2300');
  m.run = 3;
  assert.equal(accept_batch(m, { run: 3, msgs }), true);
  return m;
}

test('a recorded run: sessions, their rows, and the default selection skips noise', () => {
  const m = run_model();
  const rows = session_rows(m);
  assert.deepEqual(
    rows.map((r) => [r.n, r.bw, r.peers, r.levels, r.snr, r.bytes, r.state]),
    [
      [1, '2300', 'N1CALL → N0CALL', 'L4 L6', '13.5 dB', '14 / 5', 'closed'],
      [2, '2300', '—', '—', '—', '—', 'noise'],
    ],
  );
  assert.equal(rows[1].stateTitle, 'closed by timeout');
  const live = run_model([{ type: 'open', sid: 4, start: 1, opened_by: 'caller', modes: [2300] }]);
  assert.equal(session_rows(live)[0].stateTitle, '', 'an open session claims no closing');
  assert.equal(sessions_heading(m), '1 heard · 0 live');
  assert.equal(shown_session(m, null).sid, 1, 'the newest session that is not noise');
  assert.equal(shown_session(m, 2).sid, 2, 'a chosen one, noise or not');
  assert.deepEqual(station_data(m.sessions.get(1), 'listener'), [79, 75, 13, 10, 1]);
});

test('events: their texts, filters and the selected session', () => {
  const m = run_model();
  const texts = event_rows(m).map((e) => e.text);
  for (const want of [
    'CQ N2CALL-2 (500 Hz · S/N 9.5 dB)',
    'session 1 opened by caller (modes 2300)',
    'L4 PSK data 64 B · S/N 12.3 dB',
    'bytes 0..13',
    'DISCONNECT',
    'BROADCAST N2CALL-2>APRS: hi (L2 · S/N 7.0 dB)',
    'session 1 closed by listener: 2300 Hz, 6 bursts, 2 frames, 13 B delivered, caller N1CALL',
    'session 2: nothing decoded (noise), discarded',
    'observer: input overrun',
  ])
    assert.ok(texts.includes(want), `event "${want}" in ${JSON.stringify(texts)}`);
  const cases = [
    ['frames', ['frame']],
    ['control', ['control']],
    ['bytes', ['bytes']],
    ['sessions', ['session']],
    ['broadcasts', ['bcast']],
  ];
  for (const [filter, types] of cases) {
    const rows = event_rows(m, filter);
    assert.ok(rows.length > 0 && rows.every((r) => types.includes(r.type)), filter);
  }
  assert.ok(event_rows(m, 'all', 2).every((r) => r.sid === '2'));
  const from = m.events.length;
  accept_batch(m, {
    run: 3,
    msgs: [
      { type: 'control', sid: 1, at: 20, name: 'ACK' },
      { type: 'bytes', sid: 1, at: 21, offset: 13, len: 4 },
    ],
  });
  assert.deepEqual(
    event_rows(m, 'all', null, from).map((e) => e.text),
    ['ACK', 'bytes 13..17'],
    'the rows of the new events only',
  );
  assert.deepEqual(
    event_rows(m, 'control', null, from).map((e) => e.text),
    ['ACK'],
  );
});

test('a control burst outside any session is logged without making one', () => {
  for (const [mode, hello] of [
    ['monitor', { type: 'hello', monitor: true }],
    ['2300', { type: 'hello', mode: '2300' }],
  ]) {
    const m = run_model([
      hello,
      { type: 'control', at: 4, name: 'CQ?' },
      { type: 'control', sid: 7, at: 5, name: 'ACK' },
    ]);
    assert.deepEqual([...m.sessions.keys()], [], mode);
    assert.deepEqual(session_rows(m), [], mode);
    assert.equal(shown_session(m, null), null, mode);
    assert.deepEqual(
      event_rows(m).map((e) => [e.sid, e.text]),
      [
        ['', 'CQ?'],
        ['7', 'ACK'],
      ],
      mode,
    );
  }
});

test("the input scope's band: the shown session's, else the run's, none in monitor mode", () => {
  const cases = [
    // run mode, messages, band, chip label
    ['2300', [{ type: 'frame', sid: 1, end: 2, level: 3, family: 'psk', kind: 'data', bytes: 8 }], 2300, '2300 Hz'],
    [
      '500',
      [{ type: 'line', sid: 1, start: 2, station: 'caller', label: 'N1CALL', kind: 'CONNECT', render: 'x' }],
      500,
      '500 Hz',
    ],
    ['2750', [], 2750, '2750 Hz'],
    ['monitor', [{ type: 'open', sid: 1, start: 2, opened_by: 'caller', modes: [500, 2300] }], null, 'all bandwidths'],
    ['monitor', [{ type: 'open', sid: 1, start: 2, opened_by: 'caller', modes: [500] }], 500, '500 Hz'],
    ['monitor', [], null, 'all bandwidths'],
  ];
  for (const [mode, msgs, bw, label] of cases) {
    const m = new ObserverModel({ clock: () => 0 });
    m.reset('wav', mode);
    for (const msg of msgs) m.on(msg);
    const band = scope_band(m, shown_session(m, null));
    assert.deepEqual([band.bw, band.label], [bw, label], `${mode} ${JSON.stringify(msgs)}`);
    if (bw != null) assert.ok(passband_of(band.bw), `${mode}: the scope finds the passband of ${band.bw}`);
  }
});

test("a start's run: its number, command line and transcript choice outlive the feed's reset", () => {
  const cases = [
    // options, what a session without lines says
    [
      { source: 'device', mode: 'monitor', transcript: false },
      'Transcript off for this run: turn on Transcript and start again.',
    ],
    [
      { source: 'device', mode: 'monitor', transcript: true },
      'No transcript lines yet — lines appear as each one settles.',
    ],
    [{ source: 'wav', mode: '2300', transcript: false }, 'No transcript lines yet — lines appear as each one settles.'],
    [
      { source: 'remote', mode: 'monitor', transcript: false },
      'No transcript lines yet — lines appear as each one settles.',
    ],
  ];
  for (const [opts, empty] of cases) {
    const m = new ObserverModel({ clock: () => 0 });
    begin_run(m, opts, { running: true, run: 4, binary: 'corvane-observer', args: ['--modes', '2300'] });
    assert.equal(
      accept_batch(m, {
        run: 4,
        msgs: [{ type: 'reset' }, { type: 'open', sid: 1, start: 1, opened_by: 'caller', modes: [2300] }],
      }),
      true,
    );
    assert.deepEqual(
      [m.run, m.running, m.source, m.args],
      [4, true, opts.source, ['--modes', '2300']],
      JSON.stringify(opts),
    );
    assert.equal(transcript_view(m, m.sessions.get(1)).empty, empty, JSON.stringify(opts));
  }
});

test('messages of another run are dropped; caps on events and broadcasts', () => {
  const m = run_model();
  const before = m.events.length;
  assert.equal(accept_batch(m, { run: 2, msgs: [{ type: 'control', sid: 1, at: 20, name: 'OLD' }] }), false);
  assert.equal(m.events.length, before);
  const many = Array.from({ length: 501 }, (_, i) => ({ type: 'cq', at: i, call: `C${i}`, bw: 500 }));
  accept_batch(m, { run: 3, msgs: many });
  assert.equal(m.heard[0].call, 'C98', 'past 500 the oldest 100 go (the run had two before)');
  const flood = Array.from({ length: 4001 }, (_, i) => ({ type: 'control', sid: 1, at: i, name: 'X' }));
  accept_batch(m, { run: 3, msgs: flood });
  assert.ok(m.events.length <= 4000);
});

test('end, finished and exit close the live sessions outside monitor mode', () => {
  const cases = [
    // message, running after, exit code, state of session 5
    [{ type: 'finished' }, false, 0, 'closed'],
    [{ type: 'exit', code: 3 }, false, 3, 'closed'],
    [{ type: 'stream-end' }, false, null, 'live'],
  ];
  for (const [msg, running, code, state] of cases) {
    const m = run_model([
      { type: 'hello', mode: '2300' },
      { type: 'open', sid: 5, start: 1, opened_by: 'caller', modes: [2300] },
      msg,
    ]);
    assert.deepEqual([m.running, m.exitCode, m.sessions.get(5).state], [running, code, state], msg.type);
  }
  const remote = run_model([{ type: 'hello', monitor: true }, { type: 'finished' }], { source: 'remote' });
  assert.equal(remote.running, true, 'a network feed keeps following');
  const ended = run_model([
    { type: 'hello', mode: '2300' },
    { type: 'progress', audio: 30, wall: 10 },
    { type: 'end', summary: 'all done', delivered: 99 },
  ]);
  assert.deepEqual(
    [ended.sessions.get(0).state, ended.sessions.get(0).end, ended.sessions.get(0).delivered, ended.endSummary],
    ['closed', 30, 99, ['all done']],
  );
});

test('status chips by source and progress', () => {
  const chips = (msgs, source = 'device', browser = false) =>
    status_chips(run_model(msgs, { source, browser })).map((c) => c.text);
  const cases = [
    [[{ type: 'hello', mode: '2300' }], 'device', ['Running', 'Starting…']],
    [
      [
        { type: 'hello', mode: '2300' },
        { type: 'progress', audio: 75, wall: 75, live: true, lag: 1, decode_lag: 0.5 },
      ],
      'device',
      ['Running', '1:15 of audio', 'Keeping up'],
    ],
    [
      [
        { type: 'hello', mode: '2300' },
        { type: 'progress', audio: 5, wall: 20, live: true, lag: 12, decode_lag: 0 },
      ],
      'device',
      ['Running', '0:05 of audio', 'Behind real time by 12.0 s'],
    ],
    [
      [
        { type: 'hello', mode: '2300', live: false },
        { type: 'progress', audio: 60, wall: 5, decode_lag: 4 },
      ],
      'wav',
      ['Running', '1:00 of audio', 'Decoding · 4 s of audio behind'],
    ],
    [
      [
        { type: 'hello', mode: '2300', live: false },
        { type: 'progress', audio: 60, wall: 20, done: true },
        { type: 'finished' },
      ],
      'wav',
      ['Finished', '1:00 of audio', '3.0× real time'],
    ],
    [
      [
        { type: 'hello', mode: '2300' },
        { type: 'exit', code: 2 },
      ],
      'device',
      ['Stopped (code 2)'],
    ],
    [[{ type: 'hello', monitor: true }], 'demo', ['Demo feed', 'Starting…']],
    [[{ type: 'hello', monitor: true }], 'remote', ['Following', 'Starting…']],
  ];
  for (const [msgs, source, want] of cases) assert.deepEqual(chips(msgs, source), want, JSON.stringify(msgs));
});

test('transcript: text with gaps, CR and control bytes; hex below 95 % printable', () => {
  assert.equal(text_render('Hello\r\nworld\r\n'), 'Hello\nworld');
  assert.equal(text_render('ab\u0001c', [2]), 'ab⟦…⟧·c');
  const tenth = 'abcdefghi\u0002';
  assert.equal(line_body(tenth, [], 'text').hex, true, '10 % control bytes show as hex in the text view');
  assert.equal(line_body('plain text', [], 'hex').hex, true);
  assert.equal(line_body('plain text', [], 'text').body, 'plain text');
  assert.equal(
    hex_dump('ABCDEFGHIJKLMNOPQ\u0001'),
    [
      '0000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP',
      `0010  51 01${' '.repeat(42)}  Q.`,
    ].join('\n'),
  );
  const m = run_model();
  const v = transcript_view(m, shown_session(m, null), { view: 'text' });
  assert.equal(v.title, 'Transcript · session 1');
  assert.deepEqual(v.meta, { caller: 'N1CALL · 14 B', listener: 'N0CALL · 5 B', mode: '2300 Hz' });
  assert.deepEqual(
    v.lines.map((l) => [l.label, l.kind, l.body?.body ?? null]),
    [
      ['N1CALL  ', 'CONNECT to N0CALL', null],
      ['N1CALL  ', 'DATA 13 B', 'Hello ⟦…⟧<b>&amp;'],
      ['N0CALL  ', 'DATA 4 B', '0000  4f 4b 0d 0a 01                                   OK...'],
    ],
  );
  assert.equal(
    transcript_view(m, shown_session(m, null), { allLines: true }).lines.length > v.lines.length,
    true,
    'routine control with the switch on',
  );
  assert.equal(
    transcript_text(m.sessions.get(1)),
    '12:00:03 N1CALL CONNECT to N0CALL\n12:00:05 N1CALL DATA Hello\n12:00:07 N0CALL DATA OK\n\n13 B from N1CALL, 4 B from N0CALL\n',
  );
  assert.equal(transcript_view(m, null).empty, 'No session yet.');
});

test('broadcast rows: CQ, APRS and KISS, newest first', () => {
  const m = run_model([...OBSERVER_RUN, { type: 'kiss', at: 15, level: 3, text: 'raw text', dest: 'CQ' }]);
  assert.deepEqual(
    broadcast_rows(m).map((b) => [b.tag, b.text, b.sig]),
    [
      ['KISS', 'raw text', 'L3 · '],
      ['APRS', 'N2CALL-2>APRS,WIDE1-1: <script>x</script>', 'L2 · 7.0 dB'],
      ['CQ', 'N2CALL-2 500 Hz', '9.5 dB'],
    ],
  );
});

test('start options from the form', () => {
  const base = {
    source: 'device',
    mode: '2300',
    calls: ' N1CALL, N2CALL;N3CALL  ',
    jobs: '',
    speed: 0,
    http: ' 8080 ',
    remote: ' 127.0.0.1:8321 ',
  };
  const cases = [
    [{}, { jobs: null, speed: null, mode: '2300' }],
    [{ jobs: 'abc' }, { jobs: null }],
    [{ jobs: '0' }, { jobs: 1 }],
    [{ jobs: '6' }, { jobs: 6 }],
    [
      { source: 'demo', speed: 2 },
      { mode: 'monitor', speed: 2 },
    ],
  ];
  for (const [over, want] of cases) {
    const o = start_options({ ...base, ...over });
    for (const [k, v] of Object.entries(want)) assert.equal(o[k], v, `${JSON.stringify(over)} ${k}`);
    assert.deepEqual(o.calls, ['N1CALL', 'N2CALL', 'N3CALL']);
    assert.deepEqual([o.http, o.remote], ['8080', '127.0.0.1:8321']);
  }
  const backends = [
    // page platform, chosen backend, backend started with
    ['linux', 'pulse', 'pulse'],
    ['linux', 'alsa', 'alsa'],
    ['linux', 'wasapi', 'alsa'],
    ['web', 'pulse', 'alsa'],
    [undefined, 'pulse', 'alsa'],
  ];
  for (const [platform, backend, want] of backends)
    assert.equal(start_options({ ...base, platform, backend }).backend, want, `${platform} ${backend}`);
});

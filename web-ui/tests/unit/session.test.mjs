import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StatusModel } from '../../assets/js/model.js';
import {
  CommandHistory,
  activity_filtered,
  activity_note,
  activity_rows,
  activity_text,
  clients_rows,
  copied_text,
  event_log_plan,
  event_matcher,
  event_row_text,
  line_count,
  link_summary,
  links_rows,
  time_step,
  timeline_geometry,
} from '../../assets/js/views/session_compute.js';

const base = {
  type: 'status',
  state: 'idle',
  listen: true,
  mycalls: ['N0CALL', 'N0CALL-1'],
  mode: 'hf',
  bw: 2300,
  tx_bytes: 0,
  rx_bytes: 0,
  buffer: 0,
};
const st = (t, over = {}) => ({ ...base, t, ...over });
const log = (t, dir, text) => ({ type: 'log', t, dir, text });
const act = (t, kind, text) => ({ type: 'activity', t, kind, text });

function feed(msgs) {
  const m = new StatusModel(() => 0);
  m.onHello({
    type: 'hello',
    version: 'VERSION Corvane demo',
    demo: true,
    features: [],
    activity_path: '~/.config/corvane/corvane.log',
  });
  for (const x of msgs) {
    if (x.type === 'status') m.onStatus(x);
    else if (x.type === 'log') m.onLog(x);
    else if (x.type === 'activity') m.onActivity(x);
  }
  return m;
}

// The outgoing 2300 Hz link of the HF demo, cut short, up to a point in the link.
const OUTGOING = [
  st(100),
  log(114, '>', 'CONNECT N0CALL N1CALL'),
  st(115, { state: 'connecting' }),
  log(118.5, '<', 'CONNECTED N0CALL N1CALL 2300'),
  log(118.5, '<', 'BITRATE (4)  175 bps TX'),
  log(118.5, '<', 'PTT ON'),
  log(118.9, 'D>', '5200 5b5341462d342e30'),
  log(119.6, '<', 'PTT OFF'),
  log(122, '<', 'BITRATE (5)  270 bps TX'),
  log(122, '<', 'PTT ON'),
  log(125, '<', 'SN 9.4'),
  log(127, '<', 'BITRATE (4)  175 bps RX'),
  log(128, '<', 'SN 12.6'),
  st(130, { state: 'linked', peer: 'N1CALL', tx_bytes: 5200, rx_bytes: 400, buffer: 3000 }),
];
const figures = (s) => Object.fromEntries(s.figures.map((f) => [f.label, f.value]));

test('link summary: none, a live outgoing link, then the same link ended by this station', () => {
  let m = feed([st(100)]);
  let s = link_summary(m, 100);
  assert.equal(s.title, 'Session');
  assert.equal(s.badge, null);
  assert.equal(s.empty, 'No link yet in this run. When a link comes up, its peer, bytes, S/N and levels show here.');

  m = feed(OUTGOING);
  s = link_summary(m, 138.5);
  assert.equal(s.title, 'Current link');
  assert.deepEqual(s.badge, { text: 'LIVE', kind: 'ok' });
  assert.deepEqual(
    figures(s),
    {
      Peer: 'N1CALL',
      Direction: 'Outgoing',
      Bandwidth: '2300 Hz',
      Duration: '00:20',
      Sent: '5.20 kB',
      Received: '400 B',
      Throughput: '130.0 B/s',
      'S/N avg': '11.0 dB',
      'S/N range': '9–13 dB',
      'Top level': 'L5',
      'Turns sent': '2',
      'Time on air': '00:17',
      'Frames heard': '2',
    },
    'a live link discounts the bytes still in the send buffer',
  );

  m = feed([
    ...OUTGOING,
    log(139, '>', 'DISCONNECT'),
    st(139.5, { state: 'linked', peer: 'N1CALL', tx_bytes: 5200, rx_bytes: 400, buffer: 3000 }),
    log(140, '<', 'PTT OFF'),
    log(141, '<', 'DISCONNECTED'),
    st(141.5, { buffer: 3000 }),
  ]);
  s = link_summary(m, 500);
  assert.equal(s.title, 'Last link');
  assert.deepEqual(s.badge, { text: 'ended 00:02:21 · by this station', kind: '' });
  const f = figures(s);
  assert.equal(f.Duration, '00:22');
  assert.equal(f.Throughput, `${((5200 + 400) / 22.5).toFixed(1)} B/s`, 'an ended link counts every byte sent');
  assert.equal(f['Time on air'], '00:19', 'the open span closed with the PTT OFF');
});

test('an incoming link that the other station ends, and a link of one second', () => {
  const m = feed([st(100), log(200, '<', 'CONNECTED N2CALL N0CALL-1 500'), log(200.2, '<', 'DISCONNECTED')]);
  const s = link_summary(m, 300);
  const f = figures(s);
  assert.equal(s.badge.text, 'ended 00:03:20 · by the other station');
  assert.deepEqual([f.Peer, f.Direction, f.Bandwidth, f.Duration], ['N2CALL', 'Incoming', '500 Hz', '00:01']);
  assert.deepEqual(
    [f['S/N avg'], f['S/N range'], f['Top level'], f['Turns sent'], f['Frames heard']],
    ['—', '—', '—', '0', '0'],
  );
  assert.equal(f.Throughput, '0.0 B/s');
});

test('links of this run, newest first', () => {
  const m = feed([
    st(100),
    log(200, '<', 'CONNECTED N2CALL N0CALL-1 WIDE'),
    log(200, '<', 'SN 20'),
    log(215, '<', 'DISCONNECTED'),
    log(300, '<', 'CONNECTED N0CALL N1CALL 2750'),
    log(301, '<', 'BITRATE (9)  1000 bps TX'),
    log(400, '<', 'DISCONNECTED'),
  ]);
  assert.deepEqual(links_rows(m.sessions), [
    ['00:05:00', 'N1CALL', 'out', '2750 Hz', '01:40', '0 B', '0 B', '—', 'L9'],
    ['00:03:20', 'N2CALL', 'in', 'FM wide', '00:15', '0 B', '0 B', '20.0 dB', '—'],
  ]);
  assert.deepEqual(links_rows([]), []);
});

test('clients table', () => {
  assert.deepEqual(
    clients_rows(
      st(1, {
        cmd_client: true,
        cmd_peer: '127.0.0.1:51000',
        data_client: true,
        kiss_clients: 3,
        kiss_peers: ['127.0.0.1:52000'],
      }),
    ),
    [
      { port: 'Command', client: '127.0.0.1:51000' },
      { port: 'Data', client: 'connected' },
      { port: 'KISS', client: '127.0.0.1:52000' },
      { port: 'KISS', client: 'connected' },
      { port: 'KISS', client: 'connected' },
    ],
  );
  assert.deepEqual(clients_rows(st(1, { cmd_client: false, data_client: false, kiss_clients: 0, kiss_peers: [] })), []);
  assert.deepEqual(clients_rows(null), []);
});

test('activity log: filters, rows, text form, counts', () => {
  const m = feed([
    act(100, 'warn', 'WARNING: no application is connected'),
    act(114.3, 'connect', 'Connecting to N1CALL (1/15)'),
    act(150, 'disconnect', 'DISCONNECT command received'),
    act(151, 'info', 'N1CALL average S/N 11.2 dB'),
    act(190, 'fail', 'Incoming Connection failed'),
  ]);
  assert.equal(activity_filtered(m, 'all').length, 5);
  assert.deepEqual(
    activity_filtered(m, 'links').map((a) => a.kind),
    ['connect', 'disconnect', 'info'],
  );
  const problems = activity_filtered(m, 'problems');
  assert.deepEqual(
    problems.map((a) => a.kind),
    ['warn', 'fail'],
  );
  assert.equal(
    activity_text(problems),
    '1970-01-01 00:01:40    WARNING: no application is connected\n1970-01-01 00:03:10    Incoming Connection failed\n',
    'saving with "Problems" writes only fail and warn lines',
  );
  const rows = activity_rows(activity_filtered(m, 'all'));
  assert.deepEqual(rows[1], {
    t: 114.3,
    when: '1970-01-01 00:01:54',
    kind: 'connect',
    title: 'link',
    text: 'Connecting to N1CALL (1/15)',
  });
  assert.deepEqual(
    rows.map((r) => r.title),
    ['warning', 'link', 'end', 'info', 'failed'],
  );
  assert.deepEqual([line_count(0), line_count(1), line_count(2)], ['0 lines', '1 line', '2 lines']);
  assert.deepEqual([copied_text(1), copied_text(3)], ['Copied 1 activity line', 'Copied 3 activity lines']);
  assert.equal(activity_note(m), 'engine writes ~/.config/corvane/corvane.log');
  const many = feed(Array.from({ length: 1700 }, (_, i) => act(i, 'info', `line ${i}`)));
  const r = activity_rows(activity_filtered(many, 'all'));
  assert.equal(r.length, 1500);
  assert.equal(r.at(-1).text, 'line 1699');
});

const KISS = '40 c00086a240404040609c64868298986503f0515256206f6e2031342e313035204d487a2c203733c0';

test('event log rows, filters and search', () => {
  const m = feed([
    st(100),
    log(97.2, '<', 'BITRATE (2)  41 bps RX'),
    log(97.3, '<', 'CQFRAME N2CALL-2 500'),
    log(97.4, 'K<', KISS),
    log(98, '>', 'LISTEN ON'),
    log(98.1, '#', 'tune: 1500 Hz for 3.0 s'),
    log(98.2, 'D<', '300 46432045'),
    log(118.5, '<', 'CONNECTED N0CALL N1CALL 2300'),
    log(118.5, '<', 'BITRATE (4)  175 bps TX'),
    log(118.6, '<', 'PTT ON'),
    log(118.7, '<', 'BUFFER 5200'),
  ]);
  const shown = (filter, search) => m.events.filter(event_matcher(filter, search)).map((e) => e.text);
  assert.deepEqual(shown('heard', 'bitrate'), ['BITRATE (2)  41 bps RX'], 'only heard BITRATE lines');
  assert.deepEqual(shown('heard', ''), ['BITRATE (2)  41 bps RX', 'CQFRAME N2CALL-2 500', KISS]);
  assert.deepEqual(shown('link', ''), [
    'CONNECTED N0CALL N1CALL 2300',
    'BITRATE (4)  175 bps TX',
    'PTT ON',
    'BUFFER 5200',
  ]);
  assert.deepEqual(shown('client', ''), ['LISTEN ON']);
  assert.deepEqual(shown('notes', ''), ['tune: 1500 Hz for 3.0 s']);
  assert.deepEqual(shown('data', ''), ['300 46432045']);
  assert.deepEqual(shown('all', 'CQfrAME'), ['CQFRAME N2CALL-2 500'], 'the search ignores case');
  assert.deepEqual(shown('all', 'qrv on'), [KISS], 'the decoded broadcast is searchable too');
  // [filter, search, lines shown, what it catches]
  const searches = [
    ['all', '00:01', [], 'the time in front of every row is not searched'],
    ['all', '<', [], 'nor the direction'],
    ['all', '.4', ['SN 9.4'], 'the milliseconds of the time neither (the line at 97.400 s)'],
    ['all', 'on ', [KISS], 'a space typed is part of the substring'],
    ['link', ' on', ['PTT ON'], 'a leading space too'],
    ['all', '  ', ['BITRATE (2)  41 bps RX', 'BITRATE (4)  175 bps TX'], 'only spaces still search'],
  ];
  m.onLog(log(118.8, '<', 'SN 9.4'));
  for (const [filter, search, want, name] of searches) assert.deepEqual(shown(filter, search), want, name);
  assert.equal(event_row_text(m.events[2]), `00:01:37.400 K< Broadcast N2CALL-2 → CQ: QRV on 14.105 MHz, 73 · ${KISS}`);
  assert.equal(event_row_text(m.events[3]), '00:01:38.000 > LISTEN ON');
});

test('event log plan: append new lines, rebuild on a filter change, a trim, a clear or a reset', () => {
  const m = feed([]);
  const drawn = { events: null, last: null, key: null, count: 0 };
  let p = event_log_plan(m.events, 'all', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.length], [true, 0]);
  m.onLog(log(1, '<', 'OK'));
  p = event_log_plan(m.events, 'all', '', drawn);
  assert.deepEqual(
    [p.rebuild, p.rows.map((e) => e.text)],
    [false, ['OK']],
    'the first line after an empty list is appended',
  );
  m.onLog(log(2, '<', 'SN 3'));
  m.onLog(log(3, '>', 'VERSION'));
  p = event_log_plan(m.events, 'all', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.map((e) => e.text)], [false, ['SN 3', 'VERSION']]);
  p = event_log_plan(m.events, 'all', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.length], [false, 0], 'nothing new, nothing to do');
  p = event_log_plan(m.events, 'client', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.map((e) => e.text)], [true, ['VERSION']]);
  m.onLog(log(4, '<', 'VERSION 1'));
  p = event_log_plan(m.events, 'client', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.length], [false, 0], 'a new line the filter hides appends nothing');
  for (let i = 0; i < 1900; i++) m.onLog(log(10 + i, '>', `LINE ${i}`));
  p = event_log_plan(m.events, 'client', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.length, p.rows.at(-1).text], [false, 1500, 'LINE 1899'], 'at most 1500 rows');
  for (let i = 1900; i < 2100; i++) m.onLog(log(10 + i, '>', `LINE ${i}`));
  assert.ok(m.events.length < 2000, 'the model trimmed its oldest lines');
  p = event_log_plan(m.events, 'client', '', drawn);
  assert.deepEqual(
    [p.rebuild, p.rows.length, p.rows.at(-1).text],
    [false, 200, 'LINE 2099'],
    'a trim before the last line drawn still appends',
  );
  for (let i = 0; i < 4000; i++) m.onLog(log(3000 + i, '>', `MORE ${i}`));
  p = event_log_plan(m.events, 'client', '', drawn);
  assert.equal(p.rebuild, true, 'the last line drawn was trimmed away: rebuild');
  m.events.length = 0;
  p = event_log_plan(m.events, 'client', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.length], [true, 0], 'Clear rebuilds an empty list');
  m.onLog(log(5, '>', 'X'));
  event_log_plan(m.events, 'client', '', drawn);
  m.reset();
  p = event_log_plan(m.events, 'client', '', drawn);
  assert.deepEqual([p.rebuild, p.rows.length], [true, 0], 'a new hello starts again');
});

test('timeline geometry: rows, levels, S/N and the time axis', () => {
  assert.equal(timeline_geometry(null, 0, 600), null);
  const link = {
    peer: 'N1CALL',
    dir: 'out',
    bw: 2300,
    t0: 100,
    t1: null,
    tx: [
      [101, 102],
      [103, -1],
    ],
    rx: [[104, 5]],
    levels: [
      [101, 4, 'tx'],
      [103, 6, 'tx'],
      [104, 5, 'rx'],
    ],
    snr: [
      [104, -10],
      [104.5, 30],
    ],
    maxLevel: 6,
  };
  const g = timeline_geometry(link, 105, 604, 220);
  assert.deepEqual([g.t0, g.t1], [100, 110], 'at least ten seconds shown');
  assert.deepEqual(
    g.txBars,
    [
      { x: 114, w: 50 },
      { x: 214, w: 100 },
    ],
    'an open span runs to now',
  );
  assert.deepEqual(g.rxMarks, [{ x: 264, w: 3 }]);
  assert.deepEqual(
    g.snrMarks.map((s) => [s.x, s.w, s.alpha]),
    [
      [264, 2, 0.45],
      [289, 2, 0.45],
    ],
  );
  assert.deepEqual(
    g.levelLabels.map((l) => l.text),
    ['L0', 'L4', 'L8', 'L12', 'L16'],
    'every 4 levels above a top of 13',
  );
  assert.equal(g.levelLabels[0].y, 202);
  assert.deepEqual(
    g.txSteps.map((p) => p[0]),
    [114, 214, 314],
    'the TX line continues to the end',
  );
  assert.deepEqual(
    g.rxSteps.map((p) => p[0]),
    [264, 314],
  );
  assert.deepEqual(
    g.snrDots.map((d) => d.y),
    [202, 60],
    'S/N from -10 dB at the bottom to the band top at 60 px',
  );
  assert.deepEqual(
    g.snrLabels.map((l) => l.text),
    ['-10', '0', '10', '20', '30'],
  );
  assert.deepEqual(
    g.timeLabels.map((l) => [l.text, l.x]),
    [
      ['0:00', 64],
      ['0:05', 314],
      ['0:10', 564],
    ],
  );
  const tiny = timeline_geometry({ ...link, tx: [[101, 101.001]] }, 105, 604, 220);
  assert.equal(tiny.txBars[0].w, 2, 'a span is at least 2 px wide');
  const fm = timeline_geometry({ ...link, bw: -1, t1: 400 }, 999, 604, 220);
  assert.deepEqual(
    fm.levelLabels.map((l) => l.text),
    ['L0', 'L3', 'L6', 'L9'],
    'every 3 levels for FM narrow',
  );
  assert.equal(fm.t1, 400, 'an ended link stops at its end');
  assert.equal(fm.snrLabels.at(-1).text, '50');
  assert.deepEqual(
    [10, 40, 41, 100, 240, 241, 4000, 4800, 4801, 99999].map(time_step),
    [5, 5, 10, 15, 30, 60, 600, 600, 1200, 12600],
  );
  const far = timeline_geometry({ ...link, t0: 0 }, 1.8e9, 604, 220);
  assert.deepEqual(
    [far.timeLabels[0].x, far.timeLabels.at(-1).x <= 564],
    [64, true],
    'a start decades back still gets an axis across the plot',
  );
});

test('command history steps back and forth; past the newest the field is empty', () => {
  const h = new CommandHistory();
  assert.deepEqual([h.step(-1), h.step(1)], [null, null], 'nothing sent yet: the field keeps what is typed');
  h.add('LISTEN ON');
  h.add('BW500');
  assert.deepEqual(
    [h.step(-1), h.step(-1), h.step(-1), h.step(1), h.step(1), h.step(1)],
    ['BW500', 'LISTEN ON', 'LISTEN ON', 'BW500', '', ''],
  );
  h.add('VERSION');
  assert.equal(h.step(-1), 'VERSION', 'a new line resets the cursor');
});

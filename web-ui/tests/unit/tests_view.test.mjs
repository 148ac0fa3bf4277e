import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  dur,
  jump_block,
  level_changes,
  level_snr_chart,
  limit_view,
  pct,
  rate,
  rate_label,
  rate_top,
  request_for,
  results_text,
  run_status,
  run_title,
  seconds_ticks,
  setup_view,
  suggestion_items,
  test_block,
  throughput_chart,
  throughput_series,
  valid_call,
  way_figures,
} from '../../assets/js/views/tests_compute.js';
import { SERVED_CONNECT, SPEED_RUN, test_state } from '../fixtures/test-records.mjs';

const PREFS = { testRole: 'caller', testKind: 'connect', testSecs: 60, testTarget: 'N1CALL' };
const IDLE = { state: 'idle', cmd_client: false };

function setup(over = {}) {
  return setup_view({
    test: 'test' in over ? over.test : test_state(),
    prefs: { ...PREFS, ...over.prefs },
    model: { connected: true, demo: false, status: 'status' in over ? over.status : IDLE },
    hasTests: over.hasTests ?? true,
  });
}

test('formats: durations, rates, percentages', () => {
  assert.deepEqual([dur(4.25), dur(75), dur(119.7), dur(undefined)], ['4.3 s', '1 min 15 s', '2 min 0 s', '—']);
  assert.deepEqual([rate(950), rate(1850), rate(12345)], ['950 bps', '1.85 kbps', '12.3 kbps']);
  assert.deepEqual([pct(7.54), pct(35.6)], ['7.5 %', '36 %']);
});

test('the call pattern', () => {
  const cases = [
    ['N1CALL', true],
    ['n1call-15', true],
    ['N1CALL-16', true],
    ['N1CALL-T', true],
    ['N1CALL-R', true],
    ['N1-1', false],
    ['N1CALL-123', false],
    ['TOOLONG12', false],
    ['', false],
  ];
  for (const [call, ok] of cases) assert.equal(valid_call(call), ok, call);
});

test('requests: the target upper-cased, max speed as speed plus jump, the listener', () => {
  assert.deepEqual(request_for({ ...PREFS, testTarget: ' n1call-15 ' }), {
    cmd: 'test_run',
    kind: 'connect',
    target: 'N1CALL-15',
    secs: 60,
  });
  assert.deepEqual(request_for({ ...PREFS, testKind: 'max', testSecs: 120 }), {
    cmd: 'test_run',
    kind: 'speed',
    target: 'N1CALL',
    secs: 120,
    jump: true,
  });
  assert.deepEqual(request_for({ ...PREFS, testKind: 'speed' }).jump, undefined);
  assert.deepEqual(request_for({ ...PREFS, testRole: 'listener' }), { cmd: 'test_listen', on: true });
});

test('the start stays disabled for the first reason that applies', () => {
  const cases = [
    [
      { test: test_state({ call: '' }), status: { state: 'linked', cmd_client: true } },
      'No call set: enter a call in Settings › Station (Calls at start), or set one from a client.',
    ],
    [
      { status: { state: 'linked', cmd_client: true } },
      'A client (PAT or the like) is connected to the command port: close it first; the test drives the modem itself.',
    ],
    [
      { status: null, test: test_state({ cmd_client: true }) },
      'A client (PAT or the like) is connected to the command port: close it first; the test drives the modem itself.',
    ],
    [{ status: { state: 'linked' } }, 'The modem has a call or a link in progress: wait until it is idle.'],
    [
      { status: null, test: test_state({ idle: false }) },
      'The modem has a call or a link in progress: wait until it is idle.',
    ],
    [{ prefs: { testTarget: 'N1-1' } }, "Enter the other station's call."],
    [{ prefs: { testTarget: 'N1-1', testRole: 'listener' } }, ''],
    [{}, ''],
  ];
  for (const [over, reason] of cases) {
    const v = setup(over);
    assert.equal(v.reason, reason, JSON.stringify(over));
    assert.equal(v.startDisabled, reason !== '');
  }
  assert.equal(setup({ test: test_state({ call: '' }) }).settingsLink, true);
});

test('without tests: the line by connection, and no start', () => {
  const demo = setup_view({
    test: null,
    prefs: PREFS,
    model: { connected: true, demo: true, status: { mode: 'hf', bw: 2300 } },
    hasTests: false,
  });
  assert.deepEqual(
    [demo.line, demo.startDisabled, demo.button, demo.modeChip],
    ['The demo session runs no tests.', true, 'Start', 'HF · 2300 Hz'],
  );
  assert.equal(setup({ hasTests: false }).line, 'This engine has no tests: update it.');
  assert.equal(
    setup_view({ test: null, prefs: PREFS, model: { connected: false, status: null }, hasTests: false }).line,
    'Not connected to an engine.',
  );
});

test('a running test shows its own role, kind and call, whatever the preferences', () => {
  const running = test_state({ role: 'caller', run: { ...SPEED_RUN, done: false, jump_asked: true, peer: 'N7RUN' } });
  const v = setup({ test: running, prefs: { testKind: 'connect', testTarget: 'N1CALL' } });
  assert.deepEqual(
    [v.role, v.kind, v.target, v.button, v.danger, v.startDisabled],
    ['caller', 'max', 'N7RUN', 'Stop', true, false],
  );
  const l = setup({ test: test_state({ role: 'listener', listening_as: 'N0CALL', armed_at: 1767000000 }) });
  assert.equal(l.button, 'Stop waiting');
  assert.match(l.line, /^Waiting for tests to N0CALL since \d\d:\d\d:\d\d$/);
  assert.equal(setup({ test: test_state({ mode: 'fm', bw: 'wide' }) }).modeChip, 'FM · wide');
});

test('run card titles and verdicts', () => {
  const cases = [
    [SPEED_RUN, 'Speed test to N1CALL', 'PASSED'],
    [{ ...SPEED_RUN, jump: true }, 'Max speed test to N1CALL', 'PASSED'],
    [SERVED_CONNECT, 'Connection test from N2CALL', 'STOPPED'],
    [{ ...SERVED_CONNECT, reason: 'no answer' }, 'Connection test from N2CALL', 'FAILED'],
    [{ ...SPEED_RUN, done: false, phase: 'sending' }, 'Speed test to N1CALL', 'sending'],
  ];
  for (const [rec, title, status] of cases) assert.deepEqual([run_title(rec), run_status(rec).text], [title, status]);
});

test('test block figures and way figures', () => {
  const b = test_block(SPEED_RUN, SPEED_RUN.t_end);
  assert.deepEqual(b.banners, [{ text: 'Passed: both ways measured', kind: 'ok' }]);
  assert.deepEqual(
    b.figures.map((f) => [f.name, f.value, f.sub]),
    [
      ['Mode', 'HF · 2300', "the link's bandwidth"],
      ['Connected in', '4.5 s', '1 attempt'],
      ['S/N here', '12.4 dB', 'average; 8.1 to 15.9 dB'],
      ['Duration', '1 min 6 s', 'on the link'],
    ],
  );
  const w = Object.fromEntries(way_figures(SPEED_RUN.ways[0]).map((f) => [f.name, `${f.value} | ${f.sub}`]));
  assert.equal(w.Average, '1.85 kbps | 6900 B in 30.0 s');
  assert.equal(w['S/N median'], '12.1 dB | 9.0-14.5 dB there');
  assert.equal(w['S/N supports'], 'L7 | 2.90 kbps; L8 needs 13.0 dB');
  assert.equal(w['Not fully acknowledged'], '7.5 % | 3 of 40 transmissions');
  assert.equal(w['First byte'], '2.3 s | to the first acknowledgement');
  assert.equal(w['Time at L7+'], '0.0 % | of the sending time');
  assert.equal(w['Frequency offset'], '-12 Hz | ±3 Hz over 9 bursts there');
  assert.deepEqual(
    way_figures(SPEED_RUN.ways[0], 5200)
      .map((f) => f.name)
      .slice(5, 8),
    ["Of the S/N's rate", 'Time at L7+', "Of the mode's top rate"],
  );
  const noTop = { ...SPEED_RUN.ways[0], mode_top_level: null };
  assert.equal(way_figures(noTop, 5200).find((f) => f.name === "Of the mode's top rate").sub, 'of 5.20 kbps');
  const s = suggestion_items(SPEED_RUN);
  assert.deepEqual(s.station, [
    { chip: 'Other station', text: "Lower the other station's drive.", evidence: 'Measured: clipping 2.1 %' },
  ]);
  assert.equal(
    suggestion_items({ ...SPEED_RUN, suggestions: [], meas: false }).none,
    'Nothing measured points at the radios or audio (the other station sent no measurements: it runs an older Corvane).',
  );
});

test('throughput: each sample against the newest one at least 10 s older, none without time between them', () => {
  const cases = [
    [
      'the step back to the newest sample 10 s older, else the first',
      [
        { t: 0, a: 0 },
        { t: 5, a: 1000 },
        { t: 10, a: 1000 },
        { t: 16, a: 2100 },
        { t: 30, a: 2100 },
      ],
      'a',
      [
        [5, 1600],
        [10, 800],
        [16, 800],
        [30, 0],
      ],
    ],
    [
      'a sample exactly 10 s older is taken',
      [
        { t: 0, b: 0 },
        { t: 10, b: 500 },
        { t: 20, b: 1500 },
      ],
      'b',
      [
        [10, 400],
        [20, 800],
      ],
    ],
    [
      'a zero or negative time difference gives no point',
      [
        { t: 10, a: 0 },
        { t: 10, a: 100 },
        { t: 4, a: 300 },
        { t: 14, a: 800 },
      ],
      'a',
      [[14, 400]],
    ],
    ['one sample: nothing to measure', [{ t: 0, a: 100 }], 'a', []],
  ];
  for (const [what, samples, key, want] of cases) assert.deepEqual(throughput_series(samples, key), want, what);
});

test('throughput scale: the first of 1, 2, 2.5, 5, 10 times the power of ten not below the highest rate', () => {
  const cases = [
    [1000, 1000],
    [1000.5, 2000],
    [2000, 2000],
    [2000.5, 2500],
    [2500, 2500],
    [2501, 5000],
    [5000, 5000],
    [5001, 10000],
    [9999, 10000],
    [10000, 10000],
    [999, 1000],
    [12, 20],
    [0.8, 1],
    [1e6, 1e6],
    [0, 1000],
  ];
  for (const [max, top] of cases) assert.equal(rate_top(max), top, String(max));
  const labels = [
    [0, '0'],
    [62.5, '62.5'],
    [625, '625'],
    [999, '999'],
    [1000, '1.0k'],
    [1250, '1.3k'],
    [1875, '1.9k'],
    [25000, '25.0k'],
  ];
  for (const [v, text] of labels) assert.equal(rate_label(v), text, String(v));
});

test('time ticks: the first spacing that gives at most six', () => {
  const steps = [10, 15, 30, 60, 120];
  const cases = [
    [30, 10],
    [60, 10],
    [69.9, 10],
    [70, 15],
    [90, 15],
    [105, 30],
    [419, 60],
    [420, 120],
    [1000, 120],
  ];
  for (const [span, step] of cases) {
    const ticks = seconds_ticks(100, 100 + span, steps);
    assert.equal(ticks[0].t - 100, step, `span ${span}`);
    assert.equal(ticks[0].label, `${step} s`);
  }
  assert.deepEqual(
    seconds_ticks(100, 170, steps).map((t) => [t.t, t.label]),
    [
      [115, '15 s'],
      [130, '30 s'],
      [145, '45 s'],
      [160, '60 s'],
    ],
  );
});

test('the throughput chart of a speed test: its span, scale, grid, ticks and ways', () => {
  const c = throughput_chart(SPEED_RUN);
  // from the connection to the start + 60 s + 10 s
  assert.deepEqual([c.t0, c.t1, c.lo, c.hi], [1767000004.5, 1767000070, 0, 2000]);
  assert.deepEqual(
    c.grid.map((g) => [g.v, g.label]),
    [
      [0, '0'],
      [500, '500'],
      [1000, '1.0k'],
      [1500, '1.5k'],
      [2000, '2.0k'],
    ],
  );
  assert.deepEqual(
    c.ticks.map((t) => t.label),
    ['10 s', '20 s', '30 s', '40 s', '50 s', '60 s'],
  );
  assert.equal(c.ticks[0].t, 1767000014.5, 'ticks count from the chart start');
  assert.deepEqual(
    c.series.map((x) => [x.label, x.colour]),
    [
      ['N0CALL → N1CALL', 'accent'],
      ['N1CALL → N0CALL', 'rx'],
    ],
  );
  assert.deepEqual(c.series[0].points, [
    [1767000015, 1600],
    [1767000025, 2000],
    [1767000045, 0],
  ]);
  assert.deepEqual(c.series[1].points, [
    [1767000015, 0],
    [1767000025, 0],
    [1767000045, 1200],
  ]);

  const spans = [
    ['no connection: from the first sample', { t_connect: null }, [1767000005, 1767000070]],
    [
      'a short test still spans 30 s from its start',
      { secs: 10, samples: SPEED_RUN.samples.slice(0, 3) },
      [1767000004.5, 1767000030],
    ],
    [
      'a sample past the planned end widens it',
      { secs: 20, samples: [...SPEED_RUN.samples, { t: 1767000090, a: 4500, b: 3000 }] },
      [1767000004.5, 1767000090],
    ],
  ];
  for (const [what, over, want] of spans) {
    const x = throughput_chart({ ...SPEED_RUN, ...over });
    assert.deepEqual([x.t0, x.t1], want, what);
  }
  const fast = throughput_chart({
    ...SPEED_RUN,
    samples: [
      { t: 1767000005, a: 0, b: 0 },
      { t: 1767000015, a: 3125, b: 0 },
    ],
  });
  assert.deepEqual([fast.hi, fast.grid.map((g) => g.label)], [2500, ['0', '625', '1.3k', '1.9k', '2.5k']]);
  assert.equal(throughput_chart({ ...SPEED_RUN, ways: [] }), null);
  assert.equal(throughput_chart({ ...SPEED_RUN, t_connect: null, samples: [] }), null);
});

test('what limited a way, with its icon; none for "unknown"', () => {
  const cases = [
    ['top', 'check', 'ok'],
    ['snr', 'signal', 'accent'],
    ['failures', 'warn', 'warn'],
    ['losses', 'warn', 'warn'],
    ['climbing', 'clock', 'accent'],
    ['data', 'bytes', 'accent'],
    ['choice', 'gauge', 'accent'],
  ];
  for (const [code, name, tone] of cases) {
    assert.deepEqual(limit_view({ limit: { code, text: 'why' } }), { text: 'Limited by: why', icon: name, tone }, code);
  }
  assert.equal(limit_view({ limit: { code: 'unknown', text: 'nothing known' } }), null);
  assert.equal(limit_view({}), null);
  assert.deepEqual(limit_view({ limit: { code: 'newer', text: 'a newer reason' } }), {
    text: 'Limited by: a newer reason',
    icon: null,
    tone: '',
  });
});

test('copy results: the plain-text report', () => {
  const text = results_text(SPEED_RUN);
  const lines = text.split('\n');
  assert.match(lines[0], /^Corvane speed test · HF · 2300 · \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.deepEqual(lines.slice(1, 4), [
    'N0CALL called N1CALL: PASSED (both ways measured)',
    'Connected in 4.5 s (1 attempt)',
    'S/N 12.4 dB (8.1 to 15.9 dB)',
  ]);
  assert.equal(
    lines[4],
    'N0CALL → N1CALL: 1.85 kbps average, 2.40 kbps peak; 6900 B in 30.0 s; first byte 2.3 s; not fully acknowledged 7.5 % (3 of 40); levels L5 12.0 s, L6 18.0 s',
  );
  assert.ok(lines.includes('  Limited by: frames failed at L7'));
  for (const want of [
    '  Top for the mode: L17 (5.20 kbps)',
    '  S/N at N1CALL: median 12.1 dB (min 9.0, max 14.5, 38 frames); supports up to L7 (2.90 kbps); reached L6, L6 at the end',
    "  Time-weighted level L5.6; 0.0 % of the time at L7 or above; 64 % of the rate the S/N supports; 36 % of the mode's top rate",
    '  Measured at N1CALL: signal -18.3 dBFS, peaks 9.5 dB over RMS, clipping 0.13 %, constellation error 21.5 dB, 2 of 38 frames failed, 1 dropout, frequency offset -12.4 Hz (spread ±3.0 Hz, 9 bursts)',
    '  Level changes: +7.5 s L5→L6 (S/N 12 dB)',
  ])
    assert.ok(lines.includes(want), `line "${want}" in\n${text}`);
  assert.ok(lines.includes('Suggestions:'));
  assert.ok(lines.includes("  [other] Lower the other station's drive (measured: clipping 2.1 %)"));
  assert.equal(lines.at(-2), `  ${lines.at(-2).trim().slice(0, 8)}  +70.0 s  disconnected`);
  assert.ok(text.endsWith('\n'));
  assert.equal(
    results_text(SERVED_CONNECT).split('\n')[1],
    'N2CALL called N0CALL: STOPPED (stopped early by the caller)',
  );
});

test('the max-speed block and the level changes of a way', () => {
  const w = {
    ...SPEED_RUN.ways[0],
    chart: { t0: 100 },
    changes: [
      { t: 104.25, from: 5, to: 8, why: 'S/N 14 dB' },
      { t: 110, from: 8, to: 7, why: 'two failures' },
    ],
    jump: {
      predicted: 8,
      snr: 14.2,
      confirmed: false,
      best: 7,
      done: true,
      found_secs: 12.5,
      end: 'silent',
      hold_bps: 2100,
      tried: [
        { level: 6, good: 0, frames: 0 },
        { level: 7, good: 4, frames: 5 },
        { level: 8, good: 1, frames: 4 },
      ],
      note: 'held from L7',
    },
  };
  const j = jump_block(w);
  assert.deepEqual(
    j.figures.map((f) => [f.value, f.sub]),
    [
      ['L8', 'no result from the receiver'],
      ['L7', 'found in 12.5 s (no data frames heard for a while)'],
      ['2.10 kbps', 'average from there to the end'],
    ],
  );
  assert.deepEqual(
    j.tried.map((t) => [t.text, t.kind]),
    [
      ['L6 0/0', 'dim'],
      ['L7 4/5', 'ok'],
      ['L8 1/4', 'bad'],
    ],
  );
  assert.deepEqual([j.heard, j.unconfirmed, j.note], ['answered', true, 'Held from L7.']);
  assert.equal(
    jump_block({ ...w, jump: { ...w.jump, confirmed: true, done: false } }).figures[1].sub,
    'found in 12.5 s (still searching)',
  );
  assert.equal(jump_block({ ...w, jump: { ...w.jump, confirmed: true } }).figures[0].sub, 'from S/N 14.2 dB');
  assert.deepEqual(
    level_changes(w).map((c) => [c.at, c.text, c.up]),
    [
      ['+4.3 s', 'L5 → L8', true],
      ['+10.0 s', 'L8 → L7', false],
    ],
  );
});

test('the level and S/N chart: levels at the S/N they need, the range rounded out to 5 dB', () => {
  const w = SPEED_RUN.ways[0];
  const c = level_snr_chart({ ...w, mode_top_level: 8 }, SPEED_RUN.level_need_db, 17);
  assert.deepEqual(c.steps, [
    [1767000005, 7, 5],
    [1767000012.5, 10, 6],
  ]);
  assert.equal(c.snrLine, 13, 'the S/N level L7 needs 13 dB');
  // values 7..16 (L8 needs 16) widened by 2 dB: 5..18, rounded out to 5..20
  assert.deepEqual([c.lo, c.hi, c.grid], [5, 20, [5, 10, 15, 20]]);
  assert.deepEqual(
    c.ticks.map((t) => t.label),
    ['5 s', '10 s', '15 s', '20 s', '25 s', '30 s'],
  );
  assert.deepEqual(c.labels.slice(0, 2), [
    { level: 8, db: 16 },
    { level: 7, db: 13 },
  ]);
  assert.equal(level_snr_chart({ ...w, chart: null }, SPEED_RUN.level_need_db), null);
  const wide = level_snr_chart(
    { ...w, chart: { ...w.chart, t1: w.chart.t0 + 100, sn: [[w.chart.t0 + 1, 45]] } },
    SPEED_RUN.level_need_db,
    8,
  );
  assert.equal(wide.grid[1] - wide.grid[0], 10, 'grid every 10 dB past a 30 dB range');
  assert.deepEqual(
    wide.ticks.map((t) => t.label),
    ['15 s', '30 s', '45 s', '60 s', '75 s', '90 s'],
    'six ticks at 15 s fit 100 s',
  );
});

test('level chart: every label inside the canvas, none over another', async () => {
  const { level_chart_layout } = await import('../../assets/js/views/tests_charts.js');
  const boxes = (lay, w) => [
    ...lay.grid.map((g) => ['grid', g.text, g.x, g.y - 5, g.x + g.text.length * 6, g.y + 5]),
    ...lay.levels.map((l) => ['level', l.text, l.x, l.y - 5, l.x + l.text.length * 6, l.y + 5]),
    ...lay.ticks.map((t) => ['tick', t.text, t.x, t.y, Math.min(w, t.x + t.text.length * 6), t.y + 10]),
  ];
  const w0 = SPEED_RUN.ways[0];
  for (const [c, w, h] of [
    [level_snr_chart(w0, SPEED_RUN.level_need_db, null), 1100, 120],
    [level_snr_chart(w0, SPEED_RUN.level_need_db, null), 320, 120],
    [level_snr_chart({ ...w0, mode_top_level: 8 }, SPEED_RUN.level_need_db, 17), 600, 120],
  ]) {
    const b = boxes(level_chart_layout(c, w, h), w);
    for (const [kind, text, x0, y0, x1, y1] of b)
      assert.ok(x0 >= 0 && y0 >= 0 && x1 <= w && y1 <= h, `${w}: ${kind} "${text}" inside (${x0},${y0})–(${x1},${y1})`);
    for (let i = 0; i < b.length; i++)
      for (let j = i + 1; j < b.length; j++) {
        const [p, q] = [b[i], b[j]];
        const meet = p[2] < q[4] && q[2] < p[4] && p[3] < q[5] && q[3] < p[5];
        assert.ok(!meet, `${w}: "${p[1]}" and "${q[1]}" apart`);
      }
  }
});

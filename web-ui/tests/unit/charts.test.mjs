import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chart_geometry, time_tick_step, time_ticks, with_alpha } from '../../assets/js/chart.js';
import {
  axis_labels,
  bandwidth_chip,
  bin_x,
  db_grid,
  floor_chip,
  hover_lines,
  mark_label,
} from '../../assets/js/scope.js';
import { SpectrumHistory, set_display_top } from '../../assets/js/waterfall.js';

test('dB grid: 10 dB lines, doubled while closer than 22 px, 3 dB inside the range', () => {
  assert.deepEqual(db_grid(-106, -56, 200), { step: 10, lines: [-100, -90, -80, -70, -60] });
  assert.deepEqual(db_grid(-106, -56, 80), { step: 20, lines: [-100, -80, -60] });
  assert.equal(db_grid(-120, 0, 20).step, 80, 'doubling stops at 80 dB');
  assert.deepEqual(db_grid(-100, -50, 200).lines, [-90, -80, -70, -60], 'no line within 3 dB of the edges');
});

test('frequency axis labels every 500 Hz up to 4 kHz, every 1000 Hz above', () => {
  assert.deepEqual(
    axis_labels(4000).map((l) => l.text),
    ['0', '0.5', '1k', '1.5', '2k', '2.5', '3k', '3.5', '4k'],
  );
  assert.deepEqual(
    axis_labels(6000).map((l) => l.text),
    ['0', '1k', '2k', '3k', '4k', '5k', '6k'],
  );
  assert.equal(bin_x(0, 23.4375, 4000, 800), ((0.5 * 23.4375) / 4000) * 800);
});

test('scope chips', () => {
  assert.equal(bandwidth_chip({ bw: 2300 }), '2300 Hz · 350–2650 Hz');
  assert.equal(bandwidth_chip({ bw: -1 }), 'FM narrow · 445–3164 Hz');
  assert.equal(bandwidth_chip({ bw: 0 }), '—');
  assert.equal(bandwidth_chip({ bw: 500, label: 'Observer · 500 Hz' }), 'Observer · 500 Hz');
  assert.equal(floor_chip(-61.4), 'floor -61 dBFS');
  assert.equal(floor_chip(null), 'no input');
  assert.equal(floor_chip(-150), 'no input');
});

test('a marked peak reads its frequency and level in whole numbers, the level bare', () => {
  const rows = [
    [{ hz: 1512.3, db: -30.4 }, '1512 Hz · -30'],
    [{ hz: 949.6, db: -40.5 }, '950 Hz · -40'],
    [{ hz: 2355, db: -0.2 }, '2355 Hz · 0'],
  ];
  for (const [p, want] of rows) assert.equal(mark_label(p), want, JSON.stringify(p));
});

test('hover lines on the spectrum and the waterfall', () => {
  set_display_top(4000);
  let now = 0;
  const h = new SpectrumHistory(() => now);
  h.push(new Array(170).fill(-80), 23.4375);
  now = 2500;
  const lines = hover_lines(h, 2300, 0.25, 'spectrum');
  assert.deepEqual(lines, ['1000 Hz · −500 Hz from centre', 'now -80.0 dBFS · avg -80.0 dBFS', 'peak hold -80.0 dBFS']);
  assert.deepEqual(hover_lines(h, 0, 0.5, 'waterfall', 0, 100), ['2000 Hz', '-80.0 dBFS · 2.5 s ago']);
  assert.deepEqual(hover_lines(h, 0, 0.5, 'waterfall', 0.5, 100), ['2000 Hz', '—']);
  assert.equal(hover_lines(h, 0, 1.01, 'spectrum'), null);
});

test('hover on a held waterfall reads the row the picture shows, not the newest', () => {
  set_display_top(4000);
  let now = 0;
  const h = new SpectrumHistory(() => now);
  for (const [at, v] of [
    [0, -90],
    [1000, -80],
    [2000, -70],
    [3000, -60],
  ]) {
    now = at;
    h.push(new Array(170).fill(v), 23.4375);
  }
  now = 3500;
  // held after the second frame: two frames came since, the top row shows -80
  const rows = [
    [0, 0, '-60.0 dBFS · 0.5 s ago'],
    [0, 2, '-80.0 dBFS · 2.5 s ago'],
    [0.02, 2, '-90.0 dBFS · 3.5 s ago'], // the second row of 100 px, 2 px a row
    [0.04, 2, '—'], // older than the history holds
  ];
  for (const [fy, behind, want] of rows)
    assert.equal(hover_lines(h, 0, 0.5, 'waterfall', fy, 100, behind)[1], want, `${fy} ${behind}`);
});

test('time ticks: the first spacing giving at most six ticks', () => {
  assert.equal(time_tick_step(0, 50), 10);
  assert.equal(time_tick_step(0, 120), 30);
  assert.equal(time_tick_step(0, 600), 120);
  assert.equal(time_tick_step(0, 3000), 600);
  assert.equal(time_tick_step(0, 3600), 1200, 'seven ticks at 600 s are too many');
  assert.equal(time_tick_step(0, 86400), 3600);
  const t0 = Date.UTC(2026, 0, 1, 12, 0, 5) / 1000;
  assert.deepEqual(
    time_ticks(t0, t0 + 30).map((x) => x.label),
    ['12:00:10', '12:00:20', '12:00:30'],
  );
  assert.deepEqual(
    time_ticks(t0, t0 + 600).map((x) => x.label),
    ['12:02', '12:04', '12:06', '12:08', '12:10'],
  );
});

test('chart geometry leaves out old points, clamps values and keeps the margins', () => {
  const o = { lo: 0, hi: 30, t0: 100, t1: 200, grid: [0, 10, 20, 30], axisTime: true };
  const g = chart_geometry(
    [
      [90, 5],
      [96, 40],
      [150, -5],
      [200, 15],
      [201, NaN],
    ],
    o,
    234,
    118,
  );
  assert.equal(g.left, 34);
  assert.equal(g.plotH, 100);
  assert.deepEqual(g.pts, [
    [34 - 0.04 * 200, 0],
    [134, 100],
    [234, 50],
  ]);
});

test('with_alpha', () => {
  assert.equal(with_alpha('#4fb8ff', 0.32), 'rgba(79,184,255,0.32)');
  assert.equal(with_alpha('#fff', 0), 'rgba(255,255,255,0)');
  assert.equal(with_alpha('red', 0.5), 'red');
});

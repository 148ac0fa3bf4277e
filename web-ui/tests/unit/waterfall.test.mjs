import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PALETTE,
  ROWS,
  SpectrumHistory,
  display_range,
  estimate_noise_floor,
  find_spectrum_peaks,
  set_display_top,
} from '../../assets/js/waterfall.js';

const flat = (n, v) => new Array(n).fill(v);

test('a frame longer than the top uses only the bins below it', () => {
  set_display_top(4000);
  const h = new SpectrumHistory();
  h.push(flat(256, -100), 23.4375);
  assert.equal(h.bins, 171);
  assert.equal(h.image.length, 171 * ROWS * 4);
});

test('a flat frame at -100 dBFS sets the floor and the range outright', () => {
  set_display_top(4000);
  const h = new SpectrumHistory();
  h.push(flat(170, -100), 0);
  assert.equal(h.hzPerBin, 23.4375, 'a hz_per_bin of 0 reads as the default');
  assert.equal(h.floor, -100);
  assert.deepEqual([h.lo, h.hi], [-106, -56]);
  assert.equal(h.filled, 1);
});

test('a change of bin count restarts the history and the next frame sets the range outright', () => {
  set_display_top(4000);
  const h = new SpectrumHistory();
  for (let i = 0; i < 5; i++) h.push(flat(170, -100), 23.4375);
  assert.equal(h.filled, 5);
  set_display_top(6000);
  h.push(flat(256, -80), 23.4375);
  assert.equal(h.bins, 256);
  assert.equal(h.filled, 1);
  assert.equal(h.floor, -80);
  assert.deepEqual([h.lo, h.hi], [-86, -36]);
  assert.equal(set_display_top(0), 6000, 'a top that is not positive keeps the previous one');
  set_display_top(4000);
});

test('smoothing, average, peak decay and the slow floor after the first frame', () => {
  set_display_top(4000);
  const h = new SpectrumHistory();
  h.push(flat(10, -100), 400);
  h.push(flat(10, -80), 400);
  assert.ok(Math.abs(h.smooth[0] - -91) < 1e-4);
  assert.ok(Math.abs(h.avg[0] - -99.6) < 1e-4);
  assert.equal(h.peak[0], -80);
  h.push(flat(10, -100), 400);
  assert.ok(Math.abs(h.peak[0] - -80.6) < 1e-4);
  assert.ok(Math.abs(h.floor - (-100 + 0.02 * 20 - 0.02 * (0.02 * 20))) < 1e-3);
  h.resetPeak();
  assert.deepEqual(Array.from(h.peak), Array.from(h.smooth));
});

test('the range widens fast upwards and never exceeds 0 dBFS', () => {
  set_display_top(4000);
  const h = new SpectrumHistory();
  h.push(flat(10, -100), 400);
  const loud = flat(10, -100);
  loud[5] = -2;
  h.push(loud, 400);
  assert.ok(h.hi > -56 && h.hi <= 0);
  assert.ok(h.hi - h.lo >= 50);
  for (let i = 0; i < 200; i++) h.push(loud, 400);
  assert.ok(h.hi <= 0);
});

test('waterfall rows use the palette and rowAt reads raw values and ages', () => {
  set_display_top(4000);
  let now = 1000;
  const h = new SpectrumHistory(() => now);
  h.push([-106, -106, -106, -200], 1000);
  const q = (h.head * 4 + 3) * 4;
  assert.deepEqual(
    Array.from(h.image.slice(q, q + 4)),
    [PALETTE[0], PALETTE[1], PALETTE[2], 255],
    'below the range: the first colour',
  );
  now = 1500;
  h.push([-56, -56, -56, -56], 1000);
  const o = h.head * 4 * 4;
  assert.ok(h.image[o] > 200, 'loud bins are bright');
  now = 2000;
  assert.deepEqual(h.rowAt(0, 1), { db: -56, age: 0.5 });
  assert.deepEqual(h.rowAt(1, 1), { db: -106, age: 1 });
  assert.equal(h.rowAt(2, 1), null);
  assert.equal(h.rowAt(0, 4), null);
  assert.equal(h.binOf(3999), 3);
  assert.equal(h.binOf(4000), -1);
  assert.equal(h.binOf(-1), -1);
});

test('the ring wraps after 420 rows', () => {
  set_display_top(4000);
  const h = new SpectrumHistory();
  for (let i = 0; i < ROWS + 5; i++) h.push([-100 + (i % 50), -100], 2000);
  assert.equal(h.filled, ROWS);
  assert.equal(h.head, 4);
  assert.equal(h.rowAt(0, 0).db, -100 + ((ROWS + 4) % 50));
});

test('palette stops', () => {
  assert.deepEqual(Array.from(PALETTE.slice(0, 3)), [4, 8, 22]);
  assert.deepEqual(Array.from(PALETTE.slice(255 * 3)), [255, 250, 230]);
});

test('estimate_noise_floor and display_range', () => {
  assert.equal(estimate_noise_floor([-70], 1), -70, 'one value is its own floor');
  assert.equal(estimate_noise_floor([], 0), -200);
  const v = [...flat(80, -90), ...flat(20, -30)];
  assert.equal(estimate_noise_floor(v, 100), -90);
  assert.equal(
    estimate_noise_floor([-200, -200, -90, -90, -90, -90, -90, -90, -90, -90], 10),
    -90,
    'deep holes do not pull the floor',
  );
  assert.deepEqual(display_range(-100, -90), { lo: -106, hi: -56 });
  assert.deepEqual(display_range(-70, -10), { lo: -76, hi: -4 });
  assert.deepEqual(display_range(-20, 0), { lo: -50, hi: 0 });
});

test('peaks: parabolic refinement, the 120 Hz separation and the count', () => {
  set_display_top(4000);
  const h = new SpectrumHistory();
  const frame = flat(170, -100);
  frame[40] = -40; // 40.5 bins → 949 Hz
  frame[44] = -50; // about 94 Hz away: skipped
  frame[100] = -60;
  frame[101] = -60; // flat top: left neighbour equal counts, right must be lower
  frame[150] = -95; // under 10 dB above the floor
  h.push(frame, 23.4375);
  const peaks = find_spectrum_peaks(h, 5);
  assert.equal(peaks.length, 2);
  assert.ok(Math.abs(peaks[0].hz - 40.5 * 23.4375) < 1e-6);
  assert.equal(peaks[0].db, -40);
  assert.ok(Math.abs(peaks[0].over - 60) < 1e-6);
  assert.ok(Math.abs(peaks[1].hz - (101 + 0.5 - 0.5) * 23.4375) < 1e-6, 'the refinement is clamped to half a bin');
  assert.equal(find_spectrum_peaks(h, 1).length, 1);
});

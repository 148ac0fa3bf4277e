import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StatusModel } from '../../assets/js/model.js';
import { SpectrumHistory, set_display_top } from '../../assets/js/waterfall.js';
import {
  analysis,
  bandwidth_view,
  diff_text,
  drive_line,
  drive_view,
  level_chart,
  level_samples,
  occupied,
  power_mean,
  ripple,
  tools_view,
  tune_secs,
  tune_view,
} from '../../assets/js/views/audio_compute.js';

const HPB = 23.4375;
const status = (over = {}) => ({
  type: 'status',
  t: 100,
  state: 'idle',
  listen: true,
  mycalls: ['N0CALL'],
  mode: 'hf',
  bw: 2300,
  ptt: false,
  busy: false,
  tuning: false,
  level_db: -40,
  floor_db: -61,
  drive: -5,
  audio_ok: true,
  ...over,
});

// A model fed with a recorded sequence: hello, then statuses.
function model_of(statuses) {
  const m = new StatusModel(() => 0);
  m.onHello({ type: 'hello', version: 'VERSION Corvane demo', demo: true, features: [] });
  for (const s of statuses) m.onStatus(status(s));
  return m;
}

// A history holding exactly `db` (its first frame sets every trace and the floor).
function history_of(fn, bins = 171) {
  const h = new SpectrumHistory(() => 0);
  h.push(
    Array.from({ length: bins }, (_, i) => fn(i, (i + 0.5) * HPB)),
    HPB,
  );
  return h;
}

const cells = (a) => Object.fromEntries(a.sections.flatMap((s) => s.cells.map((c) => [c.name, c.value])));

test('power means, differences and the one-pass ripple', () => {
  assert.ok(Math.abs(power_mean([-10, -10, -10]) + 10) < 1e-9);
  assert.ok(Math.abs(power_mean([0, -Infinity]) - 10 * Math.log10(0.5)) < 1e-9, 'a zero-power value halves the mean');
  assert.equal(power_mean([]), -200);
  assert.equal(power_mean([-Infinity]), -200);
  assert.equal(diff_text(-40, -61), '+21.0 dB');
  assert.equal(diff_text(-61, -40), '-21.0 dB');
  assert.equal(diff_text(-40.04, -40), '+0.0 dB', 'no negative zero');
  assert.equal(diff_text(-200, -40), '—');
  assert.equal(diff_text(-40, null), '—');
  const vals = [1e6 + 4, 1e6 + 7, 1e6 + 13, 1e6 + 16];
  assert.ok(Math.abs(ripple(vals) - Math.sqrt(30)) < 1e-6, 'Welford keeps its precision on large offsets');
  assert.equal(ripple([3]), null);
});

test('level samples: unkeyed statuses above -150 dBFS, once per status time, the newest 240', () => {
  const seq = [];
  for (let i = 0; i < 300; i++) seq.push({ t: 100 + i * 0.25, level_db: -40 - (i % 7) });
  seq.push({ t: 175, level_db: -30, ptt: true }); // keyed: no sample
  seq.push({ t: 175.25, level_db: -200 }); // no input
  seq.push({ t: 175.25, level_db: -200 });
  seq.push({ t: 175.5, level_db: -20 });
  seq.push({ t: 175.5, level_db: -20 }); // the same status time again
  const samples = level_samples(model_of(seq));
  assert.equal(samples.length, 240);
  assert.equal(samples.at(-1), -20);
  assert.equal(samples.at(-2), -40 - (299 % 7));
  assert.ok(!samples.includes(-30) && !samples.includes(-200));
});

test('level samples: a status repeating the time of the one before is no new sample', () => {
  const rows = [
    // [statuses as [t, level_db], the samples]
    [
      [
        [10, -40],
        [10, -30],
        [10.25, -35],
      ],
      [-40, -35],
    ],
    [
      [
        [10, -200],
        [10, -30],
        [10.25, -35],
      ],
      [-35],
    ],
    [
      [
        [10, -40],
        [10.25, -40],
        [10.5, -40],
      ],
      [-40, -40, -40],
    ],
    [
      [
        [10, -40],
        [10.25, -150],
        [10.5, -149.9],
      ],
      [-40, -149.9],
    ],
  ];
  for (const [seq, want] of rows) {
    assert.deepEqual(level_samples(model_of(seq.map(([t, level_db]) => ({ t, level_db })))), want, JSON.stringify(seq));
  }
});

test('level cells from a recorded sequence, keyed and without a peak', () => {
  const seq = [];
  for (let i = 0; i < 60; i++) seq.push({ t: 100 + i * 0.25, level_db: i < 20 ? -50 : -30, peak_db: -12 });
  const m = model_of(seq);
  const h = history_of(() => -100);
  let c = cells(analysis(m.status, h, level_samples(m), null));
  assert.equal(c['Now (RMS)'], '-30.0 dBFS');
  assert.equal(c['Average, 10 s'], '-30.0 dBFS', 'the last 40 samples are all -30');
  assert.equal(c['Average, 1 min'], `${(10 * Math.log10((20 * 1e-5 + 40 * 1e-3) / 60)).toFixed(1)} dBFS`);
  assert.equal(c['Lowest / highest, 1 min'], '-50.0 / -30.0 dBFS');
  assert.equal(c['Peak · crest factor'], '-12.0 dBFS · 18.0 dB');
  assert.equal(c['Noise floor'], '-61.0 dBFS');

  c = cells(analysis(status({ level_db: -33 }), h, [], null));
  assert.equal(c['Peak · crest factor'], '-23.0 dBFS · 10.0 dB', 'without peak_db the peak is the level + 10');
  assert.equal(c['Average, 10 s'], '—');
  assert.equal(c['Lowest / highest, 1 min'], '—');

  c = cells(analysis(status({ ptt: true, peak_db: -3 }), h, [], null));
  assert.equal(c['Now (RMS)'], 'transmitting');
  assert.equal(c['Peak · crest factor'], '—');
  c = cells(analysis(status({ floor_db: -150, level_db: -180 }), h, [], null));
  assert.equal(c['Noise floor'], '—');
  assert.equal(c['Now (RMS)'], '—');
});

test('noise and passband: levels, the floor and the occupied span', () => {
  const flat = history_of(() => -100);
  let c = cells(analysis(status(), flat, [], null));
  assert.equal(c['Passband level'], '-100.0 dBFS (350-2650 Hz)');
  assert.equal(c['Passband over the floor'], '+0.0 dB');
  assert.equal(c.Occupied, 'nothing over the floor');
  c = cells(analysis(status({ bw: 1000 }), flat, [], null));
  assert.equal(c['Passband level'], '-100.0 dBFS', 'a band without a passband: 300-2700 Hz, no range named');

  const signal = history_of((i, hz) => (hz >= 1250 && hz <= 1750 ? -40 : -100));
  assert.equal(signal.floor, -100);
  assert.deepEqual(occupied(signal), { lo: 1242, hi: 1758, width: 516 });
  c = cells(analysis(status({ bw: 500 }), signal, [], null));
  assert.equal(c.Occupied, '1242-1758 Hz (516 Hz)');
  assert.equal(c['Passband level'], '-40.0 dBFS (1250-1750 Hz)');
  assert.equal(c['Passband over the floor'], '+60.0 dB');
  assert.equal(c['Above the passband'], '-60.0 dB');

  const none = new SpectrumHistory(() => 0);
  c = cells(analysis(status(), none, [], null));
  assert.equal(c['Passband level'], '—');
  assert.equal(c.Occupied, '—');
  assert.equal(c['Tilt (400-900 vs 2000-2500 Hz)'], '—');
});

test('strongest frequencies: 6 dB over the floor, 120 Hz apart, against the passband centre', () => {
  const h = history_of((i) => (i === 64 ? -30 : i === 65 || i === 63 ? -60 : i === 30 ? -95 : i === 100 ? -70 : -100));
  const a = analysis(status({ bw: 500 }), h, [], null);
  assert.deepEqual(a.peaks, [
    { hz: '1512 Hz', db: '-30.0 dBFS', over: '+70.0 dB · +12 Hz from centre' },
    { hz: '2355 Hz', db: '-70.0 dBFS', over: '+30.0 dB · +855 Hz from centre' },
  ]);
  const flat = analysis(
    status(),
    history_of(() => -100),
    [],
    null,
  );
  assert.deepEqual(flat.peaks, []);
  assert.equal(flat.noPeaks, 'No peak 6 dB over the floor');
});

test('shape: tilt, ripple, above the passband and under 250 Hz', () => {
  const h = history_of((i, hz) =>
    hz < 250 ? -80 : hz <= 900 ? -50 : hz >= 2000 && hz <= 2500 ? -70 : -60 + (i % 2) * 2,
  );
  const c = cells(analysis(status(), h, [], null));
  assert.equal(c['Tilt (400-900 vs 2000-2500 Hz)'], '+20.0 dB');
  assert.match(c['Ripple across the passband'], /^\d+\.\d dB$/);
  assert.notEqual(c['Above the passband'], '—');
  assert.match(c['Under 250 Hz'], /^-\d+\.\d dB$/);
});

test('with the display top at 2750 Hz and the 2750 Hz band, "Above the passband" reads —', () => {
  set_display_top(2750);
  try {
    const h = history_of(() => -90, 256);
    assert.equal(h.bins, 118);
    const c = cells(analysis(status({ bw: 2750 }), h, [], null));
    assert.equal(c['Above the passband'], '—');
    assert.equal(c['Passband level'], '-90.0 dBFS (125-2875 Hz)');
  } finally {
    set_display_top(4000);
  }
});

test('audio-path counters from the system report', () => {
  const h = history_of(() => -100);
  let c = cells(analysis(status(), h, [], { underruns_1m: 2, late_1m: 0, in_lost_1m: 1, rx_lag_s: 0.0423 }));
  assert.equal(c['Output underruns, 1 min'], '2');
  assert.equal(c['Late bursts, 1 min'], '0');
  assert.equal(c['Input lost, 1 min'], '1');
  assert.equal(c['Receiver behind the input'], '42 ms');
  c = cells(analysis(status(), h, [], null));
  for (const k of ['Output underruns, 1 min', 'Late bursts, 1 min', 'Input lost, 1 min', 'Receiver behind the input'])
    assert.equal(c[k], '—');
  c = cells(analysis(status(), h, [], { underruns_1m: null, rx_lag_s: 'x' }));
  assert.equal(c['Output underruns, 1 min'], '—');
  assert.equal(c['Receiver behind the input'], '—');
});

test('bandwidth card: pressed width, help by band, hidden in FM', () => {
  let b = bandwidth_view(status({ bw: 500 }));
  assert.equal(b.hidden, false);
  assert.deepEqual(
    b.buttons.map((x) => [x.text, x.line, x.pressed]),
    [
      ['500 Hz', 'BW500', true],
      ['2300 Hz', 'BW2300', false],
      ['2750 Hz', 'BW2750', false],
    ],
  );
  assert.equal(b.help, 'Occupies 1250–1750 Hz. Clients usually set this per link (BW command).');
  b = bandwidth_view(status({ mode: 'fm', bw: 2300 }));
  assert.equal(b.hidden, true);
  assert.ok(b.buttons.every((x) => !x.pressed));
  assert.equal(b.help, 'FM narrow: occupies 445–3164 Hz. Narrow or wide is chosen in Settings (FM has no BW command).');
  b = bandwidth_view(status({ mode: 'fm', fm_bw: 'wide' }));
  assert.equal(b.help, 'FM wide: occupies 258–5695 Hz. Narrow or wide is chosen in Settings (FM has no BW command).');
  assert.equal(bandwidth_view(status({ bw: 1000 })).help, '');
  assert.equal(bandwidth_view(null).help, '');
});

test("drive slider: the operator's value holds for 1.5 s, then the engine's", () => {
  const s = status({ drive: -12 });
  assert.deepEqual(drive_view(s, null, 10000), { value: -12, text: '-12 dB', follow: true });
  const touch = { at: 10000, value: -20 };
  assert.equal(drive_view(s, touch, 10000 + 1499).value, -20);
  assert.equal(drive_view(s, touch, 10000 + 1499).follow, false);
  assert.equal(drive_view(s, touch, 10000 + 1500).value, -12);
  assert.equal(drive_view(status({ drive: undefined }), null, 0).value, -5, 'starts at -5 without a status drive');
  assert.equal(drive_view(status({ drive: -45 }), null, 0).value, -30, 'kept on the slider');
  assert.equal(drive_line(-7), 'DRIVELEVEL -7');
});

test('tune button: enabled while idle and clear, or while a tune plays', () => {
  const rows = [
    [{ state: 'idle', busy: false }, true, 'Tune'],
    [{ state: 'idle', busy: true }, false, 'Tune'],
    [{ state: 'connecting' }, false, 'Tune'],
    [{ state: 'linked' }, false, 'Tune'],
    [{ state: 'linked', tuning: true, busy: true }, true, 'Tuning…'],
  ];
  for (const [over, enabled, text] of rows) {
    const v = tune_view(status(over), 5);
    assert.equal(v.enabled, enabled, JSON.stringify(over));
    assert.equal(v.text, text);
  }
  assert.equal(tune_view(null, 3).enabled, false);
  assert.deepEqual(
    tune_view(status(), 5).lengths.map((l) => [l.text, l.pressed]),
    [
      ['3 s', false],
      ['5 s', true],
      ['10 s', false],
    ],
  );
  assert.deepEqual(
    tune_view(status(), 7).lengths.map((l) => l.pressed),
    [true, false, false],
    'an unknown length shows 3 s',
  );
});

test('the tune length sent is the one shown pressed', () => {
  const rows = [
    [3, 3],
    [5, 5],
    [10, 10],
    ['5', 5],
    [600, 3],
    [0, 3],
    [-5, 3],
    [7, 3],
    [null, 3],
    [undefined, 3],
    ['x', 3],
    [Infinity, 3],
  ];
  for (const [stored, secs] of rows) {
    assert.equal(tune_secs(stored), secs, String(stored));
    assert.equal(tune_view(status(), stored).lengths.find((l) => l.pressed).secs, secs, String(stored));
  }
});

test('level chart window and the analysis tools', () => {
  const m = model_of([{ t: 500, level_db: -40 }]);
  const c = level_chart(m, 0);
  assert.deepEqual([c.t0, c.t1, c.lo, c.hi], [380, 500, -80, 0]);
  assert.equal(c.points, m.levelHist);
  let t = tools_view({ avg: true, marks: 3 }, false);
  assert.deepEqual([t.avg.pressed, t.peaks.pressed, t.hold.text], [true, true, 'Hold waterfall']);
  t = tools_view({ avg: false, marks: 0 }, true);
  assert.deepEqual([t.avg.pressed, t.peaks.pressed, t.hold.text], [false, false, 'Waterfall held: resume']);
});

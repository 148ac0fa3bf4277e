import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  customise_label,
  group_items,
  head_view,
  hidden_keys,
  input_meter_view,
  level_enabled,
  level_odd,
  level_step,
  level_text,
  meter_display,
  meters_chip,
  mode_label,
  offset_odd,
  offset_range,
  output_control,
  output_meter_view,
  parse_tune_entry,
  s_scale,
  step_base,
  step_choices,
  step_target,
  toggle_hidden,
  tuning_allowed,
  vfo_buttons,
} from '../../assets/js/views/radio_compute.js';

test('the tuning entry: MHz below 1000, kHz from 1000, words through the frequency parser', () => {
  const cases = [
    ['7074', { hz: 7074000 }],
    ['14.105', { hz: 14105000 }],
    ['14,105', { hz: 14105000 }],
    ['145850', { hz: 145850000 }],
    ['7074 khz', { hz: 7074000 }],
    ['0', { error: '"0" is not a frequency: MHz (14.105) or kHz (14105)' }],
    ['', { error: 'A frequency is needed: MHz (14.105) or kHz (14105)' }],
    ['0 khz', { error: 'A frequency is needed' }],
    // the error quotes what the operator typed, not the text read with decimal points
    [' 1,2,3 ', { error: '"1,2,3" is not a frequency: MHz (14.105) or kHz (14105)' }],
    ['-7,1', { error: '"-7,1" is not a frequency: MHz (14.105) or kHz (14105)' }],
  ];
  for (const [text, want] of cases) assert.deepEqual(parse_tune_entry(text), want, text);
  assert.ok(parse_tune_entry('abc').error);
});

test('steps: the union with the panel, labels, and stepping from the base', () => {
  const steps = step_choices([50, 1000, 9000]);
  assert.deepEqual(
    steps.slice(0, 3).map((s) => s.label),
    ['10 Hz', '50 Hz', '100 Hz'],
  );
  assert.ok(steps.some((s) => s.label === '9 kHz') && steps.some((s) => s.label === '12.5 kHz'));
  // three quick "+" at 1 kHz from 14.105 MHz end at 14.108 MHz
  let f = 14105000;
  for (let i = 0; i < 3; i++) f = step_target(f, 1000, 1);
  assert.equal(f, 14108000);
  assert.equal(step_target(14105300, 1000, -1), 14104000);
});

test('mode labels and VFO buttons', () => {
  assert.deepEqual(
    ['PKTUSB', 'FMN', 'CWR', 'USB', 'WFM', 'DSTAR'].map((m) => mode_label(m).label),
    ['USB-D', 'FM-N', 'CW-R', 'USB', 'WFM', 'DSTAR'],
  );
  assert.equal(mode_label('PKTUSB').title, 'USB data (HF protocol)');
  assert.deepEqual(
    vfo_buttons({ vfos: ['VFOA', 'VFOB'] }).map((v) => [v.label, v.fields.vfo]),
    [
      ['VFO A', 'VFOA'],
      ['VFO B', 'VFOB'],
    ],
  );
  assert.deepEqual(
    vfo_buttons({ vfo_toggle: true, vfos: ['VFOA'] }).map((v) => v.fields),
    [{ vfo_toggle: true }],
  );
});

test('meters by kind, and readings outside their range shown raw', () => {
  const cases = [
    ['s', -54, 0, 'S0 (-54 dB)'],
    ['s', 0, 54 / 114, 'S9 (0 dB)'],
    ['s', 20, 74 / 114, 'S9+20 (+20 dB)'],
    ['frac', 0.5, 0.5, '50 %'],
    ['swrflag', 2, 1, 'High'],
    ['swrflag', 1, 0.1, 'OK'],
    ['watts', 50, 0.5, '50 W'],
    ['swr', 2, 0.5, '2.00 : 1'],
    ['swr', 0, 0, '—'],
    ['volts', 13.8, 13.8 / 16, '13.8 V'],
    ['celsius', 41.6, 0.416, '42 °C'],
    ['swr', 0.5, 0, '0.50 (raw)'],
    ['frac', 1.2, 0, '1.20 (raw)'],
  ];
  for (const [kind, v, fill, text] of cases) {
    const d = meter_display(kind, v);
    assert.equal(d.text, text, `${kind} ${v}`);
    assert.ok(Math.abs(d.fill - fill) < 1e-9, `${kind} ${v} fill ${d.fill}`);
  }
  assert.equal(meter_display('swr', 0.5).odd, true);
  assert.deepEqual(meter_display('s', undefined), { fill: 0, text: '—', odd: false, none: true });
});

test('the meters chip', () => {
  const r = { meters_at: 100, radio_tx: false };
  const cases = [
    [{ state: 'idle' }, null, 100, 'Waiting'],
    [{ state: 'linked' }, r, 100, 'Held in the link'],
    [{ state: 'idle' }, { ...r, radio_tx: true }, 100, 'Transmitting (keyed at the radio)'],
    [{ state: 'idle', ptt: true, tuning: true }, r, 100, 'Transmitting'],
    [{ state: 'idle', ptt: true }, r, 100, 'Held while transmitting'],
    [{ state: 'idle' }, r, 104, 'Waiting'],
    [{ state: 'idle' }, r, 102, 'Receiving'],
  ];
  for (const [st, reading, now, want] of cases) assert.equal(meters_chip(st, reading, now), want);
});

test('head: a pending target for 2 s, the line, and the alarm', () => {
  const rig = {
    name: 'IC-7300',
    mode: 'PKTUSB',
    width_hz: 2400,
    freq_hz: 14105000,
    ok: true,
    split: true,
    tx_freq_hz: 14110000,
    freq_offset_hz: -72,
  };
  const v = head_view(rig, { hz: 14106000, at: 1000 }, 2000);
  assert.deepEqual([v.freq, v.pending], ['14.106.000 MHz', true]);
  assert.equal(v.line, 'IC-7300 · PKTUSB 2.4 · split, TX 14.110.000 MHz (offset −72 Hz)');
  assert.equal(head_view(rig, { hz: 14106000, at: 1000 }, 3100).pending, false);
  assert.equal(
    head_view({ ...rig, width_hz: 3000, split: false, ok: false }, null, 0).line,
    'IC-7300 · PKTUSB 3 · not answering',
  );
  assert.equal(head_view({ ok: true }, null, 0).freq, '—');
  // a radio never read reports 0: no frequency, not "0.000 kHz"
  assert.equal(head_view({ ok: true, freq_hz: 0, updated: 0 }, null, 0).freq, '—');
  assert.equal(head_view({ ok: true, freq_hz: 14105000, updated: 0 }, null, 0).freq, '—');
});

test('what the steps start from: a recent target, else the reading, else nothing', () => {
  const rig = { freq_hz: 14105000, updated: 5 };
  const target = { hz: 14107000, at: 1000 };
  const cases = [
    [rig, target, 2000, 14107000],
    [rig, target, 3000, 14105000],
    [rig, null, 0, 14105000],
    [{ freq_hz: 0, updated: 0 }, null, 0, null],
    [null, null, 0, null],
    [{ freq_hz: 0, updated: 0 }, target, 1500, 14107000],
  ];
  for (const [r, t, now, want] of cases) assert.equal(step_base(r, t, now), want, JSON.stringify([r, t, now]));
});

test('tuning and level rules, read-only panels and AF', () => {
  const idle = { state: 'idle', ptt: false };
  assert.equal(tuning_allowed(idle, {}), true);
  assert.equal(tuning_allowed(idle, { read_only: true }), false);
  assert.equal(tuning_allowed({ ...idle, ptt: true }, {}), false);
  assert.equal(tuning_allowed({ state: 'linked' }, {}), false);
  const af = { name: 'AF', kind: 'frac', min: 0, max: 1, get: true };
  assert.equal(
    level_enabled(af, { allowed: false, readOnly: false, linkOrTx: true, reading: 0.4 }),
    true,
    'AF during a link',
  );
  assert.equal(
    level_enabled(af, { allowed: false, readOnly: true, linkOrTx: true, reading: 0.4 }),
    false,
    'not with a read-only panel',
  );
  assert.equal(
    level_enabled(af, { allowed: true, readOnly: false, linkOrTx: false, reading: undefined }),
    false,
    'readable but unread',
  );
  assert.deepEqual(
    [
      level_step({ kind: 'frac', min: 0, max: 1 }),
      level_step({ kind: 'hz', min: 0, max: 1 }),
      level_step({ kind: 'x', step: 2.5 }),
    ],
    [0.01, 10, 2.5],
  );
  assert.deepEqual(
    [
      level_text(af, 0.456),
      level_text({ kind: 'hz' }, 250),
      level_text({ kind: 'wpm' }, 22.4),
      level_text({ kind: 'frac', max: 10 }, 3.33),
    ],
    ['46 %', '+250 Hz', '22 WPM', '3.3'],
  );
  assert.deepEqual(
    [level_odd({ kind: 'frac', min: 0, max: 1 }, 1.04), level_odd({ kind: 'frac', min: 0, max: 1 }, 1.2)],
    [false, true],
  );
});

test('groups and hidden items per radio model', () => {
  const panel = {
    levels: [
      { name: 'AF', group: 'receive', set: true },
      { name: 'STRENGTH', group: 'receive', set: false },
      { name: 'RFPOWER', group: 'transmit', set: true },
    ],
    funcs: [{ name: 'NB', group: 'receive', set: true }],
    rit_max_hz: 9999,
    xit_max_hz: 0,
  };
  assert.deepEqual(
    group_items(panel, 'receive').map((x) => x.key),
    ['l:AF', 'f:NB'],
  );
  assert.deepEqual(
    group_items(panel, 'tuning').map((x) => x.key),
    ['o:rit'],
  );
  const prefs = { radioHide: {} };
  toggle_hidden(prefs, 1035, 'm:SWR');
  assert.deepEqual([...hidden_keys(prefs, 1035)], ['m:SWR']);
  assert.deepEqual([...hidden_keys(prefs, 1)], [], 'another model keeps it');
  toggle_hidden(prefs, 1035, 'm:SWR');
  assert.deepEqual([...hidden_keys(prefs, 1035)], []);
  assert.deepEqual(
    [customise_label(true, 2), customise_label(false, 2), customise_label(false, 0)],
    ['Done', 'Customise (2 hidden)', 'Customise'],
  );
});

test('the S-meter scale sits where its dB values fall on the bar', () => {
  const marks = s_scale();
  assert.deepEqual(
    marks.map((m) => m.label),
    ['S1', 'S3', 'S5', 'S7', 'S9', '+20', '+40', '+60'],
  );
  const at = Object.fromEntries(marks.map((m) => [m.label, m.pos]));
  for (const [label, dB] of [
    ['S1', -48],
    ['S9', 0],
    ['+20', 20],
    ['+60', 60],
  ])
    assert.ok(Math.abs(at[label] - (dB + 54) / 114) < 1e-9, label);
  // the same dB reads at the same place on the bar and on its scale
  assert.ok(Math.abs(meter_display('s', -12).fill - at.S7) < 1e-9);
});

test("the modem's own level meters: the input peak when none is reported, and the output idle by its peak", () => {
  const input = [
    [
      { level_db: -38, peak_db: -20, floor_db: -48 },
      { text: '-38.0 dBFS', peak: 40 / 60, floor: 12 / 60 },
    ],
    [
      { level_db: -38, floor_db: -48 },
      { text: '-38.0 dBFS', peak: 32 / 60, floor: 12 / 60 },
    ],
    [
      { level_db: -38, floor_db: -150 },
      { text: '-38.0 dBFS', peak: 32 / 60, floor: null },
    ],
    [
      { level_db: -38, ptt: true },
      { text: 'transmitting', peak: null, floor: null },
    ],
  ];
  for (const [st, want] of input) {
    const v = input_meter_view(st);
    assert.equal(v.text, want.text, JSON.stringify(st));
    if (want.peak == null) assert.equal(v.peak, null);
    else assert.ok(Math.abs(v.peak - want.peak) < 1e-9, `peak of ${JSON.stringify(st)}: ${v.peak}`);
    if (want.floor == null) assert.equal(v.floor, null);
    else assert.ok(Math.abs(v.floor - want.floor) < 1e-9, `floor of ${JSON.stringify(st)}: ${v.floor}`);
  }
  const output = [
    [{ ptt: true, out_rms_db: -12.34, out_peak_db: -3.21 }, '-12.3 (peak -3.2)'],
    // a tune without PTT still plays: the engine's output level is shown
    [{ ptt: false, tuning: true, out_rms_db: -14, out_peak_db: -5 }, '-14.0 (peak -5.0)'],
    [{ ptt: true, out_rms_db: -200, out_peak_db: -150 }, 'idle'],
    [{ ptt: true, out_rms_db: -12 }, 'idle'],
    [{ ptt: false }, 'idle'],
  ];
  for (const [st, want] of output) assert.equal(output_meter_view(st).text, want, JSON.stringify(st));
});

test('which output slider the audio levels offer', () => {
  const cases = [
    [{ mode: 'hf', amp: 0.5 }, 'amp'],
    [{ mode: 'hf' }, null],
    [{ mode: 'fm', amp: 0.5, drive: -5 }, 'drive'],
    [{ mode: 'fm' }, 'drive'],
    [null, null],
  ];
  for (const [st, want] of cases) assert.equal(output_control(st), want, JSON.stringify(st));
});

test("a RIT or XIT reading beyond its range is odd, with the levels' 5 % margin", () => {
  const cases = [
    [9999, 0, false],
    [9999, -9999, false],
    [9999, 10400, false],
    [9999, 10500, true],
    [9999, -10500, true],
    [9999, undefined, false],
    [1000, 1050, false],
  ];
  for (const [max, v, want] of cases) assert.equal(offset_odd(max, v), want, `${v} of ${max}`);
});

test('the RIT/XIT slider runs on a 10 Hz grid through 0', () => {
  const cases = [
    [9999, { min: -9990, max: 9990 }],
    [1200, { min: -1200, max: 1200 }],
    [5, { min: 0, max: 0 }],
    [-3, { min: 0, max: 0 }],
  ];
  for (const [max, want] of cases) assert.deepEqual(offset_range(max), want, String(max));
});

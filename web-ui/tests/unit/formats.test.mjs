import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  check_frequency,
  format_bytes,
  format_date_time,
  format_duration,
  format_frequency,
  format_time,
  khz_field_text,
  offset_text,
  parse_frequency,
  sentence,
} from '../../assets/js/formats.js';

test('bytes use decimal units with the precision of their size', () => {
  for (const [n, want] of [
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1.00 kB'],
    [5200, '5.20 kB'],
    [9999, '10.00 kB'],
    [10000, '10.0 kB'],
    [999949, '999.9 kB'],
    [1e6, '1.00 MB'],
    [12345678, '12.35 MB'],
  ]) {
    assert.equal(format_bytes(n), want, `${n}`);
  }
});

test('durations are mm:ss below an hour and h:mm:ss from one on, negatives as zero', () => {
  for (const [s, want] of [
    [0, '00:00'],
    [-5, '00:00'],
    [59.9, '00:59'],
    [61, '01:01'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [36061, '10:01:01'],
  ]) {
    assert.equal(format_duration(s), want, `${s}`);
  }
});

test('times of day are local (TZ=UTC in the suite) with optional milliseconds', () => {
  const t = Date.UTC(2026, 11, 27, 9, 5, 7, 42) / 1000;
  assert.equal(format_time(t), '09:05:07');
  assert.equal(format_time(t, true), '09:05:07.042');
  assert.equal(format_date_time(t), '2026-12-27 09:05:07');
});

test('format_frequency groups MHz, kHz and Hz', () => {
  for (const [hz, want] of [
    [14105000, '14.105.000 MHz'],
    [7074, '7.074 kHz'],
    [145850060, '145.850.060 MHz'],
    [-72000, '-72.000 kHz'],
    [0, '0.000 kHz'],
    [999.6, '1.000 kHz'],
    [1000000, '1.000.000 MHz'],
  ]) {
    assert.equal(format_frequency(hz), want, `${hz}`);
  }
});

test('parse_frequency reads kHz by default, unit words, grouped hertz and commas', () => {
  const ok = [
    ['14105', 14105000],
    ['145850.06', 145850060],
    ['14.105.000', 14105000],
    ['7,074', 7074],
    ['145850,06', 145850060],
    ['14.105 MHz', 14105000],
    ['7074hz', 7074],
    ['1.2GHz', 1200000000],
    ['  14 105 ', 14105000],
    ["14'105", 14105000],
    ['14_105', 14105000],
    ['', 0],
    ['   ', 0],
    ['.5', 500],
    ['+7074', 7074000],
    ['14.105.000 kHz', null],
  ];
  for (const [text, hz] of ok) {
    const r = parse_frequency(text);
    if (hz === null) assert.ok(r.error, text);
    else assert.deepEqual(r, { hz }, text);
  }
  assert.deepEqual(parse_frequency('-72', true), { hz: -72000 });
  assert.deepEqual(parse_frequency('-72'), { error: 'A frequency is not negative.' });
  assert.deepEqual(parse_frequency(' 14.1x '), { error: '"14.1x" is not a frequency: kHz, e.g. 14105 or 145850.06.' });
  assert.deepEqual(parse_frequency('1,2.3'), { error: '"1,2.3" is not a frequency: kHz, e.g. 14105 or 145850.06.' });
});

test('check_frequency knows radio frequencies and the transmit ranges', () => {
  assert.equal(check_frequency(0, null, 'X'), null);
  assert.equal(check_frequency(9999, null, 'X'), 'Not a radio frequency (10 kHz to 10 GHz).');
  assert.equal(check_frequency(10e9 + 1, null, 'X'), 'Not a radio frequency (10 kHz to 10 GHz).');
  assert.equal(check_frequency(14105000, [[14e6, 14.35e6]], 'IC-7300'), null);
  assert.equal(
    check_frequency(10e6, [[14e6, 14.35e6]], 'IC-7300'),
    "IC-7300 does not transmit on 10.000.000 MHz (Hamlib's ranges for it).",
  );
  assert.equal(
    check_frequency(10e6, [[14e6, 14.35e6]], ''),
    "This radio does not transmit on 10.000.000 MHz (Hamlib's ranges for it).",
  );
  assert.equal(check_frequency(10e6, [], ''), null);
});

test('offset and kHz field texts', () => {
  assert.equal(offset_text(0), '');
  assert.equal(offset_text(0.4), '');
  assert.equal(offset_text(72.4), 'offset +72 Hz');
  assert.equal(offset_text(-72), 'offset \u221272 Hz');
  assert.equal(khz_field_text(0), '');
  assert.equal(khz_field_text(14105000), '14105');
  assert.equal(khz_field_text(145850060), '145850.06');
  assert.equal(khz_field_text(7074500), '7074.5');
});

test('sentence capitalises and ends with a stop once', () => {
  assert.equal(sentence('nothing answers at x/ws'), 'Nothing answers at x/ws.');
  assert.equal(sentence('really?'), 'Really?');
  assert.equal(sentence(''), '');
});

test('format_db: one decimal and the unit, or a dash for no level', async () => {
  const { format_db } = await import('../../assets/js/formats.js');
  const cases = [
    [[-38], '-38.0 dB'],
    [[12.44, 'dB'], '12.4 dB'],
    [[-61, 'dBFS', -150], '-61.0 dBFS'],
    [[-150, 'dBFS', -150], '—'],
    [[-200, 'dB', -199], '—'],
    [[0, 'dBFS'], '0.0 dBFS'],
    [[NaN], '—'],
    [[Infinity], '—'],
    [[null], '—'],
    [['-20'], '—'],
  ];
  for (const [args, want] of cases) assert.equal(format_db(...args), want, JSON.stringify(args));
});

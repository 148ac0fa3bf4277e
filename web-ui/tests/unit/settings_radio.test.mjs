// The radio-control section's rules: the radio's current reading, a protocol's
// mode choices, the lines under the split fields and the split test's help, and
// the rigctld server's port check.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { current_reading, mode_choices, split_echoes, split_test_help } from '../../assets/js/settings_radio_rules.js';
import { validate_radio_control } from '../../assets/js/settings_rules.js';

test("current reading: the engine's once it has read the radio, else the last check", () => {
  const check = { freqHz: 7074000, mode: 'PKTUSB' };
  const read = { rig: { updated: 1767000000.5, freq_hz: 14105000, mode: 'USB' } };
  for (const [name, status, holds, last, want] of [
    ['read by the engine', read, true, check, { freqHz: 14105000, mode: 'USB' }],
    ['engine not holding the radio', read, false, check, check],
    [
      'not read yet: a frequency left from before',
      { rig: { updated: 0, freq_hz: 14105000, mode: 'USB' } },
      true,
      check,
      check,
    ],
    ['no status', null, true, check, check],
    ['nothing read anywhere', { rig: { updated: 0, freq_hz: 0 } }, true, null, null],
  ])
    assert.deepEqual(current_reading(status, holds, last), want, name);
});

test("mode choices: an unset mode is the configuration's default, the model's own list, the unlisted one kept", () => {
  const ic = { hf_mode: 'USB', fm_mode: 'FM', modes: ['USB', 'LSB', 'FM'] };
  for (const [name, model, stored, fm, mode, labels, note] of [
    [
      'unset HF mode on a model suggesting USB',
      ic,
      undefined,
      false,
      'PKTUSB',
      ['USB (suggested)', 'LSB', 'FM', 'PKTUSB · not listed for this radio'],
      'Hamlib does not list PKTUSB for this radio: USB is suggested.',
    ],
    [
      'unset FM mode',
      ic,
      '',
      true,
      'PKTFM',
      ['USB', 'LSB', 'FM (suggested)', 'PKTFM · not listed for this radio'],
      'Hamlib does not list PKTFM for this radio: FM is suggested.',
    ],
    [
      'a listed mode other than the suggestion',
      ic,
      'LSB',
      false,
      'LSB',
      ['USB (suggested)', 'LSB', 'FM'],
      'USB is suggested. A data mode (Icom USB-D / FM-D, Yaesu DIG / PKT / DATA, Kenwood DATA) takes the data input on most radios.',
    ],
    [
      'no model record: the default list with descriptions',
      null,
      'PKTUSB',
      false,
      'PKTUSB',
      null,
      'A data mode (Icom USB-D / FM-D, Yaesu DIG / PKT / DATA, Kenwood DATA) takes the data input on most radios.',
    ],
  ]) {
    const r = mode_choices(model, stored, fm);
    assert.equal(r.mode, mode, name);
    if (labels)
      assert.deepEqual(
        r.options.map((o) => o.label),
        labels,
        name,
      );
    assert.equal(r.note, note, name);
  }
  assert.deepEqual(
    mode_choices(null, undefined, false)
      .options.slice(0, 2)
      .map((o) => o.label),
    ['PKTUSB (suggested) · USB data', 'USB · USB, mic input'],
  );
});

test('split fields: each line shows the value entered, else what an empty field means', () => {
  for (const [name, rig, want] of [
    [
      'vfo, all empty',
      { split: 'vfo' },
      {
        rx: 'Needed: the frequency returned to after each transmission.',
        tx: 'Empty: the receive frequency plus the offset.',
        offset: '',
      },
    ],
    [
      'rig, all empty',
      { split: 'rig' },
      { rx: "Empty: the radio's as it is.", tx: 'Empty: the receive frequency plus the offset.', offset: '' },
    ],
    [
      'vfo with both frequencies',
      { split: 'vfo', rx_freq_hz: 145500000, tx_freq_hz: 144900000, tx_offset_hz: -600000 },
      { rx: '145.500.000 MHz', tx: '144.900.000 MHz', offset: 'Not used: a transmit frequency is set.' },
    ],
    [
      'an offset alone',
      { split: 'rig', rx_freq_hz: 14105000, tx_offset_hz: 5000 },
      { rx: '14.105.000 MHz', tx: 'Empty: the receive frequency plus the offset.', offset: '+5.000 kHz' },
    ],
  ])
    assert.deepEqual(split_echoes(rig), want, name);
});

test('split test help: the slowest retune comes from the radio record', () => {
  const vfo = 'Does one retune RX → TX → RX without keying and shows the time it took.';
  const rig = "Sets the radio's split up and reads back its VFOs and frequencies (no keying).";
  for (const [split, status, want] of [
    [
      'vfo',
      { rig: { retune_ms: 80 } },
      `${vfo} Slowest retune measured: 80 ms — too slow for ARQ: the start of each answer is lost. Only while idle.`,
    ],
    ['vfo', { rig: { retune_ms: 50 } }, `${vfo} Slowest retune measured: 50 ms. Only while idle.`],
    ['rig', { rig: {} }, `${rig} Only while idle.`],
    ['rig', null, `${rig} Only while idle.`],
  ])
    assert.equal(split_test_help(split, status), want, `${split} ${JSON.stringify(status)}`);
});

test('rigctld server port: checked whatever the PTT method, unless the server is off', () => {
  for (const [method, rig, want] of [
    ['serial', { serve_bind: '0.0.0.0:70000' }, 'A port, 1 to 65535.'],
    ['rigctld', { serve: true, serve_bind: '127.0.0.1:' }, undefined],
    ['vox', { serve: true, serve_bind: '127.0.0.1:x1' }, 'A port, 1 to 65535.'],
    ['serial', { serve: false, serve_bind: '0.0.0.0:0' }, undefined],
    ['hamlib', { model: 1, port: '/dev/ttyUSB0', serve_bind: '0.0.0.0:4532' }, undefined],
  ]) {
    const e = validate_radio_control({ rig }, method, null);
    assert.deepEqual([e['rig.serve_port'], e['rig.serve_bind']], [want, want], `${method} ${rig.serve_bind}`);
  }
});

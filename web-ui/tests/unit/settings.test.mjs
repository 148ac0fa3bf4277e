// The Settings form's rules: reading controls into the configuration, the call
// check, the radio-control levels, the CAT check's answer and failure, the
// radio-control checks, what a save changes on the radio, where the program's
// errors belong, and the device lists' entries.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  config_error_field,
  control_config_for,
  control_level_of,
  dbfs,
  explain_cat_failure,
  format_length,
  format_size,
  input_meter_source,
  input_meter_view,
  input_note,
  log_line,
  logs_summary,
  recording_line,
  on_backend_change,
  output_meter_view,
  parse_cat_answer,
  recordings_summary,
  radio_changes_on_save,
  read_form,
  canonical,
  engine_buttons_why,
  read_value,
  record_on,
  rx_estimate_step,
  tone_amplitude,
  validate_call,
  validate_radio_control,
} from '../../assets/js/settings_rules.js';
import { FIELDS } from '../../assets/js/settings_fields.js';
import {
  device_options,
  digirig_line,
  hid_entries,
  hid_line,
  serial_entries,
  serial_line,
  use_digirig,
} from '../../assets/js/settings_devices_rules.js';
import { model_order, model_search, rig_info_line } from '../../assets/js/settings_radio_rules.js';

const field = (key) => FIELDS.find((f) => f.key === key) ?? { key, type: 'khz' };

test('validate_call: letters and digits with a digit, then T, R or 1 to 15', () => {
  for (const [call, ok] of [
    ['N0CALL', true],
    ['N0CALL-T', true],
    ['N0CALL-R', true],
    ['N0CALL-15', true],
    ['N0CALL-1', true],
    ['N0CALL-16', false],
    ['N0CALL-01', false],
    ['N0CALL-0', false],
    ['NOCALL', false],
    ['N0', false],
    ['N0CALLXX', false],
    ['n0call', false],
    ['N0CALL-', false],
    ['W1AW', true],
  ]) {
    assert.equal(validate_call(call), ok, call);
  }
});

test('read_value: each type, its error and the value kept', () => {
  const cases = [
    // [key, input, old, value, error]
    ['host.cmd_port', '8300', 1, 8300, undefined],
    ['host.cmd_port', '', 8300, 8300, 'A number is needed.'],
    ['host.cmd_port', 'abc', 8300, 8300, 'A number is needed.'],
    ['host.cmd_port', '0x1F90', 8300, 8300, 'A number is needed.'],
    ['host.cmd_port', '1e3', 8300, 8300, 'A number is needed.'],
    ['host.cmd_port', '8300.5', 8300, 8300, 'A whole number is needed.'],
    ['host.cmd_port', '8300.', 8300, 8300, 'A whole number is needed.'],
    ['host.cmd_port', ' +8310 ', 8300, 8310, undefined],
    ['host.cmd_port', '-5', 8300, -5, 'Between 1 and 65534.'],
    ['host.cmd_port', 'Infinity', 8300, 8300, 'A number is needed.'],
    ['audio.input_gain_db', '-16', 0, -16, undefined],
    ['modem.persistence', '1e-400', 0.5, 0.5, 'A number is needed.'],
    ['modem.persistence', '.25', 0.5, 0.25, undefined],
    ['modem.persistence', '0.', 0.5, 0, undefined],
    ['modem.persistence', '0,5', 0.5, 0.5, 'A number is needed.'],
    ['modem.persistence', '.', 0.5, 0.5, 'A number is needed.'],
    ['host.cmd_port', '65535', 8300, 65535, 'Between 1 and 65534.'],
    ['modem.persistence', '1.5', 0.5, 1.5, 'Between 0 and 1.'],
    ['ptt.max', '0.5', 0, 0.5, '0 (no limit) or 1 to 120.'],
    ['ptt.max', '0', 5, 0, undefined],
    ['station.mycalls', 'n0call, n0call-1 x', [], ['N0CALL', 'N0CALL-1', 'X'], 'X is not a valid call.'],
    [
      'station.mycalls',
      'A1A B1B C1C D1D E1E F1F',
      [],
      ['A1A', 'B1B', 'C1C', 'D1D', 'E1E', 'F1F'],
      'At most five calls.',
    ],
    ['station.mycalls', '  ', ['N0CALL'], [], undefined],
    ['ptt.cm108_device', '0d8c:12', '', '0d8c:12', 'A USB id is VID:PID, 4 hex digits each.'],
    ['ptt.cm108_device', '0d8c:0012', '', '0d8c:0012', undefined],
    ['ptt.cm108_device', '/dev/hidraw3', '', '/dev/hidraw3', undefined],
    ['ptt.rigctld', 'localhost:4532', '', 'localhost:4532', undefined],
    ['ptt.rigctld', '[::1]:4532', '', '[::1]:4532', undefined],
    ['ptt.rigctld', 'localhost', '', 'localhost', 'host:port'],
    ['ptt.rigctld', 'a b:1', '', 'a b:1', 'host:port'],
    ['host.bind', '  127.0.0.1 ', '', '127.0.0.1', undefined],
    ['rig.hf_freq_hz', '14105', 0, 14105000, undefined],
    ['rig.hf_freq_hz', '5', 0, 5000, 'Not a radio frequency (10 kHz to 10 GHz).'],
    ['rig.hf_freq_hz', '', 14105000, 0, undefined],
    ['rig.hf_freq_hz', 'abc', 14105000, 14105000, '"abc" is not a frequency: kHz, e.g. 14105 or 145850.06.'],
    ['rig.hf_freq_hz', '-1', 14105000, 14105000, 'A frequency is not negative.'],
  ];
  for (const [key, input, old, value, error] of cases) {
    const r = read_value(field(key), input, old);
    assert.deepEqual([r.value, r.error], [value, error], `${key} ← ${JSON.stringify(input)}`);
  }
  assert.deepEqual(read_value({ key: 'rig.tx_offset_hz', type: 'khzs' }, '-0.6', 0), { value: -600 });
  assert.deepEqual(read_value(field('modem.listen'), 1, false), { value: true });
});

test('record_on: the recording key records unless empty or "off"', () => {
  for (const [v, want] of [
    ['auto', true],
    ['/srv/rec', true],
    ['take.flac', true],
    ['', false],
    ['  ', false],
    ['off', false],
    [' off ', false],
    [null, false],
    [undefined, false],
  ])
    assert.equal(record_on(v), want, JSON.stringify(v));
});

test('engine_buttons_why: every greyed engine button has its reason, a usable one none', () => {
  const elsewhere = "This page's engine runs on the computer serving it: start and stop it there.";
  const cases = [
    [{ web: true, running: true, connected: true, canRestart: true }, [elsewhere, elsewhere, null]],
    [
      { web: true, running: true, connected: true, canRestart: false },
      [elsewhere, elsewhere, 'This engine takes no restart from a browser page.'],
    ],
    [
      { web: true, running: false, connected: false, canRestart: true },
      [elsewhere, elsewhere, 'Not connected to the engine.'],
    ],
    [{ web: false, running: true, connected: true, canRestart: false }, ['The engine is running.', null, null]],
    [
      { web: false, running: false, connected: false, canRestart: false },
      [null, 'No engine started by this app.', 'No engine started by this app.'],
    ],
  ];
  for (const [input, want] of cases) {
    const w = engine_buttons_why(input);
    assert.deepEqual([w.start, w.stop, w.restart], want, JSON.stringify(input));
  }
});

test("canonical: configurations compare by their values, whatever their keys' order", () => {
  const same = [
    [
      { ptt: { method: 'cm108', cm108_gpio: 3 }, audio: { input: 'a' } },
      { audio: { input: 'a' }, ptt: { cm108_gpio: 3, method: 'cm108' } },
    ],
    [{ a: [1, { y: 2, x: 1 }] }, { a: [1, { x: 1, y: 2 }] }],
    [undefined, null],
  ];
  for (const [a, b] of same) assert.equal(canonical(a), canonical(b), JSON.stringify([a, b]));
  const differ = [
    [{ a: [1, 2] }, { a: [2, 1] }],
    [{ a: 1 }, { a: '1' }],
    [{ a: 1 }, { a: 1, b: 0 }],
  ];
  for (const [a, b] of differ) assert.notEqual(canonical(a), canonical(b), JSON.stringify([a, b]));
});

test('read_form writes every control and answers the errors by key', () => {
  const config = { host: { cmd_port: 8300, kiss_port: 8100 }, station: { mycalls: [] } };
  const errors = read_form(config, [
    { field: field('host.cmd_port'), input: 'x' },
    { field: field('host.kiss_port'), input: '0' },
    { field: field('station.mycalls'), input: 'n0call' },
  ]);
  assert.deepEqual(errors, { 'host.cmd_port': 'A number is needed.' });
  assert.deepEqual(config, { host: { cmd_port: 8300, kiss_port: 0 }, station: { mycalls: ['N0CALL'] } });
});

test('control_level_of: the four levels, and rigctld only ptt or read', () => {
  const cases = [
    [{}, 'hamlib', 'read'],
    [{ poll: 0 }, 'hamlib', 'ptt'],
    [{ set_mode: true }, 'hamlib', 'mode'],
    [{ set_mode: true, set_freq: true }, 'hamlib', 'freq'],
    [{ split: 'vfo' }, 'hamlib', 'freq'],
    [{ control: 'read', set_mode: true, set_freq: true, poll: 2 }, 'hamlib', 'read'],
    [{ control: 'read', set_freq: true, poll: 0 }, 'hamlib', 'ptt'],
    [{ control: 'read', poll: 2 }, 'rigctld', 'read'],
    [{ control: 'full', poll: 2, set_freq: true }, 'rigctld', 'ptt'],
    [{ control: 'read', poll: 0 }, 'rigctld', 'ptt'],
  ];
  for (const [rig, method, level] of cases)
    assert.equal(control_level_of(rig, method), level, JSON.stringify([rig, method]));
});

test('control_config_for: the keys of each level; its level reads back', () => {
  const none = { set_mode: false, set_freq: false, split: 'off' };
  const cases = [
    ['ptt', 'hamlib', { poll: 3 }, true, { control: 'full', poll: 0, ...none }],
    ['ptt', 'hamlib', { poll: 3 }, false, { control: 'read', poll: 0, ...none }],
    ['read', 'hamlib', { poll: 0 }, true, { control: 'full', poll: 1, ...none }],
    ['read', 'hamlib', { poll: 3 }, false, { control: 'read', poll: 3, ...none }],
    ['mode', 'hamlib', { poll: 2 }, false, { control: 'full', poll: 2, set_mode: true, set_freq: false, split: 'off' }],
    ['freq', 'hamlib', { poll: 2, split: 'rig' }, true, { control: 'full', poll: 2, set_mode: true, set_freq: true }],
    ['read', 'rigctld', { poll: 5 }, true, { control: 'read', poll: 5, ...none }],
    ['ptt', 'rigctld', { poll: 5 }, true, { control: 'full', ...none }],
  ];
  for (const [level, method, rig, share, want] of cases) {
    const got = control_config_for(level, method, rig, share);
    assert.deepEqual(got, want, `${level} ${method}`);
    if (method === 'hamlib') assert.equal(control_level_of({ ...rig, ...got }, method), level, `${level} reads back`);
  }
});

test('parse_cat_answer: the full answer, the short one, and none', () => {
  assert.deepEqual(
    parse_cat_answer('IC-7300 answered: 14.105.000 MHz PKTUSB 2400 Hz, VFO VFOA; CAT round trip 38 ms (read in 75 ms)'),
    { freqHz: 14105000, mode: 'PKTUSB', widthHz: 2400, rtMs: 38, vfo: 'VFOA', readMs: 75 },
  );
  assert.deepEqual(parse_cat_answer('Dummy answered: 145.850.060 MHz FM; CAT round trip 0 ms'), {
    freqHz: 145850060,
    mode: 'FM',
    widthHz: 0,
    rtMs: 0,
    vfo: '',
    readMs: null,
  });
  assert.equal(parse_cat_answer('rigctld answered: frequency 14074000 Hz, round trip 1.2 ms'), null);
});

test('explain_cat_failure: the first rule that matches', () => {
  const facts = { mfg: 'Icom', baud: 0, modelBaud: 19200, civ: true, port: '/dev/ttyUSB0', android: false };
  const cases = [
    ["choose the radio's model first", 'Choose the radio first.', []],
    ["choose the radio's CAT port first", "Choose the radio's CAT port first.", []],
    [
      'serial port COM7: Access is denied.',
      'The port may not be opened.',
      ['Your user may not open it (Linux: the dialout group).'],
    ],
    [
      '/dev/ttyUSB0: No such file or directory',
      'The port /dev/ttyUSB0 did not open.',
      [
        'Is the cable plugged in? Choose the port again from the list (Refresh).',
        'Another program may hold it (a running rigctld, flrig, a logger).',
      ],
    ],
    [
      'Device or resource busy',
      'Another program holds the port.',
      ['Close it (rigctld, flrig, a logger), or let Corvane share the radio through its built-in server (step 6).'],
    ],
    [
      'rig_open: Command timed out',
      'The radio did not answer.',
      [
        "The speed: 19200 baud here must equal the radio's CI-V Baud Rate (CI-V USB Baud Rate when its own USB port is used).",
        "The CI-V address: the radio's CI-V Address menu must match (empty here: the model's default). Turn CI-V Transceive off; with a USB cable CI-V USB Echo Back off.",
        "The port: the radio's CAT may be the other serial port of a dual-port cable (try the next one).",
        'The radio is on, and its CAT cable is plugged into the CAT / data jack.',
      ],
    ],
    [
      'Protocol error',
      'The radio answered but not as this model would.',
      [
        'The model: choose the exact radio (or the closest of its family).',
        "The speed: 19200 baud here must equal the radio's CI-V Baud Rate (CI-V USB Baud Rate when its own USB port is used).",
      ],
    ],
    [
      'something odd',
      'The check failed.',
      [
        "The speed: 19200 baud here must equal the radio's CI-V Baud Rate (CI-V USB Baud Rate when its own USB port is used).",
        'The port and cable.',
      ],
    ],
  ];
  for (const [text, title, tips] of cases) assert.deepEqual(explain_cat_failure(text, facts), { title, tips }, text);
  assert.deepEqual(explain_cat_failure('permission denied', { android: true }).tips, [
    'Allow the USB device: choose it in the port list (it asks for permission).',
  ]);
  assert.equal(explain_cat_failure('not present', {}).title, 'The port did not open.');
  for (const [mfg, baud, tip] of [
    ['YAESU', 4800, "The speed: 4800 baud here must equal the radio's CAT RATE menu."],
    ['Kenwood', 0, "The speed: the model's default here must equal the radio's COM port speed menu."],
    ['Elecraft', 38400, "The speed: 38400 baud here must equal the radio's RS232 menu."],
    ['Xiegu', 0, "The speed: the model's default here must equal the radio's CAT speed menu."],
  ])
    assert.equal(explain_cat_failure('odd', { mfg, baud }).tips[0], tip, mfg);
});

test('validate_radio_control: each rule on its field', () => {
  const base = { model: 3073, port: '/dev/ttyUSB0', serve: true, serve_bind: '0.0.0.0:4532' };
  const cases = [
    ['hamlib', { ...base, model: 0 }, null, { 'rig.model': 'Choose the radio.' }],
    [
      'hamlib',
      { ...base, port: '' },
      { port: 'serial' },
      { 'rig.port': "Choose the port the radio's CAT cable is on." },
    ],
    ['hamlib', { ...base, port: '' }, null, { 'rig.port': "Choose the port the radio's CAT cable is on." }],
    ['hamlib', { ...base, port: '' }, { port: 'none' }, {}],
    [
      'hamlib',
      { ...base, civaddr: '0x1A2' },
      null,
      { 'rig.civaddr': 'A CI-V address: 0x00 to 0xFF (e.g. 0xA2) or 0 to 255.' },
    ],
    [
      'hamlib',
      { ...base, civaddr: '256' },
      null,
      { 'rig.civaddr': 'A CI-V address: 0x00 to 0xFF (e.g. 0xA2) or 0 to 255.' },
    ],
    ['hamlib', { ...base, civaddr: '0xA2' }, null, {}],
    ['hamlib', { ...base, civaddr: '148' }, null, {}],
    ['hamlib', { ...base, poll: 0.1 }, null, { 'rig.poll': '0.2 to 60 s.' }],
    ['hamlib', { ...base, freq_offset_hz: 0.5 }, null, { 'rig.freq_offset_hz': 'Whole hertz, -100000 to 100000.' }],
    ['hamlib', { ...base, freq_offset_hz: -100001 }, null, { 'rig.freq_offset_hz': 'Whole hertz, -100000 to 100000.' }],
    [
      'hamlib',
      { ...base, serve_bind: '0.0.0.0:70000' },
      null,
      { 'rig.serve_port': 'A port, 1 to 65535.', 'rig.serve_bind': 'A port, 1 to 65535.' },
    ],
    ['hamlib', { ...base, serve: false, serve_bind: '0.0.0.0:x' }, null, {}],
    [
      'hamlib',
      { ...base, set_freq: true, set_mode: true, split: 'vfo' },
      null,
      {
        'rig.rx_freq_hz': 'Needed for VFO retuning: the frequency returned to after each transmission.',
        'rig.tx_freq_hz': 'Enter the transmit frequency, or an offset below.',
      },
    ],
    [
      'hamlib',
      { ...base, set_freq: true, split: 'rig', tx_offset_hz: -600000 },
      null,
      { 'rig.tx_offset_hz': 'An offset needs the receive frequency.' },
    ],
    [
      'hamlib',
      { ...base, set_freq: true, split: 'rig', rx_freq_hz: 14000, tx_offset_hz: -10000 },
      null,
      { 'rig.tx_offset_hz': 'Receive plus this offset is not a radio frequency.' },
    ],
    ['hamlib', { ...base, set_freq: true, split: 'rig', rx_freq_hz: 145600000, tx_offset_hz: -600000 }, null, {}],
    ['rigctld', { model: 0, port: '' }, null, {}],
  ];
  for (const [method, rig, model, want] of cases) {
    assert.deepEqual(validate_radio_control({ rig }, method, model), want, JSON.stringify(rig));
  }
});

test('radio_changes_on_save: what the next start sets on the radio', () => {
  const hf = { control: 'full', set_mode: true, set_freq: true, hf_freq_hz: 14105000, hf_mode: 'PKTUSB', split: 'off' };
  const cases = [
    [{}, false, hf, false, 'hamlib', ['the frequency to 14.105.000 MHz (HF)', 'the mode to PKTUSB (HF)']],
    [hf, false, hf, false, 'hamlib', []],
    [hf, false, { ...hf, hf_freq_hz: 7050000 }, false, 'hamlib', ['the frequency to 7.050.000 MHz (HF)']],
    [hf, false, { ...hf, control: 'read' }, false, 'hamlib', []],
    [{}, false, hf, false, 'rigctld', []],
    [
      hf,
      false,
      { ...hf, fm_freq_hz: 145850000 },
      true,
      'hamlib',
      ['the frequency to 145.850.000 MHz (FM)', 'the mode to PKTFM (FM)'],
    ],
    [
      { ...hf, set_freq: false },
      false,
      { ...hf, set_freq: false, hf_mode: 'USB' },
      false,
      'hamlib',
      ['the mode to USB (HF)'],
    ],
    [
      hf,
      false,
      { ...hf, split: 'rig', rx_freq_hz: 145600000, tx_offset_hz: -600000 },
      false,
      'hamlib',
      ["the radio's split: receive 145.600.000 MHz, transmit 145.000.000 MHz"],
    ],
    [
      hf,
      false,
      { ...hf, split: 'vfo', tx_offset_hz: 5000 },
      false,
      'hamlib',
      ['split by retuning a VFO around each transmission: receive as it is, transmit receive +5.000 kHz'],
    ],
    [
      { ...hf, split: 'rig', tx_freq_hz: 14200000 },
      false,
      { ...hf, split: 'rig', tx_freq_hz: 14200000 },
      false,
      'hamlib',
      [],
    ],
    [
      { ...hf, split: 'rig', tx_freq_hz: 14200000 },
      false,
      { ...hf, split: 'rig', tx_freq_hz: 14210000 },
      false,
      'hamlib',
      ["the radio's split: receive as it is, transmit 14.210.000 MHz"],
    ],
  ];
  for (const [saved, sfm, form, ffm, method, want] of cases) {
    assert.deepEqual(radio_changes_on_save(saved, sfm, form, ffm, method), want, JSON.stringify([saved, form]));
  }
});

test("config_error_field: the program's error beside the field it names", () => {
  const keys = new Set([
    'rig.model',
    'rig.port',
    'rig.serve_bind',
    'rig.poll',
    'ptt.hamlib_ptt',
    'rig.hf_width',
    'log.keep',
    'ptt.method',
  ]);
  const cases = [
    [
      'rig.model 3073 (IC-7300 Icom): Hamlib has no CAT PTT for it; ptt.hamlib_ptt "rts"',
      { key: 'ptt.hamlib_ptt', text: 'Hamlib has no PTT command for this radio: key it by RTS or DTR.', radio: true },
    ],
    [
      'rig.control "read" never sets the radio: turn rig.set_mode, rig.set_freq and rig.split off',
      { key: 'rig.poll', text: 'Read only never sets the radio: choose "Also set …" in step 3.', radio: true },
    ],
    [
      'ptt.method "hamlib" needs the radio\'s model: rig.model (corvane --list-rigs)',
      { key: 'rig.model', text: 'Choose the radio.', radio: true },
    ],
    [
      'ptt.method "hamlib" needs the radio\'s CAT port: rig.port (e.g. /dev/ttyUSB0)',
      { key: 'rig.port', text: "Choose the port the radio's CAT cable is on.", radio: true },
    ],
    [
      'rig.serve_bind "x": ADDRESS:PORT (0.0.0.0:4532)',
      { key: 'rig.serve_bind', text: 'The server needs an address and a port.', radio: true },
    ],
    [
      "rig.hf_width 60000 (0 = the radio's normal filter, or Hz up to 50000)",
      {
        key: 'rig.hf_width',
        text: "rig.hf_width 60000 (0 = the radio's normal filter, or Hz up to 50000)",
        radio: true,
      },
    ],
    ['log.keep 500 (0-100)', { key: 'log.keep', text: 'log.keep 500 (0-100)', radio: false }],
    ['modem.bandwidth 700 (500, 2300 or 2750)', null],
  ];
  for (const [err, want] of cases) assert.deepEqual(config_error_field(err, keys), want, err);
});

test('tone amplitude, backend change and the sizes of the file lists', () => {
  const fm = tone_amplitude({ modem: { mode: 'fm', fm_drive: -5 } });
  assert.ok(Math.abs(fm - Math.SQRT2 * 10 ** (-10.007 / 20)) < 1e-12);
  assert.equal(dbfs(fm).toFixed(1), '-7.0');
  assert.equal(tone_amplitude({ modem: { mode: 'hf' } }), 0.19);
  assert.equal(tone_amplitude({ modem: { mode: 'hf', amp: 0.5 } }), 0.5);
  for (const [amp, method, backend, wantAmp, wantMethod] of [
    [0.19, 'host', 'trusdx', 0.9, 'trusdx'],
    [0.5, 'serial', 'trusdx', 0.5, 'trusdx'],
    [0.19, 'trusdx', 'pulse', 0.19, 'host'],
    [0.19, 'cm108', 'alsa', 0.19, 'cm108'],
  ]) {
    const f = on_backend_change({ audio: {}, ptt: { method }, modem: { amp } }, backend);
    assert.deepEqual([f.modem.amp, f.ptt.method], [wantAmp, wantMethod], `${backend} from ${method}`);
  }
  for (const [n, t] of [
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1535, '1 KB'],
    [1024 ** 2 - 513, '1023 KB'],
    [1024 ** 2 - 1, '1.0 MB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [1024 ** 3 - 1, '1.00 GB'],
    [3 * 1024 ** 3, '3.00 GB'],
  ])
    assert.equal(format_size(n), t, String(n));
  for (const [s, t] of [
    [59, '59 s'],
    [61, '1 min 1 s'],
    [3720, '1 h 2 min'],
  ])
    assert.equal(format_length(s), t);
});

test("the summaries of the engine's recordings and log files", () => {
  const two = [{ name: 'a.flac' }, { name: 'b.flac' }];
  for (const [r, want] of [
    [{ enabled: false }, 'Recording is off on the engine.'],
    [{ enabled: false, note: 'no recordings folder' }, 'no recordings folder'],
    [
      { enabled: true, dir: '/rec', total_bytes: 2048, mode: 'session', files: two },
      '2 file(s), 2 KB in /rec. One file per link: written while a link is up.',
    ],
    [
      { enabled: true, dir: '/rec', total_bytes: 0, mode: 'run', writing: true, stopped: true, files: [] },
      '0 file(s), 0 B in /rec. Recording has stopped for this run (see the activity log). A file being written downloads as written so far (FLAC: no length in its header yet, the last frame may be cut): Close the current file first for a whole one.',
    ],
    [
      { enabled: true, dir: '/rec', total_bytes: 0, mode: 'run', files: Array.from({ length: 101 }, () => ({})) },
      '101 file(s), 0 B in /rec. The newest 100 shown.',
    ],
  ])
    assert.equal(recordings_summary(r), want);
  assert.equal(
    logs_summary({ total_bytes: 3 * 1024 * 1024, files: two }),
    '2 file(s), 3.0 MB. A file being written downloads as written so far.',
  );
  assert.equal(logs_summary({ note: 'no log files', files: [] }), 'no log files');
  // each file's line holds the parts the engine reported, none shown as a dash
  for (const [f, want] of [
    [
      { start_utc: '2026-03-01T10:20:30Z', duration_s: 75, size: 2048, caller: 'N0CALL', listener: 'N1CALL' },
      '2026-03-01 10:20:30 · 1 min 15 s · 2 KB · N0CALL → N1CALL',
    ],
    [{ duration_s: 9, size: 100 }, '9 s · 100 B'],
    [{ start_utc: 'soon', size: 0 }, '0 B'],
  ])
    assert.equal(recording_line(f), want, JSON.stringify(f));
  for (const [f, want] of [
    [
      { kind: 'main', rotation: 2, modified: 1772360430, size: 5 * 1024 * 1024 },
      'Engine log · rotated (2) · 2026-03-01 10:20:30 · 5.0 MB',
    ],
    [{ kind: 'activity', rotation: 0, size: 10 }, 'Activity log · 10 B'],
    [{ kind: 'host', modified: null, size: 0 }, 'Host log · 0 B'],
  ])
    assert.equal(log_line(f), want, JSON.stringify(f));
});

test('input meter source: engine, preview or none, with its note', () => {
  const base = {
    backend: 'pulse',
    input: 'mic',
    connected: true,
    hasStatus: true,
    demo: false,
    engineBackend: 'pulse',
    engineInput: 'mic',
    previewOffered: true,
    ownStarting: false,
  };
  const cases = [
    [{ backend: 'null' }, 'none', 'No sound card (backend None).'],
    [{ demo: true, engineBackend: 'alsa' }, 'engine', "Demo: the scripted session's input."],
    [{}, 'engine', "The running engine's input."],
    [{ engineBackend: null, engineInput: null, input: 'other' }, 'engine', "The running engine's input."],
    [{ backend: 'trusdx', engineBackend: 'trusdx', engineInput: 'x' }, 'engine', "The running engine's input."],
    [{ backend: 'trusdx' }, 'none', '(tr)uSDX: its input shows here while the engine runs on it.'],
    [
      { input: 'line' },
      'preview',
      "This device is not the running engine's: a preview capture by this app (Save to apply it to the engine).",
    ],
    [
      { input: 'line', previewOffered: false },
      'none',
      "This device is not the running engine's: Save to apply it, then its level shows here.",
    ],
    [{ connected: false, ownStarting: true }, 'none', 'Waiting for the engine…'],
    [
      { connected: false, backend: 'trusdx' },
      'none',
      "(tr)uSDX: its input level shows here while the engine runs (the serial port is the engine's).",
    ],
    [
      { connected: false },
      'preview',
      'A preview capture by this app (closed when you leave Settings or start the engine).',
    ],
    [{ connected: false, previewOffered: false }, 'none', 'Waiting for the engine…'],
    [
      { connected: false, backend: 'trusdx', previewOffered: false },
      'none',
      "(tr)uSDX: its input level shows here while the engine runs (the serial port is the engine's).",
    ],
    [{ connected: false, backend: 'trusdx', ownStarting: true }, 'none', 'Waiting for the engine…'],
  ];
  for (const [patch, source, note] of cases)
    assert.deepEqual(input_meter_source({ ...base, ...patch }), { source, note }, JSON.stringify(patch));
  for (const [args, want] of [
    [
      { note: 'N.', backend: 'pulse', gainDb: 0 },
      "N. The slider is the PulseAudio source's own volume (applied at once, kept by the sound server).",
    ],
    [
      { note: 'N.', backend: 'pulse', gainDb: 3 },
      "N. The slider is the PulseAudio source's own volume (applied at once, kept by the sound server). A software gain of 3 dB (audio.input_gain_db) is applied as well.",
    ],
    [
      { note: 'N.', previewError: 'no such device', backend: 'alsa' },
      'Preview: no such device The gain is applied in software before the receiver (saved as audio.input_gain_db); this backend has no device volume here.',
    ],
    [{ note: 'N.', backend: 'null' }, 'N.'],
    [
      { note: 'N.', backend: 'trusdx', rxEstimate: -47 },
      'N. (tr)uSDX: the gain is applied in software (the radio has no capture volume here).',
    ],
  ])
    assert.equal(input_note(args), want);
  assert.match(
    input_note({ note: 'N.', backend: 'trusdx', rxEstimate: -52.4 }),
    /Receive level low: the radio sends about -52 dBFS RMS;/,
  );
});

test('input and output meter read-outs', () => {
  const now = 10000;
  for (const [ctx, want] of [
    [{ source: 'engine', status: { ptt: true }, rxFloor: -61 }, ['transmitting', 'TX · n/a', 'TX · n/a', '-61.0 dB']],
    [
      { source: 'engine', status: { level_db: -40, floor_db: -61 }, demo: true },
      ['demo', '-40.0 dB', '-30.0 dB', '-61.0 dB'],
    ],
    [
      { source: 'engine', status: { level_db: -40, peak_db: -20, floor_db: -61 } },
      ['engine', '-40.0 dB', '-20.0 dB', '-61.0 dB'],
    ],
    [
      { source: 'preview', level: { rms: -30, peak: -12, floor: -200, alive: true, at: now - 500 } },
      ['preview', '-30.0 dB', '-12.0 dB', '—'],
    ],
    [
      { source: 'preview', level: { rms: -90, peak: -80, floor: -95, alive: false, at: now - 500 } },
      ['no audio', '-90.0 dB', '-80.0 dB', '-95.0 dB'],
    ],
    [{ source: 'preview', level: { rms: -30, peak: -12, at: now - 1500 } }, ['opening…', '—', '—', '—']],
    [{ source: 'preview', previewFailed: true }, ['not open', '—', '—', '—']],
    // a floor at or below -150 dBFS is the engine's "none yet"
    [{ source: 'engine', status: { level_db: -40, floor_db: -150 } }, ['engine', '-40.0 dB', '-30.0 dB', '—']],
    [
      { source: 'engine', status: { level_db: -40, floor_db: -149.5 } },
      ['engine', '-40.0 dB', '-30.0 dB', '-149.5 dB'],
    ],
    [{ source: 'engine', status: { ptt: true }, rxFloor: -200 }, ['transmitting', 'TX · n/a', 'TX · n/a', '—']],
  ]) {
    const v = input_meter_view({ nowMs: now, ...ctx });
    assert.deepEqual([v.chip, v.rms, v.peak, v.floor], want, JSON.stringify(ctx));
    if (v.floor === '—') assert.equal(v.floorLevel, null, `no floor mark: ${JSON.stringify(ctx)}`);
  }
  for (const [ctx, want] of [
    [
      { engineTests: true, status: { out_peak_db: -6, out_rms_db: -9, ptt: true } },
      ['engine · PTT', '-9.0 dB', '-6.0 dB'],
    ],
    [
      { engineTests: true, status: { out_peak_db: -6, out_rms_db: -9, tuning: true } },
      ['engine · tone', '-9.0 dB', '-6.0 dB'],
    ],
    [
      { engineTests: false, status: { out_peak_db: -6 }, out: { rms: -20, peak: -17, at: now - 100 } },
      ['test', '-20.0 dB', '-17.0 dB'],
    ],
    [{ engineTests: false, out: { rms: -20, peak: -17, at: now - 2000 } }, ['idle', '—', '—']],
    // the engine's output at or below -150 dBFS is its idle: this program's tone shows
    [
      {
        engineTests: true,
        status: { out_peak_db: -150, out_rms_db: -200 },
        out: { rms: -20, peak: -17, at: now - 100 },
      },
      ['test', '-20.0 dB', '-17.0 dB'],
    ],
    [{ engineTests: true, status: { out_peak_db: -200, out_rms_db: -200 } }, ['idle', '—', '—']],
  ]) {
    const v = output_meter_view({ nowMs: now, amp: 0.447, ...ctx });
    assert.deepEqual([v.chip, v.rms, v.peak, v.tone], [...want, '-7.0 dB'], JSON.stringify(ctx));
  }
});

test('device lists: sound cards, serial ports and HID devices', () => {
  const sound = [
    { name: 'alsa_input.usb', kind: 'source' },
    { name: 'alsa_output.usb.monitor', kind: 'source' },
    { name: 'alsa_output.usb', kind: 'sink' },
    { name: 'Digirig 1', kind: 'digirig', digirig: {} },
  ];
  assert.deepEqual(
    device_options(sound, 'input').map((o) => o.value),
    ['', 'alsa_input.usb', 'alsa_output.usb.monitor'],
  );
  assert.deepEqual(
    device_options(sound, 'output').map((o) => o.label),
    ['Default device', 'alsa_output.usb'],
  );
  assert.deepEqual(
    device_options(sound, 'monitor').map((o) => o.value),
    ['', 'alsa_output.usb.monitor'],
  );
  const ports = [
    { name: '/dev/ttyUSB0', label: '/dev/ttyUSB0 — CP2102', desc: 'CP2102', allowed: true, usb_path: '' },
    {
      name: 'usb:1a86:7523',
      label: 'usb:1a86:7523 — CH340 — needs permission, tap to allow',
      desc: 'CH340',
      allowed: false,
      usb_path: '/dev/bus/usb/001/004',
    },
  ];
  assert.deepEqual(serial_entries(ports, true), [
    { value: '/dev/ttyUSB0', label: '/dev/ttyUSB0 — CP2102' },
    { value: 'allow:/dev/bus/usb/001/004', label: 'usb:1a86:7523 — CH340 — needs permission, tap to allow' },
  ]);
  assert.equal(
    serial_entries(ports, false)[1].label,
    'usb:1a86:7523 — CH340 — needs permission, allow it on the phone',
  );
  assert.deepEqual(
    serial_entries([{ name: 'COM3', desc: 'USB Serial' }, { name: 'COM4' }], false).map((e) => e.label),
    ['COM3 — USB Serial', 'COM4'],
  );
  for (const [value, list, want] of [
    [
      '/dev/ttyUSB9',
      ports,
      { text: "'/dev/ttyUSB9' is not present now: choose one that is (the list beside it).", warn: true },
    ],
    ['/dev/ttyUSB9', [], { text: "'/dev/ttyUSB9' is not present now: choose one that is.", warn: true }],
    ['/dev/ttyUSB0', ports, { text: '2 serial ports found.' }],
    ['', [], { text: 'No serial ports found.' }],
  ])
    assert.deepEqual(serial_line(value, list), want, value);
  const hid = [
    { vid: 0x046d, pid: 0xc52b, name: 'Logitech receiver', path: '/dev/hidraw0', cm108: false },
    { vid: 0x0d8c, pid: 0x0012, name: 'C-Media USB Audio', path: '/dev/hidraw3', cm108: true },
  ];
  assert.deepEqual(hid_entries(hid), [
    { value: '0d8c:0012', label: '0d8c:0012 — CM108 · C-Media USB Audio (/dev/hidraw3)' },
    { value: '046d:c52b', label: '046d:c52b — other HID · Logitech receiver (/dev/hidraw0)' },
  ]);
  assert.deepEqual(hid_line(hid), { text: 'Found: 0d8c:0012 /dev/hidraw3' });
  assert.deepEqual(hid_line([hid[0]]), { text: 'No CM108 / CM119 found (other HID devices are in the list).' });
  assert.deepEqual(hid_line([]), { text: 'No HID devices visible.' });
});

test('Digirig: what Use writes, its toast and the note', () => {
  const r = {
    n: 2,
    sound_card: 1,
    input: 'hw:1',
    output: 'hw:1',
    backend: 'alsa',
    serial: 'ab12',
    serial_port: '/dev/ttyUSB1',
    cm108_device: '/dev/hidraw2',
  };
  const form = { audio: { digirig: 'ab12', backend: 'pulse' }, ptt: { method: 'host' } };
  assert.equal(
    use_digirig(form, r, false),
    'Digirig 2: audio hw:1, PTT RTS on /dev/ttyUSB1, input gain -16 dB, mixer levels at start (Save to apply)',
  );
  assert.deepEqual(form, {
    audio: { digirig: '', backend: 'alsa', input: 'hw:1', output: 'hw:1', digirig_levels: true, input_gain_db: -16 },
    ptt: { method: 'serial', serial_port: '/dev/ttyUSB1', serial_line: 'rts' },
  });
  assert.equal(
    use_digirig(form, r, true),
    'Digirig 2: audio hw:1, PTT CM108 GPIO /dev/hidraw2, input gain -16 dB, mixer levels at start (Save to apply)',
  );
  assert.deepEqual([form.ptt.method, form.ptt.cm108_device], ['cm108', '/dev/hidraw2']);
  assert.equal(digirig_line(false, '', false), 'No Digirig found now.');
  assert.match(
    digirig_line(true, 'ab12', true),
    /under USB devices\. audio\.digirig = "ab12" in the config: the engine finds that Digirig/,
  );
});

test('the radio list: order, search and the information line', () => {
  const models = [
    { id: 3073, mfg: 'Icom', name: 'IC-7300', status: 'Stable' },
    { id: 3081, mfg: 'Icom', name: 'IC-9700', status: 'Beta' },
    { id: 3070, mfg: 'Icom', name: 'IC-70', status: 'Stable' },
    { id: 3007, mfg: 'Icom', name: 'IC-7', status: 'Stable' },
    { id: 1036, mfg: 'Yaesu', name: 'FT-897', status: 'Stable' },
  ];
  assert.deepEqual(
    model_order(models.filter((m) => m.mfg === 'Icom')).map((m) => m.name),
    ['IC-7', 'IC-70', 'IC-7300', 'IC-9700'],
  );
  for (const [text, id] of [
    ['ic-9700', 3081],
    ['9700', 3081],
    ['97', 1036],
    ['73', 3073],
    ['yaesu', 1036],
    ['3070', 3070],
    ['zzz', undefined],
  ]) {
    assert.equal(model_search(models, text)?.id, id, text);
  }
  const rigs = { available: true, version: 'Hamlib 4.5.4', models };
  for (const [args, want] of [
    [{ loading: true }, { text: "Loading Hamlib's radio list…", warn: false }],
    [
      { rigs: { available: false, models: [] } },
      { text: 'Hamlib rig control is not built into this engine.', warn: false },
    ],
    [
      { rigs, id: 0 },
      { text: 'Choose the radio: 5 models (Hamlib 4.5.4).', warn: false },
    ],
    [
      { rigs, id: 9 },
      { text: 'Hamlib has no model 9.', warn: false },
    ],
    [
      { rigs, id: 3081, chosen: models[1], model: { port: 'serial', baud: 19200, framing: '8N1', cat_ptt: false } },
      {
        text: 'Hamlib model 3081 · Beta in Hamlib: works for most users, less tested; check frequency, mode and PTT here before relying on it. · 19200 baud 8N1 by default · no CAT PTT command: keyed by RTS or DTR',
        warn: true,
      },
    ],
    [
      { rigs, id: 3073, chosen: models[0], model: { port: 'network', cat_ptt: true } },
      {
        text: 'Hamlib model 3073 · Stable in Hamlib: well tested. · a network radio: the port is host:port',
        warn: false,
      },
    ],
  ])
    assert.deepEqual(rig_info_line(args), want);
});

test('the (tr)uSDX receive estimate: the level without the gain in force, 5 % a status', () => {
  for (const [prev, level, gain, want] of [
    [null, -50, 6, -56],
    [null, -50, undefined, -50],
    [-56, -36, 0, -55],
    [-40, -40, 10, -40.5],
    [-55, Number.NaN, 0, -55],
  ]) {
    const got = rx_estimate_step(prev, level, gain);
    assert.ok(Math.abs(got - want) < 1e-9, `${prev} ${level} ${gain}: ${got}`);
  }
});

test('the audio fields with the backend unset follow the system backend', () => {
  const shown = (key, form) => FIELDS.find((f) => f.key === key).show(form);
  for (const [key, form, want] of [
    ['audio.monitor', { audio: {} }, false],
    ['audio.monitor', { audio: { backend: 'pulse' } }, true],
    ['audio.input_gain_db', { audio: {} }, true],
    ['audio.input_gain_db', { audio: { backend: 'pulse' } }, false],
    ['audio.input', { audio: {} }, true],
  ])
    assert.equal(shown(key, form), want, `${key} ${JSON.stringify(form)}`);
});

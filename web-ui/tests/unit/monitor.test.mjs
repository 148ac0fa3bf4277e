import {
  constellation_next_step,
  constellation_view,
  describe_kiss_broadcast,
  input_meter,
  modulation_name,
} from '../../assets/js/engine_readings.js';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StatusModel } from '../../assets/js/model.js';
import { parse_frequency } from '../../assets/js/formats.js';
import {
  BurstStore,
  age_text,
  data_view,
  event_text,
  indicators,
  link_view,
  offset_chip,
  radio_action,
  radio_view,
  recent_events,
  snr_view,
  speed_view,
  system_view,
} from '../../assets/js/views/monitor_compute.js';

const base = {
  t: 100,
  state: 'idle',
  listen: true,
  mycalls: ['N0CALL'],
  mode: 'hf',
  bw: 2300,
  level_db: -40,
  floor_db: -61,
  audio_ok: true,
};
function model(status = {}, extra = (m) => m) {
  const m = new StatusModel(() => 0);
  m.onConn({ up: true });
  m.onHello({ version: 'VERSION 1' });
  m.onStatus({ ...base, ...status });
  extra(m);
  return m;
}

const rig = {
  name: 'IC-7300',
  model: 3073,
  port: '/dev/ttyUSB0',
  protocol: 'HF',
  ok: true,
  error: '',
  updated: 99,
  age_s: 1,
  poll: 1,
  poll_held: '',
  freq_hz: 14105000,
  freq_offset_hz: 0,
  mode: 'PKTUSB',
  width_hz: 3000,
  can_set_freq: true,
  can_set_mode: true,
  preset_freq_hz: 14105000,
  preset_mode: 'PKTUSB',
  preset_width_hz: 0,
  modes: ['USB', 'PKTUSB'],
  round_trip_ms: 23.4,
};

test('radio card: stale, down, PTT only, held, chips in order', () => {
  const stale = radio_view({ ...base, rig: { ...rig, poll: 2, age_s: 7 } });
  assert.equal(stale.state, 'stale');
  assert.deepEqual(
    stale.chips.map((c) => c.text),
    ['PKTUSB 3000 Hz', 'not read for 7 s', 'IC-7300 · /dev/ttyUSB0 · CAT 23 ms'],
  );
  assert.equal(
    radio_view({ ...base, rig: { ...rig, poll: 2, age_s: 6 } }).state,
    'ok',
    'max(3 × poll, 6) is not exceeded',
  );
  const down = radio_view({
    ...base,
    rig: { ...rig, ok: false, error: 'timed out', age_s: 200, keyed: true, read_only: true },
  });
  assert.equal(down.state, 'down');
  assert.deepEqual(down.chips.map((c) => c.text).slice(1), [
    'not answering for 3 min',
    'read only',
    'keyed',
    'IC-7300 · /dev/ttyUSB0 · CAT 23 ms',
  ]);
  assert.equal(down.title, 'IC-7300 on /dev/ttyUSB0 does not answer: timed out');
  assert.equal(down.reason, 'The radio does not answer.');
  const ptt = radio_view({ ...base, rig: { ...rig, poll: 0, updated: 0, mode: '', round_trip_ms: 0.4 } });
  assert.deepEqual(
    ptt.chips.map((c) => c.text),
    ['PTT only: frequency and mode not read', 'IC-7300 · /dev/ttyUSB0'],
  );
  assert.equal(ptt.freq, null);
  const held = radio_view({ ...base, rig: { ...rig, poll_held: 'while keyed', age_s: 12 } });
  assert.equal(held.chips[1].text, 'read 12 s ago · not read while keyed');
  const waiting = radio_view({ ...base, rig: { ...rig, poll_held: 'waiting for the radio', age_s: 12 } });
  assert.equal(waiting.chips[1].text, 'read 12 s ago · waiting for the radio');
  const split = radio_view({
    ...base,
    rig: { ...rig, split: true, tx_freq_hz: 0, freq_offset_hz: -72, mode_error: 'rejected' },
  });
  assert.deepEqual(split.chips.map((c) => c.text).slice(0, 3), [
    'PKTUSB 3000 Hz',
    'mode not set: rejected',
    'split · TX ? · offset \u221272 Hz',
  ]);
  assert.deepEqual(radio_view({ ...base, rig }).freq, { number: '14.105.000', unit: 'MHz' });
  assert.equal(radio_view({ ...base, rig }).preset, 'HF: 14.105.000 MHz · PKTUSB');
  assert.equal(radio_view({ ...base, state: 'linked', rig }).reason, 'Not during a link.');
  assert.equal(radio_view({ ...base, ptt: true, rig }).reason, 'Not while transmitting.');
  assert.equal(radio_view({ ...base, rig: { ...rig, modes: [] } }).modes.length, 8);
  assert.deepEqual([age_text(89), age_text(90), age_text(5399), age_text(5400)], ['89 s', '2 min', '90 min', '2 h']);
});

test('radio controls: the reason they are disabled', () => {
  const down = { ...rig, ok: false, error: 'timed out' };
  const cases = [
    // status fields, rig fields, reason ('' = enabled)
    [{}, {}, ''],
    [{}, { ok: false, error: '' }, 'The radio does not answer.'],
    [{ ptt: true }, down, 'The radio does not answer.'],
    [{ tuning: true }, down, 'The radio does not answer.'],
    [{ state: 'linked' }, down, 'Not during a link.'],
    [{ state: 'connecting' }, {}, 'Not during a link.'],
    [{ ptt: true }, {}, 'Not while transmitting.'],
    [{ tuning: true }, {}, 'Not while transmitting.'],
  ];
  for (const [s, r, reason] of cases) {
    const v = radio_view({ ...base, ...s, rig: { ...rig, ...r } });
    assert.deepEqual([v.reason, v.enabled], [reason, reason === ''], JSON.stringify([s, r]));
  }
});

test('radio actions: the mode question names the mode now only once the radio was read', () => {
  const cases = [
    // rig fields, question
    [{}, "Set the radio's mode to USB (now PKTUSB)?"],
    [{ updated: 0 }, "Set the radio's mode to USB?"],
    [{ freq_hz: 0 }, "Set the radio's mode to USB?"],
    [{ mode: '' }, "Set the radio's mode to USB?"],
  ];
  for (const [r, question] of cases) {
    assert.equal(radio_action({ ...base, rig: { ...rig, ...r } }, 'mode', 'USB').question, question, JSON.stringify(r));
  }
});

test('radio actions ask before they set', () => {
  const s = { ...base, rig: { ...rig, freq_offset_hz: 1000 } };
  assert.deepEqual(radio_action(s, 'freq', '', parse_frequency), {
    error: 'A frequency in kHz is needed (e.g. 14105)',
  });
  assert.deepEqual(radio_action(s, 'freq', '5', parse_frequency), {
    error: 'Not a radio frequency (10 kHz to 10 GHz).',
  });
  assert.match(radio_action(s, 'freq', 'x', parse_frequency).error, /is not a frequency/);
  assert.deepEqual(radio_action(s, 'freq', '7074', parse_frequency), {
    question: 'Set the radio to 7.074.000 MHz (offset +1000 Hz: its dial 7.075.000 MHz) (now 14.105.000 MHz)?',
    req: { cmd: 'rig_set', freq_hz: 7074000 },
  });
  assert.deepEqual(radio_action(s, 'mode', 'USB'), {
    question: "Set the radio's mode to USB (now PKTUSB)?",
    req: { cmd: 'rig_set', mode: 'USB' },
  });
  assert.deepEqual(radio_action(s, 'preset'), {
    question: "Set the radio to HF's 14.105.000 MHz · PKTUSB?",
    req: { cmd: 'rig_set', freq_hz: 14105000, mode: 'PKTUSB', width_hz: 0 },
  });
});

test('offset chip', () => {
  assert.equal(offset_chip({ offset_hz: 5, offset_n: 0 }), null);
  assert.equal(offset_chip({}), null);
  const two = offset_chip({ offset_hz: -72.4, offset_n: 2, offset_spread_hz: 3, offset_frames: 1 });
  assert.deepEqual([two.text, two.warn], ['offset \u221272 Hz (2 bursts)', true]);
  assert.equal(
    two.title,
    "The other station's signal arrives 72.4 Hz low here (median of 2 bursts, 1 data frame; spread ±3.0 Hz). The receiver follows up to about ±100 Hz.",
  );
  const many = offset_chip({
    offset_hz: 12.6,
    offset_n: 5,
    offset_spread_hz: 4.4,
    offset_frames: 3,
    offset_peer: 'N1CALL',
  });
  assert.deepEqual([many.text, many.warn], ['offset +13 Hz ±4', false]);
  assert.match(many.title, /^N1CALL's signal arrives 12.6 Hz high here \(median of 5 bursts, 3 data frames/);
  assert.equal(offset_chip({ offset_hz: 1, offset_n: 1 }).text, 'offset +1 Hz (1 burst)');
});

test('link card texts by state', () => {
  const idle = link_view(model());
  assert.deepEqual(
    [idle.badge, idle.peer, idle.sub, idle.listenText, idle.showListen, idle.showAbort, idle.timer],
    ['LISTENING', 'No link', 'Listening for calls to N0CALL', 'Stop listening', true, false, '--:--'],
  );
  assert.deepEqual(
    idle.chips.map((c) => c.text),
    ['HF · 2300 Hz'],
  );
  assert.equal(
    link_view(model({ mycalls: [] })).sub,
    'Listening, but no calls set: nothing is answered until a client sets MYCALL (or Settings → Calls at start)',
  );
  const off = link_view(model({ listen: false, drive: -5 }));
  assert.deepEqual(
    [off.sub, off.listenLine, off.listenPrimary, off.drive, off.mycalls],
    ['Not listening — calls to this station go unanswered', 'LISTEN ON', true, '-5 dB', 'N0CALL'],
  );
  const calling = link_view(
    model({ state: 'connecting' }, (m) => m.onLog({ t: 100, dir: '>', text: 'CONNECT N0CALL N1CALL' })),
  );
  assert.deepEqual(
    [calling.badge, calling.peer, calling.sub, calling.showAbort, calling.showListen],
    ['CALLING', 'Calling…', 'Connect request sent', true, true],
  );
  assert.equal(link_view(model({ state: 'connecting' })).badge, 'INCOMING CALL');
  const linked = link_view(
    model({
      state: 'linked',
      peer: 'N1CALL',
      t: 165,
      link_t0: 100,
      compression: 'TEXT',
      mode: 'fm',
      fm_bw: 'wide',
      cmd_client: true,
      cmd_peer: '127.0.0.1:5000',
      data_client: true,
      kiss_clients: 2,
      kiss_peers: ['a'],
      mycalls: ['N0CALL', 'N0CALL-1'],
    }),
  );
  assert.deepEqual(
    [linked.badge, linked.peer, linked.sub, linked.timer, linked.showListen, linked.showDisconnect],
    ['CONNECTED', 'N1CALL', 'Outgoing link · this station called', '01:05', false, true],
  );
  assert.deepEqual(
    linked.chips.map((c) => c.text),
    ['FM · wide', 'TEXT'],
  );
  assert.deepEqual(
    [linked.clients, linked.clientsTitle, linked.mycalls],
    ['cmd 127.0.0.1:5000 · data · KISS×2', 'KISS: a', 'N0CALL  N0CALL-1'],
  );
});

test('RX lamp: a floor that is none lights nothing by level', () => {
  const cases = [
    // level_db, floor_db, lit
    [-50, -61, true],
    [-53, -61, false],
    [-50, -150, false],
    [-50, -200, false],
    [-50, undefined, false],
    [-140, -149.5, true],
  ];
  for (const [level_db, floor_db, lit] of cases) {
    assert.equal(indicators(model({ level_db, floor_db }), 100).at(-1).on, lit, `level ${level_db}, floor ${floor_db}`);
  }
});

test('link badge pulses in every state but idle', () => {
  const m = model({ listen: false });
  assert.deepEqual([link_view(m).state, link_view(m).animated], ['idle', false]);
  assert.deepEqual([link_view(model()).state, link_view(model()).animated], ['listening', true]);
  m.onConn({ up: false });
  assert.deepEqual([link_view(m).state, link_view(m).animated], ['offline', true]);
});

test('indicators: a keyed status darkens RX whatever the level', () => {
  const keyed = indicators(model({ ptt: true, tuning: true, level_db: -10 }), 100);
  assert.deepEqual(
    keyed.map((i) => [i.name, i.on, i.sub]),
    [
      ['PTT', true, 'tuning'],
      ['BUSY', false, 'channel clear'],
      ['CONNECTED', false, 'no link'],
      ['TX', true, 'sending'],
      ['RX', false, 'quiet'],
    ],
  );
  const linked = indicators(
    model({ state: 'linked', peer: 'N1CALL', ptt: true, bitrate_tx: '(4) 175 bps', busy: true }),
    100,
  );
  assert.deepEqual(
    linked.map((i) => i.sub),
    ['keyed', 'channel busy', 'N1CALL', 'L4 · 175 bps', 'quiet'],
  );
  const hearing = indicators(
    model({ level_db: -50, floor_db: -61, state: 'linked', peer: 'X', bitrate_rx: '(6) 600 bps' }),
    100,
  );
  assert.deepEqual(hearing.at(-1), { name: 'RX', on: true, kind: 'ok', sub: 'L6 · 600 bps' });
  const frame = indicators(
    model({ level_db: -60 }, (m) => m.onLog({ t: 99, dir: '<', text: 'SN 5' })),
    100,
  );
  assert.deepEqual([frame.at(-1).on, frame.at(-1).sub], [true, 'signal']);
  assert.equal(
    indicators(
      model({ level_db: -60 }, (m) => m.onLog({ t: 98, dir: '<', text: 'SN 5' })),
      100,
    ).at(-1).on,
    false,
  );
});

test('burst lights keep eight per light, a transmitted one first', () => {
  const b = new BurstStore();
  for (let i = 0; i < 10; i++) b.add({ t: i, light: 'DATA', dir: 'rx', secs: 0.5, name: `d${i}` });
  assert.equal(b.bursts.get('DATA').length, 8);
  b.add({ t: 9.1, light: 'DATA', dir: 'tx', secs: 0.05, name: 'mine' });
  b.add({ t: 9, light: 'ACK', dir: 'rx', secs: 1, red: true, name: 'ack' });
  b.add({ t: 9, light: 'NOPE', dir: 'rx', secs: 1 });
  let lit = b.lit(9.2);
  assert.equal(lit.lights.DATA.name, 'mine', 'at least 0.15 s long, and tx wins');
  assert.equal(lit.legend, 'DATA: sending mine');
  assert.equal(lit.lights.ACK.red, true);
  lit = b.lit(9.3);
  assert.equal(lit.lights.DATA.name, 'd9');
  b.clear();
  assert.equal(b.lit(9.3).legend, null);
});

test('S/N card: "––" off a link when history exists, bar and colours', () => {
  assert.equal(
    snr_view(
      model({ snr: 12 }, (m) => m.onHistory([[1, 2]])),
      100,
    ).value,
    '––',
  );
  const lone = snr_view(model({ snr: 12 }), 100);
  assert.deepEqual([lone.value, lone.colour, lone.stats], ['12.0', 'accent', 'no link']);
  const linked = model({ state: 'linked', peer: 'X', snr: 20, t: 200, link_t0: 150 }, (m) => {
    m.onLog({ t: 160, dir: '<', text: 'SN 10' });
    m.onLog({ t: 170, dir: '<', text: 'SN 20' });
  });
  const v = snr_view(linked, 200);
  assert.deepEqual([v.value, v.colour, v.stats], ['20.0', 'ok', 'min 10.0 · avg 15.0 · max 20.0']);
  assert.equal(v.width, 75);
  assert.deepEqual(v.scale, ['-10', '0', '10', '20', '30 dB']);
  assert.deepEqual([v.chart.t0, v.chart.t1, v.chart.hi], [149, 200, 30]);
  assert.equal(snr_view(model({ snr: -30 }), 0).width, 2);
  assert.equal(snr_view(model({ snr: -3 }), 0).colour, 'bad');
  assert.equal(snr_view(model({ mode: 'fm', snr: 60 }), 0).scale.at(-1), '50 dB');
  assert.equal(snr_view(model({ state: 'linked', peer: 'X' }), 0).stats, 'waiting for a frame');
});

test('speed card follows the direction of the last level entry', () => {
  const m = model({ state: 'linked', peer: 'X', bitrate_tx: '(4) 175 bps', bitrate_rx: '(12) 2400 bps' }, (mm) => {
    mm.onLog({ t: 101, dir: '<', text: 'BITRATE (12) 2400 bps RX' });
  });
  const v = speed_view(m);
  assert.deepEqual(
    [v.value, v.of, v.bps, v.txLegend, v.rxLegend],
    ['L12', 'of 17', '2,400 bps', 'TX L4 · 175 bps', 'RX L12 · 2400 bps'],
  );
  assert.deepEqual(
    v.bars.slice(0, 5).map((b) => [b.filled, b.tx]),
    [
      [true, false],
      [true, false],
      [true, false],
      [false, true],
      [false, false],
    ],
  );
  assert.equal(v.bars[11].rx, true);
  const fm = speed_view(model({ mode: 'fm' }));
  assert.deepEqual([fm.value, fm.bps, fm.bars.filter((b) => !b.hidden).length], ['––', 'no link', 11]);
});

test('data card discounts the send buffer', () => {
  const m = model({ tx_bytes: 0, rx_bytes: 0 }, (mm) => {
    mm.onLog({ t: 100, dir: '<', text: 'CONNECTED N0CALL N1CALL 2300' });
    mm.onStatus({ ...base, t: 110, state: 'linked', peer: 'N1CALL', tx_bytes: 5200, rx_bytes: 300, buffer: 2000 });
  });
  const d = data_view(m);
  assert.deepEqual(
    [d.sent, d.received, d.rate, d.buffer, d.bufferPct],
    ['5.20 kB', '300 B', '350.0 B/s this link', '2.00 kB', 100],
  );
  assert.equal(data_view(model({ tx_bytes: 12, rx_bytes: 5 })).rate, 'totals since start');
});

test('input meter: transmitting, clipping for 3 s, no audio, very low', () => {
  const clip = { until: 0 };
  const tx = input_meter(model({ ptt: true }), 0, clip);
  assert.deepEqual([tx.rms, tx.peakText, tx.chip.text, tx.fill], ['TX · n/a', 'TX · n/a', 'TRANSMITTING', 0]);
  assert.deepEqual([tx.floor, tx.floorText], [null, '—'], 'keyed before any floor was heard: no floor mark');
  const heard = model({ floor_db: -60 }, (mm) => mm.onStatus({ ...base, ptt: true, floor_db: -200 }));
  assert.deepEqual(
    [input_meter(heard, 0, { until: 0 }).floor, input_meter(heard, 0, { until: 0 }).floorText],
    [0, '-60.0 dB'],
  );
  const loud = input_meter(model({ level_db: -6, peak_db: -0.5 }), 1000, clip);
  assert.deepEqual([loud.clipping, loud.chip], [true, null]);
  const after = input_meter(model({ level_db: -20, peak_db: -12 }), 3999, clip);
  assert.equal(after.clipping, true);
  assert.equal(input_meter(model({ level_db: -20, peak_db: -12 }), 4000, clip).chip.text, 'OK');
  assert.equal(input_meter(model({ audio_ok: false }), 0, { until: 0 }).chip.text, 'NO AUDIO');
  assert.equal(input_meter(model({ level_db: -80, floor_db: -80.5 }), 0, { until: 0 }).chip.text, 'VERY LOW');
  const nopeak = input_meter(model({ level_db: -30 }), 0, { until: 0 });
  assert.equal(nopeak.peakText, '-20.0 dB', 'a status without peak_db shows level + 10');
  assert.equal(input_meter(model({ floor_db: -200 }), 0, { until: 0 }).floorText, '—');
});

test('constellation names and fade', () => {
  assert.deepEqual(
    [
      modulation_name('FSK', 2),
      modulation_name('OFDM', 4),
      modulation_name('OFDM', 9),
      modulation_name('PSK', 3),
      modulation_name('QAM', 11),
    ],
    ['4-FSK', 'OFDM 16QAM', 'OFDM 9 bits', '8PSK', 'PSK 11 bits'],
  );
  const c = {
    t: 100,
    level: 5,
    family: 'PSK',
    bits: 2,
    points: [
      [1, 0],
      [0, 1],
    ],
    ideal: [],
  };
  assert.deepEqual(constellation_view(c, 108.8), { chip: 'L5 · QPSK', line: '2 symbols of the last frame', fade: 1 });
  const fading = constellation_view(c, 109.1);
  assert.ok(Math.abs(fading.fade - 0.5) < 1e-9);
  assert.equal(fading.line, '2 symbols of the last frame · fading');
  assert.equal(constellation_view(c, 200).fade, 0);
  assert.equal(constellation_view(null, 0).line, 'Shows the symbols of each frame received on a link');
});

test('constellation line and next drawing step along the fade', () => {
  const c = {
    t: 100,
    level: 5,
    family: 'PSK',
    bits: 2,
    points: [
      [1, 0],
      [0, 1],
    ],
    ideal: [],
  };
  const plain = '2 symbols of the last frame';
  const cases = [
    // status time, line, seconds to the next step of the drawing
    [100, plain, 8.8],
    [108.3, plain, 0.5],
    [109.1, `${plain} · fading`, 0],
    [109.4, plain, Infinity],
    [200, plain, Infinity],
  ];
  for (const [t, line, next] of cases) {
    assert.equal(constellation_view(c, t).line, line, `line at ${t}`);
    const got = constellation_next_step(c, t);
    assert.ok(next === Infinity ? got === Infinity : Math.abs(got - next) < 1e-9, `next step at ${t}: ${got}`);
  }
  assert.equal(constellation_next_step(null, 0), Infinity);
});

test('burst lights tell when they next light or go out', () => {
  const b = new BurstStore();
  assert.equal(b.next_change(5), Infinity);
  b.add({ t: 10, light: 'DATA', dir: 'rx', secs: 0.5, name: 'd' });
  b.add({ t: 10.2, light: 'ACK', dir: 'tx', secs: 1, name: 'a' });
  const cases = [
    [9, 1],
    [10.1, 0.1],
    [10.3, 0.2],
    [10.6, 0.6],
    [11.2, Infinity],
  ];
  for (const [now, next] of cases) {
    const got = b.next_change(now);
    assert.ok(next === Infinity ? got === Infinity : Math.abs(got - next) < 1e-9, `at ${now}: ${got}`);
  }
});

// KISS command 0 frame: CQ <- N2CALL-2, UI, no layer 3, text.
function kiss_line(text) {
  const addr = (call, ssid, last) =>
    [...call.padEnd(6, ' ')].map((c) => c.charCodeAt(0) << 1).concat([0x60 | (ssid << 1) | (last ? 1 : 0)]);
  const frame = [
    0x00,
    ...addr('CQ', 0, false),
    ...addr('N2CALL', 2, true),
    0x03,
    0xf0,
    ...[...text].map((c) => c.charCodeAt(0)),
  ];
  const hex = [0xc0, ...frame, 0xc0].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${frame.length} ${hex}`;
}

test('describe_kiss_broadcast decodes KISS and AX.25 as text', () => {
  assert.equal(
    describe_kiss_broadcast(kiss_line('QRV on 14.105 MHz, 73')),
    'Broadcast N2CALL-2 → CQ: QRV on 14.105 MHz, 73',
  );
  assert.equal(describe_kiss_broadcast(kiss_line('<b>hi</b>\r\n&\u0001')), 'Broadcast N2CALL-2 → CQ: <b>hi</b>  &.');
  assert.equal(describe_kiss_broadcast('20 C000ZZ'), 'KISS broadcast heard (20 bytes)');
  assert.equal(describe_kiss_broadcast('3 c000c'), 'KISS broadcast heard (3 bytes)');
  assert.equal(describe_kiss_broadcast('1 c000c0'), 'KISS broadcast heard (1 bytes)');
  assert.equal(describe_kiss_broadcast('4 c002414243c0'), 'Broadcast heard, 3 bytes: ABC');
  assert.equal(describe_kiss_broadcast('4 c002dbdcdbdd41c0'), 'Broadcast heard, 3 bytes: ..A');
  assert.equal(describe_kiss_broadcast('2 c00541c0'), 'KISS broadcast heard (2 bytes)');
  assert.equal(
    describe_kiss_broadcast(`9 c000${'86a2'}c0`),
    'KISS broadcast heard (9 bytes)',
    'running out of address bytes',
  );
  assert.match(describe_kiss_broadcast(kiss_line('x'.repeat(100))), /: x{79}…$/);
});

test('recent events: the filter and the texts', () => {
  const m = model({}, (mm) => {
    for (const [dir, text] of [
      ['<', 'CONNECTED N0CALL N1CALL NARROW'],
      ['<', 'PENDING'],
      ['<', 'DISCONNECTED'],
      ['<', 'CANCELPENDING'],
      ['<', 'CQFRAME N2CALL-2 500'],
      ['<', 'CQFRAME N2CALL-2 0'],
      ['<', 'BITRATE (5)  1200 bps RX'],
      ['D<', '12'],
      ['D>', '40 bytes'],
      ['K>', '30'],
      ['>', 'LISTEN ON'],
      ['>', 'VERSION'],
      ['#', 'tune 3 s'],
      ['#', 'started'],
      ['<', 'MISSING SOUNDCARD'],
      ['<', 'BUFFER 0'],
    ])
      mm.onLog({ t: 100, dir, text });
  });
  const texts = recent_events(m, 50)
    .map((r) => r.text)
    .reverse();
  assert.deepEqual(texts, [
    'Connected N0CALL → N1CALL · FM narrow',
    'Link request heard',
    'Disconnected',
    'Request cancelled',
    'CQ from N2CALL-2 · 500 Hz',
    'CQ from N2CALL-2',
    'Frame heard (5) 1200 bps RX',
    'Received 12 bytes',
    'Queued 40 bytes to send',
    'Client: LISTEN ON',
    'tune 3 s',
    'MISSING SOUNDCARD',
  ]);
  assert.equal(recent_events(m).length, 7);
  assert.equal(recent_events(m)[0].title, '< MISSING SOUNDCARD');
  assert.equal(event_text({ kind: 'data', dir: 'K>', text: '30' }), 'KISS frame to send, 30 bytes');
});

test('system card cells and notes', () => {
  assert.equal(system_view(null), null);
  const v = system_view({
    os: 'linux',
    cpus: 8,
    every: 5,
    cpu_pct: 3.25,
    cpu_sys_pct: 12.4,
    rss_mb: 80,
    mem_used_mb: 7400,
    mem_total_mb: 8000,
    rx_lag_s: 0.6,
    rx_lag_max_s: 1.25,
    underruns: 4,
    underruns_1m: 1,
    cb_max_ms: 0.5,
    late: 0,
    late_1m: 0,
    in_lost: 1,
    out_lost: 2,
    in_lost_1m: 0,
    out_lost_1m: 0,
    unavailable: { rx_lag_s: 'no receiver', cpu_sys_pct: 'no /proc/stat', odd_key: 'x' },
  });
  assert.equal(v.note, 'Linux · 8 cores · every 5 s');
  assert.deepEqual(
    v.cells.map((c) => [c.value, c.sub, c.warn]),
    [
      ['3.3 %', 'engine, of one core · system 12 % of 8 cores', false],
      ['80 MB', 'engine · system 7.2 GB of 7.8 GB (93 %)', true],
      ['600 ms', 'behind the input · 1.3 s at most in the last minute', true],
      ['1', 'in the last minute · 4 since the start · callback 0.50 ms at most', true],
      ['0', 'in the last minute · 0 since the start', false],
      ['0', 'in the last minute · input 1, output 2 since the start', false],
    ],
  );
  assert.deepEqual(v.notes, ['System CPU: no /proc/stat', 'odd_key: x']);
  const bare = system_view({ os: 'plan9' });
  assert.equal(bare.note.startsWith('plan9'), true);
  assert.deepEqual(bare.cells.map((c) => [c.value, c.sub]).slice(0, 3), [
    ['—', 'not reported'],
    ['—', 'not reported'],
    ['—', 'no receiver reading yet'],
  ]);
});

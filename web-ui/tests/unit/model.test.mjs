import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StatusModel, classify_log_line, engine_now, parse_bitrate } from '../../assets/js/model.js';
import { band_info, band_of_status, band_of_word, passband_of } from '../../assets/js/band.js';

const hello = { type: 'hello', version: 'VERSION 0.1.0 Corvane demo', demo: true, features: ['tests'], ui_build: 'x' };
const status = (over = {}) => ({
  type: 'status',
  t: 100,
  state: 'idle',
  listen: true,
  mycalls: ['N0CALL'],
  mode: 'hf',
  bw: 2300,
  level_db: -40,
  floor_db: -61,
  ...over,
});
const log = (t, dir, text) => ({ type: 'log', t, dir, text });

function fresh() {
  const m = new StatusModel(() => 1234);
  m.onHello(hello);
  return m;
}

test('engine_now runs the engine clock on from its last status by the page time since', () => {
  // [status t, page ms it came at, frame's page ms, engine seconds]
  const rows = [
    [100, 5000, 5000, 100, 'at the moment the status came'],
    [100, 5000, 7500, 102.5, 'page time since the status is added'],
    [100, 5000, 4984, 100, 'a frame begun before the status came does not go back in time'],
    ['100.25', 5000, 5250, 100.5, 'a status time given as text'],
    [0, 5000, 6000, 1, 'an engine clock at zero is still a clock'],
    [undefined, 5000, 6000, 6, 'a status without a time: the page clock'],
    ['soon', 5000, 6000, 6, 'a time that is not a number: the page clock'],
  ];
  for (const [t, at, now, want, name] of rows) {
    const m = new StatusModel(() => at);
    m.onHello(hello);
    m.onStatus(status({ t }));
    assert.equal(engine_now(m, now), want, name);
  }
  const none = new StatusModel(() => 5000);
  assert.equal(engine_now(none, 8000), 8, 'no status yet: the page clock');
  none.onHello(hello);
  none.onStatus(status({ t: 50 }));
  none.onHello(hello);
  assert.equal(engine_now(none, 9000), 9, "a new engine forgets the last one's status");
});

test('classify_log_line by direction and first word', () => {
  const rows = [
    ['K<', '12 c0ff', 'cq'],
    ['D>', '100', 'data'],
    ['D<', '5', 'data'],
    ['K>', '9', 'data'],
    ['#', 'ptt refused by device', 'warn'],
    ['#', 'Missing soundcard', 'warn'],
    ['#', 'ERROR x', 'warn'],
    ['#', 'tune 3 s', 'note'],
    ['>', 'CONNECT N0CALL N1CALL', 'in'],
    ['<', 'CONNECTED A B 500', 'link'],
    ['<', 'PENDING', 'link'],
    ['<', 'DISCONNECTED', 'end'],
    ['<', 'CANCELPENDING', 'end'],
    ['<', 'CQFRAME N2CALL-2 500', 'cq'],
    ['<', 'MISSING SOUNDCARD', 'warn'],
    ['<', 'PTT ON', 'ptt'],
    ['<', 'BUFFER 0', 'out'],
    ['<', '', 'out'],
  ];
  for (const [dir, text, kind] of rows) assert.equal(classify_log_line(dir, text), kind, `${dir} ${text}`);
});

test('parse_bitrate takes the first "(level) bps" match', () => {
  assert.deepEqual(parse_bitrate('BITRATE (4) 175 bps TX'), { level: 4, bps: 175 });
  assert.deepEqual(parse_bitrate('BITRATE (12)   2400bps RX'), { level: 12, bps: 2400 });
  assert.equal(parse_bitrate('BITRATE 175 bps'), null);
  assert.equal(parse_bitrate(null), null);
});

test('band codes from a status and from the CONNECTED word', () => {
  assert.equal(band_of_status({ mode: 'fm', fm_bw: 'wide' }), -2);
  assert.equal(band_of_status({ mode: 'fm' }), -1);
  assert.equal(band_of_status({ mode: 'hf', bw: 500 }), 500);
  assert.equal(band_of_word('NARROW'), -1);
  assert.equal(band_of_word('wide'), -2);
  assert.equal(band_of_word('2750'), 2750);
  assert.equal(band_of_word('x'), 0);
  assert.deepEqual(passband_of(-2), { lo: 258, hi: 5695, label: 'FM wide' });
  assert.equal(passband_of(1000), null);
  assert.deepEqual([band_info(1000).label, band_info(1000).snrTop, band_info(1000).topLevel], ['1000 Hz', 30, 17]);
  assert.equal(band_info(-1).topLevel, 11);
});

test('linkState follows connection, status and the operator flags', () => {
  const m = new StatusModel();
  assert.equal(m.linkState(), 'offline');
  m.onHello(hello);
  assert.equal(m.linkState(), 'offline');
  m.onStatus(status({ listen: false }));
  assert.equal(m.linkState(), 'idle');
  m.onStatus(status());
  assert.equal(m.linkState(), 'listening');
  m.onLog(log(101, '>', 'CONNECT N0CALL N1CALL'));
  m.onStatus(status({ state: 'connecting' }));
  assert.equal(m.linkState(), 'calling');
  m.onStatus(status({ state: 'linked', peer: 'N1CALL' }));
  assert.equal(m.linkState(), 'connected');
  m.onLog(log(102, '>', 'DISCONNECT'));
  assert.equal(m.linkState(), 'disconnecting');
  m.onStatus(status({ state: 'idle' }));
  assert.equal(m.linkState(), 'listening');
  m.onStatus(status({ state: 'connecting' }));
  assert.equal(m.linkState(), 'answering');
  m.onConn({ type: 'conn', up: false, error: 'gone' });
  assert.equal(m.linkState(), 'offline');
  assert.equal(m.status, null);
  assert.equal(m.connError, 'gone');
});

test('CONNECTED gives the direction by mycalls or a CONNECT sent', () => {
  const m = fresh();
  m.onStatus(status());
  m.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL 2300'));
  assert.deepEqual([m.current.peer, m.current.dir, m.current.bw, m.current.t0], ['N1CALL', 'out', 2300, 110]);

  const n = fresh();
  n.onStatus(status({ mycalls: [] }));
  n.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL 2300'));
  assert.deepEqual([n.current.peer, n.current.dir], ['N0CALL', 'in']);

  const c = fresh();
  c.onStatus(status({ mycalls: [] }));
  c.onLog(log(109, '>', 'CONNECT N0CALL N1CALL'));
  c.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL NARROW'));
  assert.deepEqual([c.current.peer, c.current.dir, c.current.bw, c.calling], ['N1CALL', 'out', -1, false]);
});

test('a three-word CONNECTED changes nothing; a second one replaces the link', () => {
  const m = fresh();
  m.onStatus(status());
  m.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL'));
  assert.equal(m.current, null);
  m.onLog(log(111, '<', 'CONNECTED N0CALL N1CALL 500'));
  m.onLog(log(112, '<', 'PTT ON'));
  m.onLog(log(120, '<', 'CONNECTED N0CALL N2CALL 2750'));
  assert.equal(m.sessions.length, 1);
  assert.equal(m.sessions[0].endReason, 'replaced');
  assert.deepEqual(m.sessions[0].tx, [[112, 120]]);
  assert.equal(m.current.peer, 'N2CALL');
});

test('DISCONNECTED ends local after the operator asked, else remote', () => {
  const m = fresh();
  m.onStatus(status());
  m.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL 500'));
  m.onStatus(status({ state: 'linked', peer: 'N1CALL' }));
  m.onLog(log(111, '>', 'ABORT'));
  m.onLog(log(112, '<', 'DISCONNECTED'));
  assert.equal(m.sessions[0].endReason, 'local');
  assert.equal(m.disconnecting, false);
  m.onLog(log(113, '<', 'CONNECTED N0CALL N1CALL 500'));
  m.onLog(log(114, '<', 'DISCONNECTED'));
  assert.equal(m.sessions[0].endReason, 'remote');
});

test('joining mid-link starts an outgoing link at link_t0', () => {
  const m = fresh();
  m.onStatus(status({ state: 'linked', peer: 'N1CALL', link_t0: 90, tx_bytes: 500, rx_bytes: 20 }));
  assert.deepEqual([m.current.peer, m.current.dir, m.current.t0, m.current.bw], ['N1CALL', 'out', 90, 2300]);
  m.onStatus(status({ state: 'linked', peer: 'N1CALL', tx_bytes: 700, rx_bytes: 20 }));
  assert.equal(m.current.txBytes, 200);
});

test('byte counters rebase so that bytes counted from log lines stay counted', () => {
  const m = fresh();
  m.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL 2300'));
  assert.ok(Number.isNaN(m.current.tx0));
  m.onLog(log(111, 'D>', '100 bytes'));
  m.onLog(log(112, 'D>', '50'));
  m.onLog(log(112, 'D<', '7'));
  m.onStatus(status({ state: 'linked', peer: 'N1CALL', tx_bytes: 1000, rx_bytes: 40 }));
  assert.deepEqual([m.current.txBytes, m.current.rxBytes], [150, 7]);
  m.onStatus(status({ state: 'linked', peer: 'N1CALL', tx_bytes: 1200, rx_bytes: 41 }));
  assert.deepEqual([m.current.txBytes, m.current.rxBytes], [350, 8]);
});

test('BITRATE and SN lines feed the current link; outside a link BITRATE RX is a heard frame', () => {
  const m = fresh();
  m.onStatus(status());
  m.onLog(log(105, '<', 'BITRATE (5) 1200 bps RX'));
  assert.equal(m.events.at(-1).kind, 'cq');
  assert.equal(m.lastRxAt, 105);
  m.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL 2300'));
  m.onStatus(status({ state: 'linked', peer: 'N1CALL' }));
  m.onLog(log(111, '<', 'BITRATE (4) 175 bps TX'));
  m.onLog(log(112, '<', 'BITRATE (6) 600 bps RX'));
  m.onLog(log(113, '<', 'SN 12.5'));
  m.onLog(log(114, '<', 'SN x'));
  assert.equal(m.events.at(-3).kind, 'out');
  assert.deepEqual(m.current.levels, [
    [111, 4, 'tx'],
    [112, 6, 'rx'],
  ]);
  assert.deepEqual(m.current.rx, [[112, 6]]);
  assert.equal(m.current.maxLevel, 6);
  assert.deepEqual(m.current.snr, [[113, 12.5]]);
  assert.equal(m.lastRxAt, 114);
});

test('status: peak hold, level and S/N histories, buffer and rates', () => {
  const m = fresh();
  m.onStatus(status({ t: 100, peak_db: -20 }));
  m.onStatus(status({ t: 101, peak_db: -30 }));
  assert.equal(m.peakHold, -20);
  m.onStatus(status({ t: 102.5, peak_db: -30 }));
  assert.equal(m.peakHold, -30);
  m.onStatus(status({ t: 103, peak_db: -5, ptt: true, level_db: -1 }));
  assert.equal(m.peakHold, -30, 'no peak hold while keyed');
  assert.equal(m.levelHist.length, 3, 'no level while keyed');
  m.onStatus(status({ t: 800, level_db: -50 }));
  assert.deepEqual(m.levelHist, [[800, -50]]);
  m.onStatus(status({ t: 801, state: 'linked', peer: 'X', snr: 5, buffer: 300, bitrate_tx: '(3) 100 bps' }));
  m.onStatus(status({ t: 801.5, state: 'linked', peer: 'X', snr: 6, buffer: 10, bitrate_tx: 'none' }));
  m.onStatus(status({ t: 802, state: 'linked', peer: 'X', snr: 7 }));
  assert.deepEqual(m.snrHist, [
    [801, 5],
    [802, 7],
  ]);
  assert.deepEqual(m.lastTxRate, { level: 3, bps: 100 });
  assert.equal(m.maxBuffer, 10, 'the buffer maximum counts from the link start');
});

test('the 2001st log line trims the list to 1500', () => {
  const m = fresh();
  for (let i = 0; i < 2000; i++) m.onLog(log(i, '<', `BUFFER ${i}`));
  assert.equal(m.events.length, 2000);
  m.onLog(log(2000, '<', 'BUFFER 2000'));
  assert.equal(m.events.length, 1500);
  assert.equal(m.events[0].text, 'BUFFER 501');
});

test('a hello on a live connection resets the client state but keeps sessions and hello fields', () => {
  const m = fresh();
  m.onStatus(status());
  m.onLog(log(110, '<', 'CONNECTED N0CALL N1CALL 2300'));
  m.onLog(log(111, '<', 'DISCONNECTED'));
  m.onActivity({ t: 111, kind: 'connect', text: 'x' });
  m.onHistory([[1, 2]]);
  const rev = m.rev;
  m.onHello({ ...hello, version: 'VERSION 2' });
  assert.equal(m.status, null);
  assert.deepEqual([m.events.length, m.activity.length, m.snrHist.length], [0, 0, 0]);
  assert.equal(m.sessions.length, 1);
  assert.equal(m.version, 'VERSION 2');
  assert.ok(m.rev > rev);
});

// A short sequence as the demo engine sends it after a connect.
test('a recorded demo sequence builds one outgoing link with its data', () => {
  const m = new StatusModel();
  const msgs = [
    { type: 'conn', up: true, addr: '127.0.0.1:1' },
    { type: 'hello', version: 'VERSION 0.1.0 Corvane demo', demo: true, features: [], top_hz: 4000 },
    {
      type: 'history',
      snr: [
        [50, 9],
        [51, 10],
      ],
    },
    { type: 'activity', t: 60, kind: 'info', text: 'engine started' },
    {
      type: 'status',
      t: 100,
      state: 'idle',
      listen: true,
      mycalls: ['N0CALL'],
      mode: 'hf',
      bw: 2300,
      tx_bytes: 0,
      rx_bytes: 0,
      level_db: -45,
      floor_db: -61,
    },
    { type: 'log', t: 108, dir: '<', text: 'CQFRAME N2CALL-2 500' },
    { type: 'log', t: 114, dir: '>', text: 'CONNECT N0CALL N1CALL' },
    {
      type: 'status',
      t: 114.2,
      state: 'connecting',
      listen: true,
      mycalls: ['N0CALL'],
      mode: 'hf',
      bw: 2300,
      tx_bytes: 0,
      rx_bytes: 0,
    },
    { type: 'log', t: 118, dir: '<', text: 'CONNECTED N0CALL N1CALL 2300' },
    { type: 'log', t: 118.5, dir: '<', text: 'PTT ON' },
    { type: 'log', t: 119, dir: '<', text: 'BITRATE (4) 175 bps TX' },
    { type: 'log', t: 119.1, dir: 'D>', text: '5200' },
    {
      type: 'status',
      t: 120,
      state: 'linked',
      peer: 'N1CALL',
      listen: true,
      mycalls: ['N0CALL'],
      mode: 'hf',
      bw: 2300,
      tx_bytes: 5200,
      rx_bytes: 0,
      snr: 14,
      compression: 'TEXT',
    },
    { type: 'log', t: 121, dir: '<', text: 'PTT OFF' },
    { type: 'log', t: 122, dir: '<', text: 'SN 14.0' },
  ];
  for (const msg of msgs) {
    if (msg.type === 'conn') m.onConn(msg);
    else if (msg.type === 'hello') m.onHello(msg);
    else if (msg.type === 'history') m.onHistory(msg.snr);
    else if (msg.type === 'activity') m.onActivity(msg);
    else if (msg.type === 'status') m.onStatus(msg);
    else if (msg.type === 'log') m.onLog(msg);
  }
  assert.equal(m.linkState(), 'connected');
  const c = m.current;
  assert.deepEqual([c.peer, c.dir, c.bw, c.txBytes, c.rxBytes], ['N1CALL', 'out', 2300, 5200, 0]);
  assert.deepEqual(c.tx, [[118.5, 121]]);
  assert.deepEqual(c.snr, [[122, 14]]);
  assert.deepEqual(
    m.events.map((e) => e.kind),
    ['cq', 'in', 'link', 'ptt', 'out', 'data', 'ptt', 'out'],
  );
  assert.deepEqual(m.snrHist, [
    [50, 9],
    [51, 10],
    [120, 14],
  ]);
  assert.equal(m.activity.length, 1);
});

test('an idle status right after CONNECT keeps the call; one that stays idle past 5 s cancels it', () => {
  const m = fresh();
  m.onStatus(status({ t: 100 }));
  m.onLog(log(100, '>', 'CONNECT N0CALL N1CALL'));
  m.onStatus(status({ t: 100.25 }));
  m.onLog(log(100.3, '<', 'PENDING'));
  m.onStatus(status({ t: 100.5, state: 'connecting' }));
  assert.equal(m.linkState(), 'calling', 'the engine reports idle until its PENDING');
  m.onStatus(status({ t: 101, state: 'idle' }));
  assert.equal(m.calling, false, 'back to idle after connecting: the call is over');
  m.onLog(log(200, '>', 'CONNECT N0CALL N1CALL'));
  m.onStatus(status({ t: 204.9 }));
  assert.equal(m.calling, true);
  m.onStatus(status({ t: 205.1 }));
  assert.equal(m.calling, false, 'a refused CONNECT does not mark a later incoming call as ours');
});

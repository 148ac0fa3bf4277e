import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  NO_AUDIO,
  NOT_STREAMED,
  RxPlayer,
  STREAM_ENDED,
  decode_frame,
  schedule,
  volume_gain,
} from '../../assets/js/rx_audio.js';

test('volume curve: 0 mutes, 50 is unity, 100 four times, 25 half', () => {
  assert.deepEqual([0, 25, 50, 100].map(volume_gain), [0, 0.5, 1, 4]);
});

test('frames decode as signed little-endian 16-bit, odd bytes and short frames ignored', () => {
  const buf = new Uint8Array([0x00, 0x80, 0xff, 0x7f, 0x01, 0x00, 0x07]).buffer;
  assert.deepEqual(Array.from(decode_frame(buf)), [-1, 32767 / 32768, 1 / 32768]);
  assert.equal(decode_frame(new Uint8Array([1]).buffer), null);
  assert.equal(decode_frame(new Uint8Array(0)), null);
});

test('a cursor in the past or too far ahead restarts 0.2 s ahead', () => {
  const r = (s) => [+s.start.toFixed(6), +s.cursor.toFixed(6)];
  assert.deepEqual(r(schedule(0, 10, 0.1)), [10.2, 10.3]);
  assert.deepEqual(r(schedule(10.3, 10.1, 0.1)), [10.3, 10.4]);
  assert.deepEqual(r(schedule(11, 10.1, 0.1)), [10.3, 10.4]);
  assert.deepEqual(r(schedule(10.9, 10.1, 0.1)), [10.9, 11]);
});

class FakeContext {
  constructor() {
    this.currentTime = 5;
    this.started = [];
    this.destination = {};
  }
  async resume() {}
  createGain() {
    const g = {
      gain: {
        value: 1,
        setTargetAtTime: (v) => {
          g.gain.value = v;
        },
      },
      connect() {},
      disconnect() {
        g.gone = true;
      },
    };
    this.lastGain = g;
    return g;
  }
  createBuffer(ch, n, rate) {
    const data = new Float32Array(n);
    return { duration: n / rate, getChannelData: () => data };
  }
  createBufferSource() {
    return { connect() {}, start: (at) => this.started.push(at) };
  }
}

function timers() {
  const t = { intervals: new Map(), next: 1 };
  t.setInterval = (fn) => {
    const id = t.next++;
    t.intervals.set(id, fn);
    return id;
  };
  t.clearInterval = (id) => t.intervals.delete(id);
  t.tick = () => [...t.intervals.values()].forEach((fn) => fn());
  return t;
}

test('desktop: frames from the channel play back to back; the watchdog ends after 3 s', async () => {
  let now = 0;
  const calls = [];
  let channel;
  const host = {
    host: 'app',
    channel: () => (channel = {}),
    call: async (name, args) => {
      calls.push([name, args]);
    },
  };
  const ctx = new FakeContext();
  const tm = timers();
  const player = new RxPlayer({ host, makeContext: () => ctx, timers: tm, clock: () => now });
  const ends = [];
  await player.start(100, (r) => ends.push(r));
  assert.equal(player.playing, true);
  assert.deepEqual(calls, [['rx_audio_start', { onAudio: channel }]]);
  assert.equal(ctx.lastGain.gain.value, 4);
  const frame = new Uint8Array(3200).buffer; // 0.1 s
  channel.onmessage(frame);
  channel.onmessage(frame);
  assert.deepEqual(
    ctx.started.map((x) => +x.toFixed(3)),
    [5.2, 5.3],
  );
  ctx.currentTime = 9; // late: the schedule restarts ahead, not in the past
  channel.onmessage(frame);
  assert.equal(+ctx.started.at(-1).toFixed(3), 9.2);
  now = 3000;
  tm.tick();
  assert.deepEqual(ends, []);
  now = 3001;
  tm.tick();
  assert.deepEqual(ends, [NO_AUDIO]);
  assert.equal(player.playing, false);
  assert.deepEqual(calls.at(-1), ['rx_audio_stop', {}]);
  channel.onmessage(frame);
  assert.equal(ctx.started.length, 3, 'a stopped channel plays nothing');
});

test('desktop: a refused start rejects and leaves the player stopped', async () => {
  const host = {
    host: 'app',
    channel: () => ({}),
    call: async (name) => {
      if (name === 'rx_audio_start') throw 'not connected to an engine';
    },
  };
  const player = new RxPlayer({ host, makeContext: () => new FakeContext(), timers: timers(), clock: () => 0 });
  await assert.rejects(player.start(50), (e) => e === 'not connected to an engine');
  assert.equal(player.playing, false);
});

class FakeWs {
  static last;
  constructor(url) {
    this.url = url;
    FakeWs.last = this;
  }
  close() {
    this.closed = true;
  }
}

test('browser: the audio socket, its refusal and its end', async () => {
  const host = { host: 'web', socket_url: (p) => `ws://h:1/${p.slice(2)}?token=t` };
  const tm = timers();
  const player = new RxPlayer({
    host,
    makeContext: () => new FakeContext(),
    WebSocket: FakeWs,
    timers: tm,
    clock: () => 0,
  });
  const tick = () => new Promise((r) => setImmediate(r));
  const refused = player.start(50);
  await tick();
  FakeWs.last.onerror();
  FakeWs.last.onclose?.();
  await assert.rejects(refused, { message: NOT_STREAMED });
  assert.equal(player.playing, false);
  assert.equal(tm.intervals.size, 0);

  const ends = [];
  const started = player.start(50, (r) => ends.push(r));
  await tick();
  const ws = FakeWs.last;
  assert.equal(ws.url, 'ws://h:1/audio?token=t');
  assert.equal(ws.binaryType, 'arraybuffer');
  ws.onopen();
  await started;
  assert.equal(player.playing, true);
  ws.onclose();
  assert.deepEqual(ends, [STREAM_ENDED]);
  assert.equal(player.playing, false);
});

test('starting again stops the previous playback first', async () => {
  const calls = [];
  const host = {
    host: 'app',
    channel: () => ({}),
    call: async (name) => {
      calls.push(name);
    },
  };
  const player = new RxPlayer({ host, makeContext: () => new FakeContext(), timers: timers(), clock: () => 0 });
  await player.start(50);
  await player.start(50);
  assert.deepEqual(calls, ['rx_audio_start', 'rx_audio_stop', 'rx_audio_start']);
  assert.equal(player.playing, true);
});

test('two starts in quick succession leave one stream, one watchdog and one gain', async () => {
  const tick = () => new Promise((r) => setImmediate(r));
  const cases = [
    // the first start is overtaken: while the context resumes / while its socket opens
    ['resume', async () => {}],
    ['open', tick],
  ];
  for (const [when, between] of cases) {
    const sockets = [];
    class Ws {
      constructor(url) {
        this.url = url;
        sockets.push(this);
      }
      close() {
        this.closed = true;
      }
    }
    const host = { host: 'web', socket_url: () => 'ws://h:1/audio' };
    const tm = timers();
    const ctx = new FakeContext();
    const gains = [];
    const make = ctx.createGain.bind(ctx);
    ctx.createGain = () => {
      const g = make();
      gains.push(g);
      return g;
    };
    const player = new RxPlayer({ host, makeContext: () => ctx, WebSocket: Ws, timers: tm, clock: () => 0 });
    const ends = [];
    const first = player.start(50, (r) => ends.push(['first', r]));
    await between();
    const second = player.start(50, (r) => ends.push(['second', r]));
    await tick();
    const open = sockets.filter((s) => !s.closed);
    assert.equal(open.length, 1, `${when}: one socket stays open`);
    open[0].onopen();
    await Promise.all([first, second]);
    assert.equal(player.playing, true, when);
    assert.equal(tm.intervals.size, 1, `${when}: one watchdog`);
    assert.deepEqual(
      gains.map((g) => g.gone === true),
      [...Array(gains.length - 1).fill(true), false],
      `${when}: earlier gains disconnected`,
    );
    for (const s of sockets) s.onclose?.();
    assert.deepEqual(ends, [['second', STREAM_ENDED]], when);
    assert.equal(player.playing, false, when);
  }
});

test('browser: a socket that never opens ends with the watchdog instead of hanging', async () => {
  let now = 0;
  const tm = timers();
  const host = { host: 'web', socket_url: () => 'ws://h:1/audio' };
  const player = new RxPlayer({
    host,
    makeContext: () => new FakeContext(),
    WebSocket: FakeWs,
    timers: tm,
    clock: () => now,
  });
  const ends = [];
  const started = player.start(50, (r) => ends.push(r));
  await new Promise((r) => setImmediate(r));
  now = 3001;
  tm.tick();
  await started;
  assert.deepEqual(ends, [NO_AUDIO]);
  assert.equal(FakeWs.last.closed, true);
  assert.equal(player.playing, false);
});

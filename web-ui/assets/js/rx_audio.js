// The received-audio player: 16-bit little-endian mono frames at 16 kHz from the
// shell's binary channel (desktop) or the engine's "./audio" WebSocket (browser),
// scheduled back to back on one audio context with a short lead.

export const RATE = 16000;
const LEAD_S = 0.2;
const MAX_AHEAD_S = 0.8;
const WATCHDOG_MS = 500;
const SILENCE_MS = 3000;
export const NO_AUDIO = 'no audio from the engine (restarting or stopped)';
export const NOT_STREAMED = 'the engine does not stream its received audio here';
export const STREAM_ENDED = 'the audio stream ended (the engine restarting or stopped)';

export const volume_gain = (v) => (Number(v) <= 0 ? 0 : 4 ** ((Number(v) - 50) / 50));

// Samples of one frame as floats, or null for a frame under two bytes.
export function decode_frame(buf) {
  const bytes =
    buf instanceof ArrayBuffer ? new Uint8Array(buf) : new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
  const n = bytes.length >> 1;
  if (n === 0) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, n * 2);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = view.getInt16(i * 2, true) / 32768;
  return out;
}

// Where a frame of `dur` seconds starts: at the cursor, unless the cursor fell
// behind the clock or ran too far ahead, when the schedule restarts with a lead.
export function schedule(cursor, now, dur) {
  const start = cursor < now || cursor > now + MAX_AHEAD_S ? now + LEAD_S : cursor;
  return { start, cursor: start + dur };
}

export class RxPlayer {
  // env: {host, makeContext() → AudioContext, WebSocket, timers, clock}
  constructor(env) {
    this.env = env;
    this.ctx = null;
    this.gain = null;
    this.cursor = 0;
    this.lastFrameAt = 0;
    this.watchdog = null;
    this.stopFn = null;
    // Each start takes the next number; a start that a later one overtook while
    // it waited (the context's resume, the socket's open) gives up, so two quick
    // presses of Play leave one stream and one watchdog.
    this.starts = 0;
    this.listeners = new Set();
  }

  get playing() {
    return this.stopFn != null;
  }

  on_change(fn) {
    this.listeners.add(fn);
  }

  changed() {
    for (const fn of this.listeners) fn();
  }

  play(buf) {
    const samples = decode_frame(buf);
    if (!samples || !this.ctx || !this.gain) return;
    this.lastFrameAt = this.env.clock();
    const b = this.ctx.createBuffer(1, samples.length, RATE);
    b.getChannelData(0).set(samples);
    const s = schedule(this.cursor, this.ctx.currentTime, samples.length / RATE);
    const src = this.ctx.createBufferSource();
    src.buffer = b;
    src.connect(this.gain);
    src.start(s.start);
    this.cursor = s.cursor;
  }

  set_volume(v) {
    if (this.gain && this.ctx) this.gain.gain.setTargetAtTime(volume_gain(v), this.ctx.currentTime, 0.02);
  }

  async start(volume, on_end) {
    const mine = ++this.starts;
    this.stop();
    if (!this.ctx) this.ctx = this.env.makeContext();
    try {
      await this.ctx.resume?.();
    } catch {
      /* a suspended context still schedules */
    }
    if (mine !== this.starts) return;
    this.gain = this.ctx.createGain();
    this.gain.gain.value = volume_gain(volume);
    this.gain.connect(this.ctx.destination);
    this.cursor = 0;
    this.lastFrameAt = this.env.clock();
    let active = true;
    let ended = false;
    const end = (reason) => {
      if (ended) return;
      ended = true;
      active = false;
      if (mine !== this.starts) return;
      this.stop();
      on_end?.(reason);
    };
    const { timers } = this.env;
    this.watchdog = timers.setInterval(() => {
      if (this.env.clock() - this.lastFrameAt > SILENCE_MS) end(NO_AUDIO);
    }, WATCHDOG_MS);
    const host = this.env.host;
    if (host.host === 'app') {
      const ch = host.channel();
      ch.onmessage = (buf) => {
        if (active) this.play(buf);
      };
      this.stopFn = () => {
        active = false;
        host.call('rx_audio_stop', {}).catch(() => {});
      };
      try {
        await host.call('rx_audio_start', { onAudio: ch });
      } catch (e) {
        ended = true;
        if (mine !== this.starts) return;
        this.stop();
        throw e;
      }
    } else {
      await new Promise((resolve, reject) => {
        const ws = new this.env.WebSocket(host.socket_url('./audio'));
        ws.binaryType = 'arraybuffer';
        let opened = false;
        this.stopFn = () => {
          active = false;
          ws.onclose = null;
          ws.onerror = null;
          try {
            ws.close();
          } catch {
            /* already closed */
          }
          // Stopped (or overtaken) before the socket opened: nothing to report.
          if (!opened) resolve();
        };
        ws.onopen = () => {
          opened = true;
          resolve();
        };
        ws.onmessage = (ev) => {
          if (active && typeof ev.data !== 'string') this.play(ev.data);
        };
        ws.onerror = () => {
          if (opened) return;
          ended = true;
          reject(new Error(NOT_STREAMED));
          this.stop();
        };
        ws.onclose = () => {
          if (!opened) {
            if (!ended) {
              ended = true;
              reject(new Error(NOT_STREAMED));
              this.stop();
            }
            return;
          }
          end(STREAM_ENDED);
        };
      });
    }
    this.changed();
  }

  stop() {
    if (this.watchdog != null) this.env.timers.clearInterval(this.watchdog);
    this.watchdog = null;
    const fn = this.stopFn;
    this.stopFn = null;
    fn?.();
    try {
      this.gain?.disconnect();
    } catch {
      /* not connected */
    }
    this.gain = null;
    this.changed();
  }
}

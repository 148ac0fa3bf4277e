// The client status model: turns the engine's status snapshots and host-protocol
// log into links, histories and lists the views read. Draws nothing. Times `t` are
// the engine's clock; `now` (ms) is the page clock, injected for tests.

import { band_of_status, band_of_word } from './band.js';

const EVENTS_MAX = 2000;
const EVENTS_KEEP = 1500;
const SESSIONS_MAX = 50;
const LEVEL_KEEP_S = 600;
const SNR_KEEP_S = 3600;
const CALL_GRACE_S = 5;

export function parse_bitrate(text) {
  const m = /\((\d+)\)\s+(\d+)\s*bps/.exec(String(text ?? ''));
  return m ? { level: Number(m[1]), bps: Number(m[2]) } : null;
}

const first_word = (text) =>
  String(text ?? '')
    .trim()
    .split(/\s+/)[0]
    .toUpperCase();

export function classify_log_line(dir, text) {
  if (dir === 'K<') return 'cq';
  if (dir === 'D>' || dir === 'D<' || dir === 'K>') return 'data';
  if (dir === '#') return /refused|fail|error|missing/i.test(String(text ?? '')) ? 'warn' : 'note';
  if (dir === '>') return 'in';
  switch (first_word(text)) {
    case 'CONNECTED':
    case 'PENDING':
      return 'link';
    case 'DISCONNECTED':
    case 'CANCELPENDING':
      return 'end';
    case 'CQFRAME':
      return 'cq';
    case 'MISSING':
      return 'warn';
    case 'PTT':
      return 'ptt';
    default:
      return 'out';
  }
}

const leading_number = (text) => {
  const m = /^\s*(\d+)/.exec(String(text ?? ''));
  return m ? Number(m[1]) : 0;
};

const trim_list = (list) => {
  if (list.length > EVENTS_MAX) list.splice(0, list.length - EVENTS_KEEP);
};

// The engine-clock time (s) at page time nowMs: the last status's time plus the
// page time since it came (never before that status, as a frame may have begun
// just before it arrived); without a status, the page clock itself.
export function engine_now(model, nowMs) {
  const t = Number(model.status?.t);
  return Number.isFinite(t) ? t + Math.max(0, nowMs - model.lastStatusAt) / 1000 : nowMs / 1000;
}

export class StatusModel {
  constructor(clock = () => Date.now()) {
    this.clock = clock;
    this.connected = false;
    this.addr = '';
    this.connError = '';
    this.uiBuild = '';
    this.appVersion = '';
    this.appCommit = '';
    this.appTarget = '';
    this.version = '';
    this.configPath = '';
    this.activityPath = '';
    this.demo = false;
    this.features = [];
    this.sessions = [];
    this.peakHold = -120;
    this.peakHoldAt = 0;
    this.rev = 0;
    this.logRev = 0;
    this.actRev = 0;
    this.reset();
  }

  reset() {
    this.status = null;
    this.lastStatusAt = 0;
    this.system = null;
    this.constellation = null;
    this.snrHist = [];
    this.levelHist = [];
    this.events = [];
    this.activity = [];
    this.current = null;
    this.calling = false;
    this.callPending = false;
    this.callAt = 0;
    this.disconnecting = false;
    this.lastRxAt = 0;
    this.lastTxRate = null;
    this.lastRxRate = null;
    this.rxFloor = -200;
    this.maxBuffer = 1;
    this.rev++;
    this.logRev++;
    this.actRev++;
  }

  get live() {
    return this.connected && this.status != null;
  }

  linkState() {
    const s = this.status;
    if (!this.connected || !s) return 'offline';
    if (s.state === 'linked') return this.disconnecting ? 'disconnecting' : 'connected';
    if (s.state === 'connecting') return this.calling ? 'calling' : 'answering';
    return s.listen ? 'listening' : 'idle';
  }

  onHello(m) {
    this.reset();
    this.connected = true;
    this.version = String(m.version ?? '');
    this.configPath = String(m.config_path ?? '');
    this.features = Array.isArray(m.features) ? m.features.map(String) : [];
    this.demo = m.demo === true;
    this.activityPath = String(m.activity_path ?? '');
    this.uiBuild = String(m.ui_build ?? '');
    this.appVersion = String(m.app_version ?? '');
    this.appCommit = String(m.app_commit ?? '');
    this.appTarget = String(m.app_target ?? '');
  }

  // Returns true when the link state changed.
  onConn(m) {
    const up = m.up === true;
    const changed = up !== this.connected;
    if (changed) {
      this.connected = up;
      if (!up) {
        this.status = null;
        this.system = null;
      }
    }
    this.connError = up ? '' : String(m.error ?? '');
    this.rev++;
    return changed;
  }

  onStatus(s) {
    this.status = s;
    this.lastStatusAt = this.clock();
    const t = Number(s.t) || 0;
    if (s.state !== 'linked') this.disconnecting = false;
    // An engine reports "idle" until its PENDING, so a status in the first moments
    // after this station's CONNECT does not cancel the call; a later one does.
    if (s.state !== 'idle') this.callPending = false;
    else if (!(this.callPending && t - this.callAt < CALL_GRACE_S)) this.calling = false;
    if (!s.ptt) {
      if (typeof s.level_db === 'number') this.levelHist.push([t, s.level_db]);
      if (typeof s.floor_db === 'number') this.rxFloor = s.floor_db;
    }
    while (this.levelHist.length && this.levelHist[0][0] < t - LEVEL_KEEP_S) this.levelHist.shift();
    if (typeof s.peak_db === 'number' && !s.ptt) {
      if (s.peak_db >= this.peakHold || t - this.peakHoldAt > 2) {
        this.peakHold = s.peak_db;
        this.peakHoldAt = t;
      }
    }
    if (typeof s.buffer === 'number' && s.buffer > this.maxBuffer) this.maxBuffer = s.buffer;
    if (s.state === 'linked' && typeof s.snr === 'number') {
      const last = this.snrHist[this.snrHist.length - 1];
      if (!last || t - last[0] >= 1) this.snrHist.push([t, s.snr]);
      while (this.snrHist.length && this.snrHist[0][0] < t - SNR_KEEP_S) this.snrHist.shift();
    }
    if (this.current && typeof s.tx_bytes === 'number' && typeof s.rx_bytes === 'number') {
      const c = this.current;
      if (Number.isNaN(c.tx0) || Number.isNaN(c.rx0)) {
        c.tx0 = s.tx_bytes - c.txBytes;
        c.rx0 = s.rx_bytes - c.rxBytes;
      }
      c.txBytes = s.tx_bytes - c.tx0;
      c.rxBytes = s.rx_bytes - c.rx0;
    }
    if (s.state === 'linked' && s.peer && !this.current) {
      const t0 = typeof s.link_t0 === 'number' ? s.link_t0 : t;
      this.startSession(String(s.peer), 'out', band_of_status(s), t0);
    }
    const tx = parse_bitrate(s.bitrate_tx);
    if (tx) this.lastTxRate = tx;
    const rx = parse_bitrate(s.bitrate_rx);
    if (rx) this.lastRxRate = rx;
    this.rev++;
  }

  onHistory(list) {
    this.snrHist = Array.isArray(list) ? list.map((p) => [Number(p[0]), Number(p[1])]) : [];
    this.rev++;
  }

  startSession(peer, dir, code, t0) {
    const s = this.status;
    const known = s && typeof s.tx_bytes === 'number' && typeof s.rx_bytes === 'number';
    this.current = {
      peer,
      dir,
      bw: code,
      t0,
      t1: null,
      tx0: known ? s.tx_bytes : NaN,
      rx0: known ? s.rx_bytes : NaN,
      txBytes: 0,
      rxBytes: 0,
      tx: [],
      rx: [],
      levels: [],
      snr: [],
      maxLevel: 0,
      endReason: null,
    };
    this.lastTxRate = null;
    this.lastRxRate = null;
    this.maxBuffer = 1;
    this.rev++;
  }

  endSession(t, reason) {
    const c = this.current;
    if (!c) return;
    c.t1 = t;
    c.endReason = reason;
    const span = c.tx[c.tx.length - 1];
    if (span && span[1] === -1) span[1] = t;
    this.sessions.unshift(c);
    if (this.sessions.length > SESSIONS_MAX) this.sessions.length = SESSIONS_MAX;
    this.current = null;
    this.rev++;
  }

  onLog(m) {
    const t = Number(m.t) || 0;
    const dir = String(m.dir ?? '');
    const text = String(m.text ?? '');
    let kind = classify_log_line(dir, text);
    const linked = this.status?.state === 'linked';
    if (kind === 'out' && text.startsWith('BITRATE ') && text.endsWith(' RX') && !linked && !this.current) kind = 'cq';
    this.events.push({ t, dir, text, kind });
    trim_list(this.events);
    this.logRev++;
    this.rev++;

    const words = text.trim().split(/\s+/);
    const word = (words[0] || '').toUpperCase();
    if (dir === '>') {
      if (word === 'CONNECT') {
        this.calling = true;
        this.callPending = true;
        this.callAt = t;
      }
      if ((word === 'DISCONNECT' || word === 'ABORT') && linked) this.disconnecting = true;
      if (word === 'ABORT') this.calling = false;
      return;
    }
    if (dir === 'D>' && this.current) this.current.txBytes += leading_number(text);
    if (dir === 'D<' && this.current) this.current.rxBytes += leading_number(text);
    if (dir !== '<') return;
    const c = () => this.current;
    switch (word) {
      case 'CONNECTED': {
        if (words.length < 4) return;
        const [, a, b, w] = words;
        const mycalls = Array.isArray(this.status?.mycalls)
          ? this.status.mycalls.map((x) => String(x).toUpperCase())
          : [];
        const out = mycalls.includes(a.toUpperCase()) || this.calling;
        if (c()) this.endSession(t, 'replaced');
        this.startSession(out ? b : a, out ? 'out' : 'in', band_of_word(w), t);
        this.calling = false;
        break;
      }
      case 'DISCONNECTED':
        if (c()) this.endSession(t, this.disconnecting ? 'local' : 'remote');
        this.calling = false;
        this.disconnecting = false;
        break;
      case 'PTT':
        if (c()) {
          if (text.trim().toUpperCase() === 'PTT ON') c().tx.push([t, -1]);
          else {
            const span = c().tx[c().tx.length - 1];
            if (span && span[1] === -1) span[1] = t;
          }
        }
        break;
      case 'BITRATE': {
        const way = text.trim().endsWith('TX') ? 'tx' : 'rx';
        if (way === 'rx') this.lastRxAt = t;
        const rate = parse_bitrate(text);
        if (c() && rate) {
          c().levels.push([t, rate.level, way]);
          c().maxLevel = Math.max(c().maxLevel, rate.level);
          if (way === 'rx') c().rx.push([t, rate.level]);
        }
        break;
      }
      case 'SN': {
        this.lastRxAt = t;
        const v = Number(words[1]);
        if (c() && words[1] !== undefined && Number.isFinite(v)) c().snr.push([t, v]);
        break;
      }
      default:
        break;
    }
  }

  onActivity(m) {
    this.activity.push({ t: Number(m.t) || 0, kind: String(m.kind ?? 'info'), text: String(m.text ?? '') });
    trim_list(this.activity);
    this.actRev++;
    this.rev++;
  }
}

// What the Monitor's cards show, computed from the status model without the DOM.

import { ACTIVITY_TITLES, describe_kiss_broadcast, has_db } from '../engine_readings.js';
import { band_info, band_of_status, band_of_word } from '../band.js';
import {
  check_frequency,
  format_bytes,
  format_duration,
  format_frequency,
  format_time,
  offset_text,
  offset_tooltip,
} from '../formats.js';
import { parse_bitrate } from '../model.js';

const DEFAULT_MODES = ['PKTUSB', 'USB', 'PKTLSB', 'LSB', 'PKTFM', 'FM', 'PKTFMN', 'FMN'];

export function age_text(s) {
  if (s < 90) return `${Math.round(s)} s`;
  if (s < 5400) return `${Math.round(s / 60)} min`;
  return `${Math.round(s / 3600)} h`;
}

// ---- radio card ----

export function radio_view(status) {
  const r = status?.rig;
  if (!r || typeof r !== 'object') return null;
  const poll = typeof r.poll === 'number' ? r.poll : 1;
  const age = typeof r.age_s === 'number' ? r.age_s : null;
  const held = String(r.poll_held ?? '');
  const answers = r.ok === true;
  let state = 'ok';
  if (!answers && r.error) state = 'down';
  else if (answers && poll > 0 && !held && age != null && age > Math.max(3 * poll, 6)) state = 'stale';
  const read = (Number(r.updated) || 0) > 0 && (Number(r.freq_hz) || 0) > 0;
  let freq = null;
  if (read) {
    const text = format_frequency(r.freq_hz);
    const cut = text.lastIndexOf(' ');
    freq = { number: text.slice(0, cut), unit: text.slice(cut + 1) };
  }
  const offset = Number(r.freq_offset_hz) || 0;
  const chips = [];
  if (r.mode) chips.push({ text: `${r.mode}${r.width_hz ? ` ${r.width_hz} Hz` : ''}`, kind: 'mode' });
  if (r.mode_error) chips.push({ text: `mode not set: ${r.mode_error}`, kind: 'warn' });
  if (r.split) {
    const tx = Number(r.tx_freq_hz) > 0 ? format_frequency(r.tx_freq_hz) : '?';
    chips.push({ text: `split · TX ${tx}${offset ? ` · ${offset_text(offset)}` : ''}`, kind: 'accent' });
  }
  if (state === 'down') chips.push({ text: `not answering${age != null ? ` for ${age_text(age)}` : ''}`, kind: 'bad' });
  else if (state === 'stale') chips.push({ text: `not read for ${age_text(age)}`, kind: 'warn' });
  else if (poll === 0) chips.push({ text: 'PTT only: frequency and mode not read', kind: '' });
  else if (held && age != null && age > 5) {
    chips.push({
      text: `read ${age_text(age)} ago · ${held.startsWith('waiting') ? held : `not read ${held}`}`,
      kind: 'warn',
    });
  }
  if (r.read_only) chips.push({ text: 'read only', kind: '' });
  if (r.keyed) chips.push({ text: 'keyed', kind: 'bad' });
  const rt = Number(r.round_trip_ms) || 0;
  chips.push({ text: `${r.name ?? ''} · ${r.port ?? ''}${rt >= 1 ? ` · CAT ${Math.round(rt)} ms` : ''}`, kind: '' });
  const title = state === 'down' ? `${r.name} on ${r.port} does not answer: ${r.error}` : `${r.name} on ${r.port}`;
  const modes = Array.isArray(r.modes) && r.modes.length ? r.modes.map(String) : DEFAULT_MODES;
  const presetParts = [];
  if (r.can_set_freq && Number(r.preset_freq_hz) > 0) presetParts.push(format_frequency(r.preset_freq_hz));
  if (r.can_set_mode && r.preset_mode) presetParts.push(String(r.preset_mode));
  // A radio that does not answer is the first thing to fix, so an idle modem
  // says so even while it happens to be keyed.
  const idle = status.state === 'idle';
  let reason = '';
  if (idle && !answers) reason = 'The radio does not answer.';
  else if (!idle) reason = 'Not during a link.';
  else if (status.ptt || status.tuning) reason = 'Not while transmitting.';
  return {
    state,
    freq,
    offsetNote: offset_text(offset),
    offsetTitle: offset ? offset_tooltip(offset) : '',
    chips,
    title,
    canFreq: r.can_set_freq === true,
    canMode: r.can_set_mode === true,
    modes,
    currentMode: modes.includes(r.mode) ? r.mode : null,
    preset: presetParts.length ? `${r.protocol}: ${presetParts.join(' · ')}` : null,
    enabled: reason === '',
    reason,
  };
}

// The confirmation question and the request for each radio action, or {error}.
export function radio_action(status, what, value, parse) {
  const r = status?.rig ?? {};
  const offset = Number(r.freq_offset_hz) || 0;
  const read = (Number(r.updated) || 0) > 0 && (Number(r.freq_hz) || 0) > 0;
  if (what === 'freq') {
    const p = parse(value);
    if (p.error || !p.hz) return { error: p.error || 'A frequency in kHz is needed (e.g. 14105)' };
    const bad = check_frequency(p.hz, null, r.name);
    if (bad) return { error: bad };
    let q = `Set the radio to ${format_frequency(p.hz)}`;
    if (offset) q += ` (${offset_text(offset)}: its dial ${format_frequency(p.hz + offset)})`;
    if (read) q += ` (now ${format_frequency(r.freq_hz)})`;
    return { question: `${q}?`, req: { cmd: 'rig_set', freq_hz: p.hz } };
  }
  if (what === 'mode') {
    // A mode left from before the radio was read is not the radio's mode now.
    const now = read && r.mode ? ` (now ${r.mode})` : '';
    return { question: `Set the radio's mode to ${value}${now}?`, req: { cmd: 'rig_set', mode: value } };
  }
  const req = { cmd: 'rig_set' };
  const parts = [];
  if (r.can_set_freq && Number(r.preset_freq_hz) > 0) {
    req.freq_hz = r.preset_freq_hz;
    parts.push(format_frequency(r.preset_freq_hz));
  }
  if (r.can_set_mode && r.preset_mode) {
    req.mode = r.preset_mode;
    req.width_hz = Number(r.preset_width_hz) || 0;
    parts.push(String(r.preset_mode));
  }
  return { question: `Set the radio to ${r.protocol}'s ${parts.join(' · ')}?`, req };
}

// ---- link card ----

const BADGES = {
  offline: 'OFFLINE',
  idle: 'IDLE',
  listening: 'LISTENING',
  calling: 'CALLING',
  answering: 'INCOMING CALL',
  connected: 'CONNECTED',
  disconnecting: 'DISCONNECTING',
};

export function offset_chip(s) {
  if (!s || typeof s.offset_hz !== 'number' || !(Number(s.offset_n) > 0)) return null;
  const n = Math.round(s.offset_hz);
  const bursts = Number(s.offset_n);
  let text = n === 0 ? 'offset 0 Hz' : `offset ${n > 0 ? '+' : '\u2212'}${Math.abs(n)} Hz`;
  const spread = Number(s.offset_spread_hz) || 0;
  if (bursts >= 3) text += ` ±${Math.round(spread)}`;
  else text += ` (${bursts} burst${bursts === 1 ? '' : 's'})`;
  const frames = Number(s.offset_frames) || 0;
  const who = s.offset_peer ? String(s.offset_peer) : 'The other station';
  const title =
    `${who}'s signal arrives ${Math.abs(s.offset_hz).toFixed(1)} Hz ${s.offset_hz >= 0 ? 'high' : 'low'} here ` +
    `(median of ${bursts} burst${bursts === 1 ? '' : 's'}, ${frames} data frame${frames === 1 ? '' : 's'}; ` +
    `spread ±${spread.toFixed(1)} Hz). The receiver follows up to about ±100 Hz.`;
  return { text, warn: Math.abs(s.offset_hz) >= 60, title };
}

export function link_view(model) {
  const s = model.status ?? {};
  const state = model.linkState();
  const linked = s.state === 'linked';
  const code = band_of_status(model.status);
  const chips = [];
  if (model.status) chips.push({ text: band_info(code).chip, kind: 'mode' });
  if (s.compression) chips.push({ text: String(s.compression), kind: '' });
  const off = offset_chip(model.status);
  const c = model.current;
  const t = Number(s.t) || 0;
  const timer = c ? format_duration(t - c.t0) : '--:--';
  const calls = Array.isArray(s.mycalls) ? s.mycalls.map(String) : [];
  let peer;
  let sub;
  if (linked && s.peer) {
    peer = String(s.peer);
    sub = c?.dir === 'in' ? 'Incoming link · the other station called' : 'Outgoing link · this station called';
  } else if (state === 'calling' || state === 'answering') {
    peer = state === 'calling' ? 'Calling…' : 'Answering…';
    sub = state === 'calling' ? 'Connect request sent' : 'Connect request heard';
  } else {
    peer = 'No link';
    if (s.listen && calls.length) sub = `Listening for calls to ${calls.join(', ')}`;
    else if (s.listen)
      sub =
        'Listening, but no calls set: nothing is answered until a client sets MYCALL (or Settings → Calls at start)';
    else sub = 'Not listening — calls to this station go unanswered';
  }
  const clients = [];
  if (s.cmd_client) clients.push(s.cmd_peer ? `cmd ${s.cmd_peer}` : 'cmd');
  if (s.data_client) clients.push(s.data_peer ? `data ${s.data_peer}` : 'data');
  if (Number(s.kiss_clients) > 0) clients.push(`KISS×${s.kiss_clients}`);
  const kissPeers = Array.isArray(s.kiss_peers) ? s.kiss_peers : [];
  return {
    state,
    badge: BADGES[state],
    animated: state !== 'idle',
    chips,
    offset: off,
    timer,
    peer,
    sub,
    listenText: s.listen ? 'Stop listening' : 'Listen',
    listenLine: s.listen ? 'LISTEN OFF' : 'LISTEN ON',
    listenPrimary: !s.listen,
    showListen: !linked,
    showDisconnect: linked,
    showAbort: linked || s.state === 'connecting',
    mycalls: calls.length ? calls.join('  ') : 'none set',
    clients: clients.length ? clients.join(' · ') : 'none',
    clientsTitle: `KISS: ${kissPeers.join(', ')}`,
    drive: typeof s.drive === 'number' ? `${s.drive} dB` : '—',
  };
}

// ---- indicators ----

export function indicators(model, nowS) {
  const s = model.status ?? {};
  const keyed = s.ptt === true;
  const linked = s.state === 'linked';
  const state = model.linkState();
  const tx = parse_bitrate(s.bitrate_tx);
  const rx = parse_bitrate(s.bitrate_rx);
  const level = Number(s.level_db);
  const floor = Number(s.floor_db);
  const heard = model.lastRxAt > 0 && nowS - model.lastRxAt < 1.5;
  // A floor at or below -150 dBFS is none, and no level stands above none.
  const rxLit = !keyed && ((Number.isFinite(level) && has_db(floor) && level - floor > 8) || heard);
  return [
    { name: 'PTT', on: keyed, kind: 'tx', sub: keyed && s.tuning ? 'tuning' : keyed ? 'keyed' : 'released' },
    { name: 'BUSY', on: s.busy === true, kind: 'warn', sub: s.busy ? 'channel busy' : 'channel clear' },
    {
      name: 'CONNECTED',
      on: linked,
      kind: 'ok',
      sub: linked ? String(s.peer ?? '') : state === 'calling' || state === 'answering' ? 'linking…' : 'no link',
    },
    {
      name: 'TX',
      on: keyed,
      kind: 'tx',
      sub: keyed && linked && tx ? `L${tx.level} · ${tx.bps} bps` : keyed ? 'sending' : 'idle',
    },
    {
      name: 'RX',
      on: rxLit,
      kind: 'ok',
      sub: linked && rx ? `L${rx.level} · ${rx.bps} bps` : rxLit ? 'signal' : 'quiet',
    },
  ];
}

// ---- burst lights ----

export const LIGHTS = ['DATA', 'ACK', 'IDLE', 'NACK', 'BREAK', 'REQ', 'QRT'];
export const LIGHT_TITLES = {
  DATA: 'Data frames',
  ACK: 'Acknowledgements, connect requests and responses',
  IDLE: 'Idle (nothing to send)',
  NACK: 'Resend requests',
  BREAK: 'Break (the turn handed over)',
  REQ: 'Requests',
  QRT: 'Disconnect',
};

export class BurstStore {
  constructor() {
    this.clear();
  }

  clear() {
    this.bursts = new Map(LIGHTS.map((l) => [l, []]));
    this.rev = (this.rev ?? 0) + 1;
  }

  add(m) {
    const list = this.bursts.get(m?.light);
    if (!list) return;
    const from = Number(m.t) || 0;
    list.push({
      from,
      until: from + Math.max(0.15, Number(m.secs) || 0),
      tx: m.dir === 'tx',
      red: m.red === true,
      name: String(m.name ?? ''),
    });
    if (list.length > 8) list.shift();
    this.rev++;
  }

  // Per light the burst that lights it at `now` (a transmitted one first), and the
  // legend of the last lit one.
  lit(now) {
    const out = {};
    let legend = null;
    let newest = -Infinity;
    for (const [light, list] of this.bursts) {
      const on = list.filter((b) => b.from <= now && now < b.until);
      const b = on.find((x) => x.tx) ?? on[0] ?? null;
      out[light] = b;
      if (b && b.from > newest) {
        newest = b.from;
        legend = `${light}: ${b.tx ? 'sending' : 'heard'} ${b.name}`.trim();
      }
    }
    return { lights: out, legend };
  }

  // Seconds from `now` until a burst lights or goes out; Infinity when none will.
  next_change(now) {
    let next = Infinity;
    for (const list of this.bursts.values()) {
      for (const b of list) {
        if (b.from > now) next = Math.min(next, b.from - now);
        else if (b.until > now) next = Math.min(next, b.until - now);
      }
    }
    return next;
  }
}

// ---- S/N, speed and data cards ----

export function snr_view(model, nowS) {
  const s = model.status ?? {};
  const linked = s.state === 'linked';
  const code = band_of_status(model.status);
  const top = band_info(code).snrTop;
  let snr = null;
  if (typeof s.snr === 'number' && (linked || model.snrHist.length === 0)) snr = s.snr;
  const width = snr == null ? 0 : Math.max(2, Math.min(100, ((snr + 10) / (top + 10)) * 100));
  const colour = snr == null ? '' : snr >= 15 ? 'ok' : snr >= 5 ? 'accent' : snr >= 0 ? 'warn' : 'bad';
  const scale = [];
  for (let v = -10; v <= top; v += 10) scale.push(v === top ? `${v} dB` : String(v));
  const c = model.current;
  let stats;
  if (c && c.snr.length) {
    const vals = c.snr.map((p) => p[1]);
    const avg = vals.reduce((a, b) => a + b, 0) / vals.length;
    stats = `min ${Math.min(...vals).toFixed(1)} · avg ${avg.toFixed(1)} · max ${Math.max(...vals).toFixed(1)}`;
  } else stats = linked ? 'waiting for a frame' : 'no link';
  const t = Number(s.t) || nowS;
  const chart = c ? { points: c.snr, t0: Math.max(t - 120, c.t0 - 1), t1: t, lo: -10, hi: top } : null;
  return { value: snr == null ? '––' : snr.toFixed(1), width, colour, scale, stats, chart };
}

export function speed_view(model) {
  const s = model.status ?? {};
  const linked = s.state === 'linked';
  const top = band_info(band_of_status(model.status)).topLevel;
  const tx = parse_bitrate(s.bitrate_tx);
  const rx = parse_bitrate(s.bitrate_rx);
  let shown = null;
  if (linked) {
    const last = model.current?.levels.at(-1);
    if (last) shown = (last[2] === 'rx' ? rx : tx) ?? tx ?? rx;
    else shown = tx ?? rx;
  }
  const bars = [];
  for (let n = 1; n <= 17; n++) {
    bars.push({
      hidden: n > top,
      filled: linked && tx != null && n < tx.level,
      tx: linked && tx != null && n === tx.level,
      rx: linked && rx != null && n === rx.level,
    });
  }
  return {
    value: shown ? `L${shown.level}` : '––',
    of: shown ? `of ${top}` : '',
    bps: shown ? `${shown.bps.toLocaleString('en-US')} bps` : 'no link',
    bars,
    txLegend: linked && tx ? `TX L${tx.level} · ${tx.bps} bps` : '—',
    rxLegend: linked && rx ? `RX L${rx.level} · ${rx.bps} bps` : '—',
  };
}

export function data_view(model) {
  const s = model.status ?? {};
  const c = model.current;
  const sent = c ? c.txBytes : Number(s.tx_bytes) || 0;
  const received = c ? c.rxBytes : Number(s.rx_bytes) || 0;
  const buffer = Number(s.buffer) || 0;
  let rate = 'totals since start';
  if (c) {
    const dur = Math.max(1, (Number(s.t) || c.t0) - c.t0);
    rate = `${((Math.max(0, sent - buffer) + received) / dur).toFixed(1)} B/s this link`;
  }
  return {
    sent: format_bytes(sent),
    received: format_bytes(received),
    rate,
    buffer: format_bytes(buffer),
    bufferPct: Math.max(0, Math.min(100, (buffer / Math.max(1, model.maxBuffer)) * 100)),
  };
}

const CLIENT_WORDS = ['CONNECT', 'DISCONNECT', 'ABORT', 'LISTEN', 'MYCALL', 'BW'];

export function recent_event_passes(e) {
  if (['link', 'end', 'cq', 'warn'].includes(e.kind)) return true;
  if (e.kind === 'in') return CLIENT_WORDS.some((w) => e.text.toUpperCase().startsWith(w));
  if (e.kind === 'data') return e.dir === 'D<' || e.dir === 'D>';
  if (e.kind === 'note') return e.text.toLowerCase().startsWith('tune');
  return false;
}

const n_of = (text) => String(text).trim().split(/\s+/)[0] ?? '';

export function event_text(e) {
  const words = e.text.trim().split(/\s+/);
  const w0 = (words[0] ?? '').toUpperCase();
  switch (e.kind) {
    case 'link':
      if (w0 === 'CONNECTED')
        return `Connected ${words[1] ?? ''} → ${words[2] ?? ''} · ${band_info(band_of_word(words[3])).label}`;
      return 'Link request heard';
    case 'end':
      return w0 === 'DISCONNECTED' ? 'Disconnected' : 'Request cancelled';
    case 'cq':
      if (e.dir === 'K<') return describe_kiss_broadcast(e.text);
      if (w0 === 'BITRATE') return `Frame heard ${e.text.replace(/^BITRATE /, '').replace(/ +/g, ' ')}`;
      return `CQ from ${words[1] ?? ''}${Number(words[2]) ? ` · ${words[2]} Hz` : ''}`;
    case 'data':
      if (e.dir === 'D<') return `Received ${n_of(e.text)} bytes`;
      if (e.dir === 'D>') return `Queued ${n_of(e.text)} bytes to send`;
      return `KISS frame to send, ${n_of(e.text)} bytes`;
    case 'in':
      return `Client: ${e.text}`;
    default:
      return e.text;
  }
}

export const EVENT_ICONS = {
  link: 'link',
  end: 'unlink',
  cq: 'broadcast',
  warn: 'warn',
  data: 'data',
  in: 'arrowIn',
  note: 'note',
};

export function recent_events(model, count = 7) {
  const out = [];
  for (let i = model.events.length - 1; i >= 0 && out.length < count; i--) {
    const e = model.events[i];
    if (!recent_event_passes(e)) continue;
    out.push({
      time: format_time(e.t),
      icon: EVENT_ICONS[e.kind] ?? 'note',
      text: event_text(e),
      title: `${e.dir} ${e.text}`,
      kind: e.kind,
    });
  }
  return out;
}

// ---- activity ----

export function activity_rows(model, count = 8) {
  return model.activity
    .slice(-count)
    .reverse()
    .map((a) => ({ time: format_time(a.t), kind: a.kind, title: ACTIVITY_TITLES[a.kind] ?? a.kind, text: a.text }));
}

// ---- S/N history ----

export function snr_history_view(model, nowS) {
  const h = model.snrHist;
  const top = band_info(band_of_status(model.status)).snrTop;
  const start = h.length ? Math.max(h[0][0], nowS - 3600) : nowS - 600;
  const end = Math.max(nowS, start + 60);
  const grid = [];
  for (let v = -10; v <= top; v += 10) grid.push(v);
  return {
    t0: start,
    t1: end,
    lo: -10,
    hi: top,
    grid,
    note: h.length
      ? `${format_duration(end - start)} shown · one point a second while linked`
      : 'fills in while linked',
  };
}

// ---- system card ----

const OS_NAMES = { linux: 'Linux', android: 'Android', macos: 'macOS', windows: 'Windows' };
const UNAVAILABLE_NAMES = {
  cpu_pct: 'Engine CPU',
  cpu_sys_pct: 'System CPU',
  rss_mb: 'Engine memory',
  mem_used_mb: 'System memory',
  underruns: 'Underruns',
  rx_lag_s: 'Receiver lag',
};
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const pct = (v) => (v < 10 ? v.toFixed(1) : Math.round(v).toString());
const mb = (v) => (v >= 1024 ? `${(v / 1024).toFixed(v < 10240 ? 1 : 0)} GB` : `${Math.round(v)} MB`);
const lag = (v) => (v < 1 ? `${Math.round(v * 1000)} ms` : `${v.toFixed(1)} s`);

export function system_view(sys) {
  if (!sys || typeof sys !== 'object') return null;
  const cores = num(sys.cpus);
  const note = `${OS_NAMES[sys.os] ?? sys.os ?? ''} · ${cores ?? '?'} cores · every ${num(sys.every) ?? '?'} s`;
  const cells = [];
  const cpu = num(sys.cpu_pct);
  const sysCpu = num(sys.cpu_sys_pct);
  cells.push(
    cpu == null
      ? { name: 'CPU', value: '—', sub: 'not reported', warn: false }
      : {
          name: 'CPU',
          value: `${pct(cpu)} %`,
          sub: `engine, of one core · system ${sysCpu == null ? '—' : `${pct(sysCpu)} %`} of ${cores ?? '?'} cores`,
          warn: false,
        },
  );
  const rss = num(sys.rss_mb);
  const used = num(sys.mem_used_mb);
  const total = num(sys.mem_total_mb);
  const memPct = used != null && total ? (used / total) * 100 : null;
  cells.push(
    rss == null
      ? { name: 'Memory', value: '—', sub: 'not reported', warn: false }
      : {
          name: 'Memory',
          value: mb(rss),
          sub: `engine · system ${used == null ? '—' : mb(used)} of ${total == null ? '—' : mb(total)}${memPct == null ? '' : ` (${Math.round(memPct)} %)`}`,
          warn: memPct != null && memPct > 90,
        },
  );
  const lagS = num(sys.rx_lag_s);
  const lagMax = num(sys.rx_lag_max_s);
  cells.push(
    lagS == null
      ? { name: 'Receiver lag', value: '—', sub: 'no receiver reading yet', warn: false }
      : {
          name: 'Receiver lag',
          value: lag(lagS),
          sub: `behind the input · ${lagMax == null ? '—' : lag(lagMax)} at most in the last minute`,
          warn: lagS > 0.5,
        },
  );
  const u1 = num(sys.underruns_1m);
  const ut = num(sys.underruns);
  const cb = num(sys.cb_max_ms);
  cells.push(
    u1 == null
      ? { name: 'Output underruns', value: '—', sub: 'not reported', warn: false }
      : {
          name: 'Output underruns',
          value: String(u1),
          sub: `in the last minute · ${ut ?? '—'} since the start${cb == null ? '' : ` · callback ${cb < 1 ? cb.toFixed(2) : cb.toFixed(1)} ms at most`}`,
          warn: u1 > 0,
        },
  );
  const l1 = num(sys.late_1m);
  cells.push(
    l1 == null
      ? { name: 'Late bursts', value: '—', sub: 'not reported', warn: false }
      : {
          name: 'Late bursts',
          value: String(l1),
          sub: `in the last minute · ${num(sys.late) ?? '—'} since the start`,
          warn: l1 > 0,
        },
  );
  const i1 = num(sys.in_lost_1m);
  const o1 = num(sys.out_lost_1m);
  cells.push(
    i1 == null && o1 == null
      ? { name: 'Device restarts', value: '—', sub: 'not reported', warn: false }
      : {
          name: 'Device restarts',
          value: String((i1 ?? 0) + (o1 ?? 0)),
          sub: `in the last minute · input ${num(sys.in_lost) ?? '—'}, output ${num(sys.out_lost) ?? '—'} since the start`,
          warn: (i1 ?? 0) + (o1 ?? 0) > 0,
        },
  );
  const notes = [];
  if (sys.unavailable && typeof sys.unavailable === 'object') {
    for (const [k, why] of Object.entries(sys.unavailable)) {
      if (k === 'rx_lag_s') continue;
      notes.push(`${UNAVAILABLE_NAMES[k] ?? k}: ${why}`);
    }
  }
  return { note, cells, notes };
}

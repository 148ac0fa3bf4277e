// What the engine views (Monitor, Audio, Radio, Session and the cards they share)
// read from the model alike: the scope's source, the input meter, the
// constellation's fade, a KISS broadcast's words and the activity kinds' titles.
// Pure, so node tests them; the views only draw what these answer.

import { band_of_status } from './band.js';
import { format_db } from './formats.js';

// The engine reports "no floor" and "not transmitting" as levels at or below this.
const NONE_DB = -150;
export const has_db = (v) => typeof v === 'number' && Number.isFinite(v) && v > NONE_DB;
export const db1 = (v) => format_db(v, 'dB', NONE_DB);

// The default scope source of the engine views.
export function engine_scope_source(state) {
  const m = state.model;
  const s = m.status;
  const floor = s?.ptt ? m.rxFloor : s?.floor_db;
  return {
    spectrum: state.spectrum,
    bw: band_of_status(s),
    floor: typeof floor === 'number' && floor > -150 ? floor : null,
    tx: s?.ptt === true,
  };
}

// ---- input level meter ----

export const meter_pos = (v) => Math.max(0, Math.min(1, (v + 60) / 60));

// clip: {until} (page ms), kept by the caller across redraws.
export function input_meter(model, nowMs, clip) {
  const s = model.status ?? {};
  const fmt = db1;
  if (s.ptt) {
    clip.until = 0;
    return {
      fill: 0,
      floor: has_db(model.rxFloor) ? meter_pos(model.rxFloor) : null,
      peak: null,
      rms: 'TX · n/a',
      peakText: 'TX · n/a',
      floorText: fmt(model.rxFloor),
      clipping: false,
      chip: { text: 'TRANSMITTING', kind: 'tx' },
    };
  }
  const level = Number(s.level_db);
  const floor = Number(s.floor_db);
  const peak = typeof s.peak_db === 'number' ? s.peak_db : level + 10;
  const mark = model.peakHold > -120 ? model.peakHold : peak;
  if (peak >= -1) clip.until = nowMs + 3000;
  const clipping = nowMs < (clip.until ?? 0);
  let chip = null;
  if (!clipping) {
    if (s.audio_ok === false) chip = { text: 'NO AUDIO', kind: 'bad' };
    else if (level - floor < 1 && level < -75) chip = { text: 'VERY LOW', kind: 'warn' };
    else chip = { text: 'OK', kind: 'ok' };
  }
  return {
    fill: has_db(level) ? meter_pos(level) : 0,
    floor: has_db(floor) ? meter_pos(floor) : null,
    peak: has_db(mark) ? meter_pos(mark) : null,
    rms: fmt(level),
    peakText: fmt(peak),
    floorText: fmt(floor),
    clipping,
    chip,
  };
}

// ---- constellation ----

const QAM = { 1: 'BPSK', 2: 'QPSK', 3: '8PSK', 4: '16QAM', 5: '32QAM', 6: '64QAM', 7: '128QAM', 8: '256QAM' };

export function modulation_name(family, bits) {
  const b = Number(bits);
  if (family === 'FSK') return `${2 ** b}-FSK`;
  if (family === 'OFDM') return `OFDM ${QAM[b] ?? `${b} bits`}`;
  return QAM[b] ?? `PSK ${b} bits`;
}

export const FADE_AFTER_S = 8.8;
export const FADE_OVER_S = 0.6;

// Strength of the points (1 full, 0 gone) at status time `t`.
export function constellation_fade(c, t) {
  const age = t - (Number(c?.t) || 0);
  if (age <= FADE_AFTER_S) return 1;
  return Math.max(0, 1 - (age - FADE_AFTER_S) / FADE_OVER_S);
}

// Seconds until the drawing of the points next changes at status time t: the
// start of the fade, 0 while it runs (a step each frame), Infinity once gone.
export function constellation_next_step(c, t) {
  if (!c || !Array.isArray(c.points)) return Infinity;
  const age = t - (Number(c.t) || 0);
  if (age < FADE_AFTER_S) return FADE_AFTER_S - age;
  return age < FADE_AFTER_S + FADE_OVER_S ? 0 : Infinity;
}

export function constellation_view(c, t) {
  if (!c || !Array.isArray(c.points)) {
    return { chip: '—', line: 'Shows the symbols of each frame received on a link', fade: 0 };
  }
  const fade = constellation_fade(c, t);
  return {
    chip: `L${c.level} · ${modulation_name(c.family, c.bits)}`,
    line: `${c.points.length} symbols of the last frame${fade > 0 && fade < 1 ? ' · fading' : ''}`,
    fade,
  };
}

// ---- recent events ----

export function describe_kiss_broadcast(text) {
  const parts = String(text ?? '')
    .trim()
    .split(/\s+/);
  const count = parts[0] ?? '';
  const hex = parts.slice(1).join('');
  const none = `KISS broadcast heard (${count} bytes)`;
  if (hex.length % 2 !== 0 || /[^0-9a-fA-F]/.test(hex)) return none;
  const raw = [];
  for (let i = 0; i < hex.length; i += 2) raw.push(parseInt(hex.slice(i, i + 2), 16));
  const bytes = [];
  for (let i = 0; i < raw.length; i++) {
    const b = raw[i];
    if (b === 0xc0) continue;
    if (b === 0xdb && i + 1 < raw.length) {
      const n = raw[++i];
      bytes.push(n === 0xdc ? 0xc0 : n === 0xdd ? 0xdb : n);
    } else bytes.push(b);
  }
  if (bytes.length < 2) return none;
  const cmd = bytes[0] & 0x0f;
  let payload = bytes.slice(1);
  const as_text = (arr) => {
    let s = '';
    for (const b of arr) s += b === 13 || b === 10 ? ' ' : b >= 32 && b <= 126 ? String.fromCharCode(b) : '.';
    s = s.trim();
    return s.length > 80 ? `${s.slice(0, 79)}…` : s;
  };
  if (cmd === 2) {
    const t = as_text(payload);
    return `Broadcast heard, ${payload.length} bytes${t ? `: ${t}` : ''}`;
  }
  if (cmd !== 0 && cmd !== 1) return none;
  const size = cmd === 0 ? 7 : 8;
  const addrs = [];
  for (;;) {
    if (payload.length < size) return none;
    const field = payload.slice(0, size);
    payload = payload.slice(size);
    const last = field[size - 1];
    let call = '';
    for (const b of field.slice(0, size - 1)) call += String.fromCharCode(b >> 1);
    call = call.trim();
    const ssid = (last >> 1) & 15;
    addrs.push(ssid ? `${call}-${ssid}` : call);
    if ((last & 1) === 1 || addrs.length >= 10) break;
  }
  if (addrs.length < 2) return none;
  if (payload[0] === 0x03 && payload[1] === 0xf0) payload = payload.slice(2);
  const [dest, src, ...via] = addrs;
  const t = as_text(payload);
  return `Broadcast ${src} → ${dest}${via.length ? ` via ${via.join(',')}` : ''}${t ? `: ${t}` : ''}`;
}

// ---- activity ----

export const ACTIVITY_TITLES = { connect: 'link', disconnect: 'end', fail: 'failed', warn: 'warning', info: 'info' };

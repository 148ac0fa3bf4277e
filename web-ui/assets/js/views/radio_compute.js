// The Radio view without the DOM: the tuning entry, steps and mode labels, the
// meters by kind with their plausible ranges, the level and function controls of
// the panel the engine describes, and which items a radio model hides.

import { format_frequency, offset_text, parse_frequency } from '../formats.js';

export const TOUCH_MS = 1500;
export const TARGET_MS = 2000;
const BASE_STEPS = [10, 100, 500, 1000, 2500, 5000, 10000, 12500, 25000, 100000];

// ---- tuning ----

export function parse_tune_entry(text) {
  const input = String(text ?? '').trim();
  const t = input.replace(/,/g, '.');
  if (t === '') return { error: 'A frequency is needed: MHz (14.105) or kHz (14105)' };
  if (/[a-z]/i.test(t)) {
    const p = parse_frequency(t);
    if (p.error) return p;
    if (!p.hz) return { error: 'A frequency is needed' };
    return { hz: p.hz };
  }
  const n = Number(t);
  if (!Number.isFinite(n) || n <= 0) return { error: `"${input}" is not a frequency: MHz (14.105) or kHz (14105)` };
  return { hz: Math.round(n < 1000 ? n * 1e6 : n * 1e3) };
}

export function step_choices(panelSteps) {
  const all = new Set(BASE_STEPS);
  for (const s of Array.isArray(panelSteps) ? panelSteps : []) if (Number(s) > 0) all.add(Number(s));
  return [...all].sort((a, b) => a - b).map((hz) => ({ hz, label: hz < 1000 ? `${hz} Hz` : `${hz / 1000} kHz` }));
}

// The next target of "−" (dir -1) or "+" (dir +1): round(base / step) × step ± step.
export const step_target = (base, step, dir) => Math.round(base / step) * step + dir * step;

const MODE_LABELS = {
  PKTUSB: ['USB-D', 'USB data (HF protocol)'],
  PKTLSB: ['LSB-D', 'LSB data'],
  PKTFM: ['FM-D', 'FM data (FM protocol)'],
  PKTFMN: ['FM-N-D', 'narrow FM data'],
  FMN: ['FM-N', 'narrow FM'],
  PKTAM: ['AM-D', 'AM data'],
  RTTYR: ['RTTY-R', 'RTTY reverse'],
  CWR: ['CW-R', 'CW reverse'],
  USB: ['USB', 'USB, mic input'],
  LSB: ['LSB', 'LSB, mic input'],
  FM: ['FM', 'FM, mic input'],
  AM: ['AM', 'AM'],
  CW: ['CW', 'CW'],
  RTTY: ['RTTY', 'RTTY'],
  WFM: ['WFM', 'wide FM'],
};

export function mode_label(mode) {
  const [label, title] = MODE_LABELS[mode] ?? [mode, mode];
  return { label, title };
}

export function vfo_buttons(panel) {
  if (!panel) return [];
  if (panel.vfo_toggle) return [{ label: 'VFO A/B', fields: { vfo_toggle: true }, name: null }];
  return (Array.isArray(panel.vfos) ? panel.vfos : []).map((v) => ({
    label: String(v).replace(/^VFO/, 'VFO '),
    fields: { vfo: v },
    name: v,
  }));
}

// Tuning is allowed while idle, not keyed, not tuning, and the panel may be set.
export function tuning_allowed(status, panel) {
  return Boolean(status) && status.state === 'idle' && !status.ptt && !status.tuning && !panel?.read_only;
}

// The radio's frequency, or null while it was never read (its record then holds 0).
export function freq_reading(rig) {
  const hz = Number(rig?.freq_hz);
  return Number.isFinite(hz) && hz > 0 && rig.updated !== 0 ? hz : null;
}

// What "−" and "+" step from: the target set in the last 2 s, else the reading;
// null when neither is known (a step from nothing would tune the radio to the step itself).
export function step_base(rig, target, nowMs) {
  if (target && nowMs - target.at < TARGET_MS) return target.hz;
  return freq_reading(rig);
}

// The head card: {freq, pending, line, alarm}
export function head_view(rig, target, nowMs) {
  const reading = freq_reading(rig);
  let freq = reading;
  let pending = false;
  if (target && nowMs - target.at < TARGET_MS && (reading == null || Math.abs(reading - target.hz) > 1)) {
    freq = target.hz;
    pending = true;
  }
  const parts = [];
  if (rig?.name) parts.push(String(rig.name));
  if (rig?.mode) {
    const w = Number(rig.width_hz) || 0;
    const k = w / 1000;
    parts.push(`${rig.mode}${w ? ` ${Number.isInteger(k) ? k : k.toFixed(1)}` : ''}`);
  }
  if (rig?.split) {
    const tx = typeof rig.tx_freq_hz === 'number' && rig.tx_freq_hz > 0 ? format_frequency(rig.tx_freq_hz) : '?';
    const off = offset_text(rig.freq_offset_hz);
    parts.push(`split, TX ${tx}${off ? ` (${off})` : ''}`);
  }
  const alarm = rig && rig.ok === false;
  if (alarm) parts.push('not answering');
  return {
    freq: freq == null ? '—' : format_frequency(freq),
    pending,
    line: parts.join(' · '),
    alarm,
    offset: offset_text(rig?.freq_offset_hz),
  };
}

// ---- meters ----

const RANGES = {
  s: [-80, 90],
  frac: [0, 1.05],
  swrflag: [0, 100],
  watts: [0, 2000],
  volts: [0, 60],
  amps: [0, 60],
  celsius: [-40, 150],
};

export function meter_plausible(kind, v) {
  if (kind === 'swr') return v === 0 || (v >= 1 && v <= 100);
  const r = RANGES[kind];
  return !r || (v >= r[0] && v <= r[1]);
}

const clamp01 = (x) => Math.max(0, Math.min(1, x));

// The S-meter's scale under its bar: S9 at 0 dB, 6 dB an S-unit below it.
const S_MARKS = [
  ['S1', -48],
  ['S3', -36],
  ['S5', -24],
  ['S7', -12],
  ['S9', 0],
  ['+20', 20],
  ['+40', 40],
  ['+60', 60],
];
export const s_scale = () => S_MARKS.map(([label, dB]) => ({ label, pos: clamp01((dB + 54) / 114) }));

export function s_units(dB) {
  const unit = dB <= 0 ? `S${Math.max(0, Math.round(9 + dB / 6))}` : `S9+${Math.round(dB)}`;
  const r = Math.round(dB);
  return `${unit} (${r > 0 ? '+' : ''}${r} dB)`;
}

// One meter's bar and text: {fill, text, odd, title}
export function meter_display(kind, v) {
  if (typeof v !== 'number' || !Number.isFinite(v)) return { fill: 0, text: '—', odd: false, none: true };
  if (!meter_plausible(kind, v)) {
    return {
      fill: 0,
      text: `${v.toFixed(2)} (raw)`,
      odd: true,
      title: "This radio's Hamlib backend reports a value this meter cannot read (unscaled): shown as it comes.",
    };
  }
  switch (kind) {
    case 's':
      return { fill: clamp01((v + 54) / 114), text: s_units(v) };
    case 'frac':
      return { fill: Math.min(1, v), text: `${Math.round(100 * v)} %` };
    case 'swrflag':
      return v > 1.5 ? { fill: 1, text: 'High' } : v > 0 ? { fill: 0.1, text: 'OK' } : { fill: 0, text: '—' };
    case 'watts':
      return { fill: clamp01(v / 100), text: `${v} W` };
    case 'swr':
      return v === 0 ? { fill: 0, text: '—' } : { fill: clamp01((v - 1) / 2), text: `${v.toFixed(2)} : 1` };
    case 'volts':
      return { fill: clamp01(v / 16), text: `${v.toFixed(1)} V` };
    case 'amps':
      return { fill: clamp01(v / 25), text: `${v.toFixed(1)} A` };
    case 'celsius':
      return { fill: clamp01(v / 100), text: `${Math.round(v)} °C` };
    default:
      return { fill: 0, text: String(v) };
  }
}

export function meters_chip(status, panelReading, nowS) {
  if (!panelReading || typeof panelReading.meters_at !== 'number') return 'Waiting';
  if (status?.state && status.state !== 'idle') return 'Held in the link';
  if (!status?.ptt && panelReading.radio_tx) return 'Transmitting (keyed at the radio)';
  if (status?.ptt) return status.tuning ? 'Transmitting' : 'Held while transmitting';
  if (nowS - panelReading.meters_at > 3) return 'Waiting';
  return 'Receiving';
}

// ---- the modem's own levels ----

const meter_pos = (db) => clamp01((db + 60) / 60);

// Input and output meters of the audio levels card: {fill, peak, floor, text}
export function input_meter_view(status) {
  if (!status || status.ptt) return { fill: 0, peak: null, floor: null, text: status?.ptt ? 'transmitting' : '—' };
  const lv = Number(status.level_db);
  // an engine that does not report its peak gets the usual 10 dB over the RMS
  const peak = typeof status.peak_db === 'number' ? status.peak_db : Number.isFinite(lv) ? lv + 10 : null;
  return {
    fill: Number.isFinite(lv) ? meter_pos(lv) : 0,
    peak: peak == null ? null : meter_pos(peak),
    floor: typeof status.floor_db === 'number' && status.floor_db > -150 ? meter_pos(status.floor_db) : null,
    text: Number.isFinite(lv) ? `${lv.toFixed(1)} dBFS` : '—',
  };
}

// The engine reports its output while it plays any (a tune without PTT too); a
// peak at or below -150 dBFS, or none, is an idle output.
export function output_meter_view(status) {
  const rms = status?.out_rms_db;
  const peak = status?.out_peak_db;
  if (typeof peak !== 'number' || !(peak > -150)) return { fill: 0, peak: null, floor: null, text: 'idle' };
  const hasRms = typeof rms === 'number' && Number.isFinite(rms);
  return {
    fill: hasRms ? meter_pos(rms) : 0,
    peak: meter_pos(peak),
    floor: null,
    text: `${hasRms ? rms.toFixed(1) : '—'} (peak ${peak.toFixed(1)})`,
  };
}

// Which slider sets the output: the FM drive, the HF amplitude once the engine
// reports it, or none. The audio rows are rebuilt when this changes.
export function output_control(status) {
  if (status?.mode === 'fm') return 'drive';
  return typeof status?.amp === 'number' ? 'amp' : null;
}

// ---- levels ----

export function level_step(l) {
  if (Number(l.step) > 0) return Number(l.step);
  if (l.kind === 'frac') return (Number(l.max) - Number(l.min)) / 100;
  return l.kind === 'hz' ? 10 : 1;
}

export function level_text(l, v) {
  if (typeof v !== 'number') return '—';
  if (l.kind === 'frac') return Number(l.max) <= 1 ? `${Math.round(100 * v)} %` : v.toFixed(1);
  if (l.kind === 'hz') return `${v > 0 ? '+' : ''}${Math.round(v)} Hz`;
  if (l.kind === 'wpm') return `${Math.round(v)} WPM`;
  return String(Math.round(v * 10) / 10);
}

export function level_odd(l, v) {
  if (typeof v !== 'number' || l.kind === 'choice') return false;
  const span = Number(l.max) - Number(l.min);
  return v < Number(l.min) - 0.05 * span || v > Number(l.max) + 0.05 * span;
}

// The RIT/XIT slider's ends on its 10 Hz grid through 0: a range input's values are
// min + n × step, so a radio's 9999 Hz taken as the end would leave 0 (and every
// round offset) off the slider.
export function offset_range(max) {
  const end = Math.floor(Math.max(0, Number(max) || 0) / 10) * 10;
  return { min: 0 - end, max: end };
}

// A RIT or XIT reading beyond its range (with the levels' 5 % margin) cannot be shown.
export const offset_odd = (max, v) => typeof v === 'number' && Math.abs(v) > Number(max) * 1.05;

// Whether a level control can be used now.
export function level_enabled(l, { allowed, readOnly, linkOrTx, reading }) {
  if (l.get && typeof reading !== 'number') return false;
  if (allowed) return true;
  return l.name === 'AF' && linkOrTx && !readOnly;
}

// The items of a group as the cards show them: [{key, kind: 'level'|'func'|'rit'|'xit', item}]
export function group_items(panel, group) {
  const out = [];
  for (const l of Array.isArray(panel?.levels) ? panel.levels : [])
    if (l.group === group && l.set) out.push({ key: `l:${l.name}`, kind: 'level', item: l });
  for (const f of Array.isArray(panel?.funcs) ? panel.funcs : [])
    if (f.group === group && f.set) out.push({ key: `f:${f.name}`, kind: 'func', item: f });
  if (group === 'tuning') {
    if (Number(panel?.rit_max_hz) > 0)
      out.push({ key: 'o:rit', kind: 'rit', item: { label: 'RIT offset', max: Number(panel.rit_max_hz) } });
    if (Number(panel?.xit_max_hz) > 0)
      out.push({ key: 'o:xit', kind: 'xit', item: { label: 'XIT offset', max: Number(panel.xit_max_hz) } });
  }
  return out;
}

// ---- customising ----

export function hidden_keys(prefs, model) {
  const list = prefs?.radioHide?.[String(model)];
  return new Set(Array.isArray(list) ? list : []);
}

export function toggle_hidden(prefs, model, key) {
  const set = hidden_keys(prefs, model);
  if (set.has(key)) set.delete(key);
  else set.add(key);
  prefs.radioHide = { ...(prefs.radioHide ?? {}), [String(model)]: [...set] };
  return set;
}

export function customise_label(on, hiddenCount) {
  if (on) return 'Done';
  return hiddenCount ? `Customise (${hiddenCount} hidden)` : 'Customise';
}

export const UNAVAILABLE_NOTE =
  'No radio under Hamlib control. Set the radio up in Settings → Radio control (CAT) to control it here: a model on a serial port, or a rigctld (model 2, NET rigctl).';

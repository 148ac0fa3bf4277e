// Display formats shared by every view: bytes, durations, times of day and radio
// frequencies. Pure functions; times are Unix seconds shown in local time.

const pad = (n, w = 2) => String(n).padStart(w, '0');

export function format_bytes(n) {
  const v = Number(n) || 0;
  if (v < 1000) return `${Math.round(v)} B`;
  if (v < 1e6) return `${(v / 1000).toFixed(v < 1e4 ? 2 : 1)} kB`;
  return `${(v / 1e6).toFixed(2)} MB`;
}

export function format_duration(secs) {
  let s = Math.floor(Number(secs) || 0);
  if (s < 0) s = 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${pad(m)}:${pad(r)}` : `${pad(m)}:${pad(r)}`;
}

export function format_time(t, millis = false) {
  const d = new Date(Number(t) * 1000);
  if (Number.isNaN(d.getTime())) return '—';
  const base = `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  return millis ? `${base}.${pad(d.getMilliseconds(), 3)}` : base;
}

export function format_date_time(t) {
  const d = new Date(Number(t) * 1000);
  if (Number.isNaN(d.getTime())) return '—';
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${format_time(t)}`;
}

// "YYYYMMDD-HHMMSS" in local time, for download names.
export function file_stamp(d = new Date()) {
  return (
    `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-` +
    `${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`
  );
}

export function format_frequency(hz) {
  const v = Math.round(Math.abs(Number(hz) || 0));
  const M = Math.floor(v / 1e6);
  const k = Math.floor((v % 1e6) / 1000);
  const h = v % 1000;
  const sign = Number(hz) < 0 && v !== 0 ? '-' : '';
  return M > 0 ? `${sign}${M}.${pad(k, 3)}.${pad(h, 3)} MHz` : `${sign}${k}.${pad(h, 3)} kHz`;
}

const UNITS = [
  ['ghz', 1e9],
  ['mhz', 1e6],
  ['khz', 1e3],
  ['hz', 1],
];

export function parse_frequency(text, negativeAllowed = false) {
  const input = String(text ?? '');
  let s = input.replace(/[\s_']/g, '');
  if (s === '') return { hz: 0 };
  let negative = false;
  if (s[0] === '-' || s[0] === '+') {
    if (s[0] === '-' && !negativeAllowed) return { error: 'A frequency is not negative.' };
    negative = s[0] === '-';
    s = s.slice(1);
  }
  let unit = 1e3;
  let unitWord = false;
  const lower = s.toLowerCase();
  for (const [word, mult] of UNITS) {
    if (lower.endsWith(word)) {
      unit = mult;
      unitWord = true;
      s = s.slice(0, s.length - word.length);
      break;
    }
  }
  let hz;
  if (!unitWord && /^\d{1,4}\.\d{3}\.\d{3}$/.test(s)) {
    hz = Number(s.replace(/\./g, ''));
  } else {
    if (s.includes(',') && !s.includes('.')) s = s.replace(',', '.');
    if (!/^(\d+(\.\d*)?|\.\d+)$/.test(s)) {
      return { error: `"${input.trim()}" is not a frequency: kHz, e.g. 14105 or 145850.06.` };
    }
    hz = Math.round(Number(s) * unit);
  }
  return { hz: negative ? -hz : hz };
}

// ranges: list of [lo, hi] in Hz the radio transmits on, or null when unknown.
export function check_frequency(hz, ranges, radioName) {
  if (!hz) return null;
  if (hz < 10e3 || hz > 10e9) return 'Not a radio frequency (10 kHz to 10 GHz).';
  if (Array.isArray(ranges) && ranges.length > 0 && !ranges.some(([lo, hi]) => hz >= lo && hz <= hi)) {
    return `${radioName || 'This radio'} does not transmit on ${format_frequency(hz)} (Hamlib's ranges for it).`;
  }
  return null;
}

export function offset_text(hz) {
  const n = Math.round(Number(hz) || 0);
  if (n === 0) return '';
  return n > 0 ? `offset +${n} Hz` : `offset \u2212${-n} Hz`;
}

export function offset_tooltip(hz) {
  const n = Math.round(Number(hz) || 0);
  return (
    'Frequency offset (Settings › Radio control): frequencies shown are the true ones, ' +
    `the radio's dial reads ${Math.abs(n)} Hz ${n > 0 ? 'higher' : 'lower'}`
  );
}

export function khz_field_text(hz) {
  const v = Number(hz) || 0;
  if (v === 0) return '';
  return (v / 1000).toFixed(3).replace(/0+$/, '').replace(/\.$/, '');
}

// Upper-cases the first letter and ends the sentence with a full stop.
export function sentence(text) {
  const s = String(text ?? '').trim();
  if (!s) return '';
  const first = s[0].toUpperCase() + s.slice(1);
  return /[.?!]$/.test(first) ? first : `${first}.`;
}

// A level with one decimal and its unit ("-38.0 dBFS", "12.4 dB"), or "—" for no
// number or one at or below `none` (the engine's "no level" readings).
export function format_db(v, unit = 'dB', none = -Infinity) {
  return typeof v === 'number' && Number.isFinite(v) && v > none ? `${v.toFixed(1)} ${unit}` : '—';
}

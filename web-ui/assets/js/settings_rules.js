// The Settings form's rules that need no screen: reading a control's text into its
// configuration value, the call check, the radio-control levels, reading and
// explaining a CAT check, the radio-control checks and what a save will change on
// the radio. Pure functions over the JSON configuration, so node tests them.

import { format_date_time, format_db, format_frequency, parse_frequency } from './formats.js';

// JSON with sorted keys, so that two configurations compare by their values.
export function canonical(v) {
  if (Array.isArray(v)) return `[${v.map(canonical).join(',')}]`;
  if (v && typeof v === 'object')
    return `{${Object.keys(v)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`)
      .join(',')}}`;
  return JSON.stringify(v ?? null);
}

// Three to seven letters and digits with a digit among them, then an optional
// SSID: T, R or 1 to 15 without a leading zero.
export function validate_call(call) {
  const m = /^([A-Z0-9]{3,7})(?:-(T|R|[1-9]|1[0-5]))?$/.exec(String(call ?? ''));
  return m != null && /\d/.test(m[1]);
}

// The recording key records unless it is empty or "off"; the Record switch shows this.
export const record_on = (value) => {
  const r = String(value ?? '').trim();
  return r !== '' && r !== 'off';
};

// Decimal notation only: Number() would also take "0x1F90", "1e3" and "1e-400".
const WHOLE_TEXT = /^[+-]?\d+$/;
const DECIMAL_TEXT = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

// One control's text (or truth) into its value: {value} or {value, error}, where a
// text that does not parse keeps the old value.
export function read_value(field, input, old) {
  const { type, min, max } = field;
  switch (type) {
    case 'bool':
      return { value: Boolean(input) };
    case 'str':
      return { value: String(input ?? '').trim() };
    case 'int':
    case 'float': {
      const t = String(input ?? '').trim();
      const n = Number(t);
      if (!DECIMAL_TEXT.test(t) || !Number.isFinite(n)) return { value: old, error: 'A number is needed.' };
      if (type === 'int' && !WHOLE_TEXT.test(t)) return { value: old, error: 'A whole number is needed.' };
      const value = n;
      if (field.key === 'ptt.max' && value > 0 && value < 1) return { value, error: '0 (no limit) or 1 to 120.' };
      if ((min != null && value < min) || (max != null && value > max))
        return { value, error: `Between ${min} and ${max}.` };
      return { value };
    }
    case 'list': {
      const calls = String(input ?? '')
        .split(/[\s,]+/)
        .filter(Boolean)
        .map((c) => c.toUpperCase());
      if (calls.length > 5) return { value: calls, error: 'At most five calls.' };
      const bad = calls.find((c) => !validate_call(c));
      return bad ? { value: calls, error: `${bad} is not a valid call.` } : { value: calls };
    }
    case 'call': {
      const c = String(input ?? '')
        .trim()
        .toUpperCase();
      return c && !validate_call(c) ? { value: c, error: 'Not a valid call.' } : { value: c };
    }
    case 'upper':
      return {
        value: String(input ?? '')
          .trim()
          .toUpperCase(),
      };
    case 'cm108dev': {
      const t = String(input ?? '').trim();
      const m = /^([0-9A-Fa-f]+):([0-9A-Fa-f]+)$/.exec(t);
      if (m && (m[1].length !== 4 || m[2].length !== 4))
        return { value: t, error: 'A USB id is VID:PID, 4 hex digits each.' };
      return { value: t };
    }
    case 'khz':
    case 'khzs': {
      const r = parse_frequency(input, type === 'khzs');
      if (r.error) return { value: old, error: r.error };
      if (type === 'khz' && r.hz !== 0 && (r.hz < 10e3 || r.hz > 10e9)) {
        return { value: r.hz, error: 'Not a radio frequency (10 kHz to 10 GHz).' };
      }
      return { value: r.hz };
    }
    case 'addr': {
      const t = String(input ?? '').trim();
      return t && !/^[A-Za-z0-9_.\-[\]:]+:\d{1,5}$/.test(t) ? { value: t, error: 'host:port' } : { value: t };
    }
    default:
      return { value: input };
  }
}

export const key_parts = (key) => {
  const dot = key.indexOf('.');
  return [key.slice(0, dot), key.slice(dot + 1)];
};

export function get_key(config, key) {
  const [s, k] = key_parts(key);
  return config?.[s]?.[k];
}

export function set_key(config, key, value) {
  const [s, k] = key_parts(key);
  if (!config[s] || typeof config[s] !== 'object') config[s] = {};
  config[s][k] = value;
}

// Writes every control back into the configuration; answers the errors by key.
// controls: [{field, input}] with the field's key, type and range.
export function read_form(config, controls) {
  const errors = {};
  for (const { field, input } of controls) {
    const r = read_value(field, input, get_key(config, field.key));
    if (r.value !== undefined) set_key(config, field.key, r.value);
    if (r.error) errors[field.key] = r.error;
  }
  return errors;
}

// ---- radio-control levels ----

export const CONTROL_LEVELS = [
  {
    level: 'ptt',
    title: 'Only key PTT',
    help: 'Corvane keys the transmitter and nothing else: the frequency and mode are not read.',
  },
  {
    level: 'read',
    title: 'Show frequency and mode (read only)',
    help: 'Also reads the frequency and mode for the Monitor (never while transmitting). Corvane never changes them.',
  },
  {
    level: 'mode',
    title: 'Also set the mode',
    help: 'At every start Corvane sets the HF mode for the HF protocol or the FM mode for the FM protocol; the Monitor can set it too.',
  },
  {
    level: 'freq',
    title: 'Also set the frequency and mode',
    help: 'At every start Corvane sets the HF or FM frequency and mode for the protocol that runs, and split if chosen; the Monitor can set both.',
  },
];

const poll_of = (rig) => (rig?.poll == null ? 1 : Number(rig.poll));

export function control_level_of(rig = {}, method = '') {
  const poll = poll_of(rig);
  if (method === 'rigctld') return rig.control === 'read' && poll > 0 ? 'read' : 'ptt';
  const split = rig.split ?? 'off';
  if (rig.control !== 'read' && (rig.set_freq === true || split !== 'off')) return 'freq';
  if (rig.control !== 'read' && rig.set_mode === true) return 'mode';
  if (poll > 0) return 'read';
  return 'ptt';
}

export function control_config_for(level, method, rig = {}, share = true) {
  const p = poll_of(rig) > 0 ? poll_of(rig) : 1;
  const none = { set_mode: false, set_freq: false, split: 'off' };
  if (method === 'rigctld') {
    return level === 'read' ? { control: 'read', poll: p, ...none } : { control: 'full', ...none };
  }
  const control = share ? 'full' : 'read';
  switch (level) {
    case 'ptt':
      return { control, poll: 0, ...none };
    case 'read':
      return { control, poll: p, ...none };
    case 'mode':
      return { control: 'full', poll: p, set_mode: true, set_freq: false, split: 'off' };
    default:
      return { control: 'full', poll: p, set_mode: true, set_freq: true };
  }
}

// ---- the CAT check ----

export function parse_cat_answer(text) {
  const t = String(text ?? '');
  const m =
    /answered: (\d+)\.(\d{3})\.(\d{3}) MHz (\S+?)(?: (\d+) Hz)?(?:, VFO (\S+?))?; CAT round trip (\d+(?:\.\d+)?) ms/.exec(
      t,
    );
  if (!m) return null;
  const read = /read in (\d+(?:\.\d+)?) ms/.exec(t);
  return {
    freqHz: Number(m[1]) * 1e6 + Number(m[2]) * 1000 + Number(m[3]),
    mode: m[4],
    widthHz: m[5] ? Number(m[5]) : 0,
    rtMs: Number(m[7]),
    vfo: m[6] ?? '',
    readMs: read ? Number(read[1]) : null,
  };
}

export function speed_menu(mfg) {
  const m = String(mfg ?? '').toLowerCase();
  if (m === 'icom') return "the radio's CI-V Baud Rate (CI-V USB Baud Rate when its own USB port is used)";
  if (m === 'yaesu') return "the radio's CAT RATE menu";
  if (m === 'kenwood') return "the radio's COM port speed menu";
  if (m === 'elecraft') return "the radio's RS232 menu";
  return "the radio's CAT speed menu";
}

function speed_tip({ mfg, baud, modelBaud }) {
  const n = Number(baud) || Number(modelBaud) || 0;
  return n > 0
    ? `The speed: ${n} baud here must equal ${speed_menu(mfg)}.`
    : `The speed: the model's default here must equal ${speed_menu(mfg)}.`;
}

const has_any = (t, words) => words.some((w) => t.includes(w));

export function explain_cat_failure(text, facts = {}) {
  const t = String(text ?? '').toLowerCase();
  if (t.includes("choose the radio's model")) return { title: 'Choose the radio first.', tips: [] };
  if (has_any(t, ["choose the radio's cat port", 'no serial port']))
    return { title: "Choose the radio's CAT port first.", tips: [] };
  if (has_any(t, ['permission', 'not allowed', 'denied'])) {
    return {
      title: 'The port may not be opened.',
      tips: [
        facts.android
          ? 'Allow the USB device: choose it in the port list (it asks for permission).'
          : 'Your user may not open it (Linux: the dialout group).',
      ],
    };
  }
  if (
    has_any(t, [
      'no such file',
      'not found',
      'does not exist',
      'cannot find',
      'no device',
      'not present',
      'io error',
      'i/o error',
      'input/output',
    ])
  ) {
    return {
      title: `The port ${facts.port ?? ''} did not open.`.replace('  ', ' '),
      tips: [
        'Is the cable plugged in? Choose the port again from the list (Refresh).',
        'Another program may hold it (a running rigctld, flrig, a logger).',
      ],
    };
  }
  if (has_any(t, ['busy', 'in use', 'resource temporarily'])) {
    return {
      title: 'Another program holds the port.',
      tips: [
        'Close it (rigctld, flrig, a logger), or let Corvane share the radio through its built-in server (step 6).',
      ],
    };
  }
  if (has_any(t, ['timed out', 'timeout', 'no answer', 'does not answer', 'not answering'])) {
    const tips = [speed_tip(facts)];
    if (facts.civ) {
      tips.push(
        "The CI-V address: the radio's CI-V Address menu must match (empty here: the model's default). Turn CI-V Transceive off; with a USB cable CI-V USB Echo Back off.",
      );
    }
    tips.push(
      "The port: the radio's CAT may be the other serial port of a dual-port cable (try the next one).",
      'The radio is on, and its CAT cable is plugged into the CAT / data jack.',
    );
    return { title: 'The radio did not answer.', tips };
  }
  if (has_any(t, ['protocol', 'rejected', 'invalid'])) {
    return {
      title: 'The radio answered but not as this model would.',
      tips: ['The model: choose the exact radio (or the closest of its family).', speed_tip(facts)],
    };
  }
  return { title: 'The check failed.', tips: [speed_tip(facts), 'The port and cable.'] };
}

// ---- the radio-control checks ----

// rig.serve_bind split at its last ":" (address 0.0.0.0 and port 4532 where missing).
export function split_serve_bind(bind) {
  const t = String(bind ?? '').trim() || '0.0.0.0:4532';
  const i = t.lastIndexOf(':');
  if (i < 0) return { address: t, port: '4532' };
  return { address: t.slice(0, i) || '0.0.0.0', port: t.slice(i + 1) || '4532' };
}

const in_radio_range = (hz) => hz >= 10e3 && hz <= 10e9;

export function validate_radio_control(form, method, model) {
  const rig = form?.rig ?? {};
  const errors = {};
  if (method === 'hamlib') {
    if (!Number(rig.model)) errors['rig.model'] = 'Choose the radio.';
    const port = String(rig.port ?? '').trim();
    if (!port && (!model || model.port === 'serial' || model.port === 'usb'))
      errors['rig.port'] = "Choose the port the radio's CAT cable is on.";
  }
  const civ = String(rig.civaddr ?? '').trim();
  if (civ && !(/^0x[0-9A-Fa-f]{1,2}$/.test(civ) || (/^\d{1,3}$/.test(civ) && Number(civ) <= 255))) {
    errors['rig.civaddr'] = 'A CI-V address: 0x00 to 0xFF (e.g. 0xA2) or 0 to 255.';
  }
  const poll = Number(rig.poll ?? 1);
  if (poll > 0 && poll < 0.2) errors['rig.poll'] = '0.2 to 60 s.';
  const off = Number(rig.freq_offset_hz ?? 0);
  if (!Number.isInteger(off) || Math.abs(off) > 100000)
    errors['rig.freq_offset_hz'] = 'Whole hertz, -100000 to 100000.';
  // The program refuses a bad rig.serve_bind whatever keys the radio, so the form does too.
  if (rig.serve !== false) {
    const { port } = split_serve_bind(rig.serve_bind);
    if (!/^\d+$/.test(port) || Number(port) < 1 || Number(port) > 65535) {
      errors['rig.serve_port'] = 'A port, 1 to 65535.';
      errors['rig.serve_bind'] = 'A port, 1 to 65535.';
    }
  }
  const split = rig.split ?? 'off';
  if (control_level_of(rig, method) === 'freq' && split !== 'off') {
    const rx = Number(rig.rx_freq_hz) || 0;
    const tx = Number(rig.tx_freq_hz) || 0;
    const offset = Number(rig.tx_offset_hz) || 0;
    if (split === 'vfo' && !rx)
      errors['rig.rx_freq_hz'] = 'Needed for VFO retuning: the frequency returned to after each transmission.';
    if (!tx && !offset) errors['rig.tx_freq_hz'] = 'Enter the transmit frequency, or an offset below.';
    if (!tx && offset && !rx) errors['rig.tx_offset_hz'] = 'An offset needs the receive frequency.';
    else if (!tx && offset && !in_radio_range(rx + offset))
      errors['rig.tx_offset_hz'] = 'Receive plus this offset is not a radio frequency.';
  }
  return errors;
}

// ---- what a save changes on the radio ----

export const signed_frequency = (hz) => (Number(hz) > 0 ? `+${format_frequency(hz)}` : format_frequency(hz));

export function split_result(rig) {
  const rx = Number(rig.rx_freq_hz) || 0;
  const tx = Number(rig.tx_freq_hz) || 0;
  const off = Number(rig.tx_offset_hz) || 0;
  const rxText = rx ? format_frequency(rx) : 'as it is';
  let txText = '?';
  if (tx) txText = format_frequency(tx);
  else if (off && rx) txText = format_frequency(rx + off);
  else if (off) txText = `RX ${signed_frequency(off)}`;
  return { rxText, txText, text: `RX ${rxText} → TX ${txText}` };
}

function applied(rig = {}, fm) {
  const full = rig.control !== 'read';
  return {
    mode: full && rig.set_mode === true ? String((fm ? rig.fm_mode : rig.hf_mode) ?? (fm ? 'PKTFM' : 'PKTUSB')) : '',
    freq: full && rig.set_freq === true ? Number(fm ? rig.fm_freq_hz : rig.hf_freq_hz) || 0 : 0,
    split: full ? (rig.split ?? 'off') : 'off',
  };
}

const SPLIT_KEYS = ['split', 'split_vfo', 'rx_freq_hz', 'tx_freq_hz', 'tx_offset_hz'];

export function radio_changes_on_save(savedRig, savedFm, formRig, formFm, method) {
  const form = formRig ?? {};
  if (method !== 'hamlib' || form.control === 'read') return [];
  const saved = savedRig ?? {};
  const a = applied(saved, savedFm);
  const b = applied(form, formFm);
  const P = formFm ? 'FM' : 'HF';
  const out = [];
  if (b.freq && b.freq !== a.freq) out.push(`the frequency to ${format_frequency(b.freq)} (${P})`);
  if (b.mode && b.mode !== a.mode) out.push(`the mode to ${b.mode} (${P})`);
  if (b.split !== 'off' && (a.split === 'off' || SPLIT_KEYS.some((k) => (saved[k] ?? null) !== (form[k] ?? null)))) {
    const kind = b.split === 'rig' ? "the radio's split" : 'split by retuning a VFO around each transmission';
    const rx = Number(form.rx_freq_hz) || 0;
    const tx = Number(form.tx_freq_hz) || 0;
    const off = Number(form.tx_offset_hz) || 0;
    let txText = `receive ${signed_frequency(off)}`;
    if (tx) txText = format_frequency(tx);
    else if (rx) txText = format_frequency(rx + off);
    out.push(`${kind}: receive ${rx ? format_frequency(rx) : 'as it is'}, transmit ${txText}`);
  }
  return out;
}

// ---- config_check errors on the form ----

// Where the program's error for a configuration belongs: {key, text} for a field on
// the page (keys: the set of keys with a field), or null.
export function config_error_field(error, keys) {
  const e = String(error ?? '');
  const on = (k) => keys.has(k);
  if (e.includes('no CAT PTT') && on('ptt.hamlib_ptt')) {
    return {
      key: 'ptt.hamlib_ptt',
      text: 'Hamlib has no PTT command for this radio: key it by RTS or DTR.',
      radio: true,
    };
  }
  if (e.includes('never sets the radio') && on('rig.poll')) {
    return { key: 'rig.poll', text: 'Read only never sets the radio: choose "Also set …" in step 3.', radio: true };
  }
  const named = [...e.matchAll(/\b([a-z]+)\.([a-z0-9_]+)\b/g)].map((m) => `${m[1]}.${m[2]}`).filter(on);
  const radio = named.filter((k) => k.startsWith('rig.') || k.startsWith('ptt.'));
  const fixed = {
    'rig.model': 'Choose the radio.',
    'rig.port': "Choose the port the radio's CAT cable is on.",
    'rig.serve_bind': 'The server needs an address and a port.',
  };
  for (const k of Object.keys(fixed)) if (radio.includes(k)) return { key: k, text: fixed[k], radio: true };
  if (radio.length > 0) {
    const i = e.indexOf(': ');
    return { key: radio[0], text: i >= 0 ? e.slice(i + 2) : e, radio: true };
  }
  // Other keys: the program's own words beside the field the error names first.
  const first = /^([a-z]+\.[a-z0-9_]+)\b/.exec(e);
  if (first && on(first[1])) return { key: first[1], text: e, radio: false };
  return null;
}

// ---- the audio output ----

export function tone_amplitude(form) {
  if (form?.modem?.mode === 'fm') return Math.SQRT2 * 10 ** ((Number(form.modem.fm_drive ?? -5) - 5.007) / 20);
  const amp = form?.modem?.amp;
  return amp == null ? 0.19 : Number(amp);
}

// Why every control that would key a transmitter through this program is off
// on the demo, in every view that has one.
export const DEMO_NO_KEYING = 'Demo: nothing is transmitted, so the PTT tests are off.';

export const dbfs = (amp) => 20 * Math.log10(Math.max(0.0001, Number(amp) || 0));

// Backend change: the (tr)uSDX keys by its own CAT and wants a louder output.
export function on_backend_change(form, backend) {
  form.audio = { ...(form.audio ?? {}), backend };
  form.ptt = { ...(form.ptt ?? {}) };
  if (backend === 'trusdx') {
    form.ptt.method = 'trusdx';
    if (Number(form.modem?.amp) === 0.19) form.modem = { ...form.modem, amp: 0.9 };
  } else if (form.ptt.method === 'trusdx') form.ptt.method = 'host';
  return form;
}

// ---- recordings and log files ----

// The unit is chosen by the rounded figure, so that a size just under a unit's
// top reads as one of the next unit ("1.0 MB"), never "1024 KB".
export function format_size(n) {
  const v = Number(n) || 0;
  if (v < 1024) return `${v} B`;
  const kb = Math.round(v / 1024);
  if (kb < 1024) return `${kb} KB`;
  const mb = (v / 1024 ** 2).toFixed(1);
  if (Number(mb) < 1024) return `${mb} MB`;
  return `${(v / 1024 ** 3).toFixed(2)} GB`;
}

export function format_length(secs) {
  const s = Math.round(Number(secs) || 0);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${s % 60} s`;
  return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
}

export function recordings_summary(r) {
  if (!r?.enabled) return String(r?.note || 'Recording is off on the engine.');
  const files = Array.isArray(r.files) ? r.files : [];
  const parts = [`${files.length} file(s), ${format_size(r.total_bytes)} in ${r.dir}`];
  if (r.stopped) parts.push('Recording has stopped for this run (see the activity log)');
  if (r.writing)
    parts.push(
      'A file being written downloads as written so far (FLAC: no length in its header yet, the last frame may be cut): Close the current file first for a whole one',
    );
  else if (r.mode === 'session') parts.push('One file per link: written while a link is up');
  if (files.length > 100) parts.push('The newest 100 shown');
  return `${parts.join('. ')}.`;
}

// One recording's line: only the parts the engine reported.
export function recording_line(f) {
  const start = f.start_utc ? Date.parse(f.start_utc) : Number.NaN;
  return [
    Number.isFinite(start) ? format_date_time(start / 1000) : null,
    f.duration_s != null ? format_length(f.duration_s) : null,
    f.size != null ? format_size(f.size) : null,
    f.caller || f.listener ? `${f.caller ?? ''} → ${f.listener ?? ''}` : null,
  ]
    .filter(Boolean)
    .join(' · ');
}

const LOG_KIND = { main: 'Engine log', activity: 'Activity log', host: 'Host log' };

// One log file's line: its kind, its rotation, when it was written and its size.
export function log_line(f) {
  const modified =
    f.modified != null && Number.isFinite(Number(f.modified)) ? format_date_time(Number(f.modified)) : null;
  return [
    LOG_KIND[f.kind] ?? f.kind,
    f.rotation ? `rotated (${f.rotation})` : null,
    modified,
    f.size != null ? format_size(f.size) : null,
  ]
    .filter(Boolean)
    .join(' · ');
}

export function logs_summary(r) {
  if (r?.note) return String(r.note);
  const files = Array.isArray(r?.files) ? r.files : [];
  return `${files.length} file(s), ${format_size(r?.total_bytes)}. A file being written downloads as written so far.`;
}

// ---- the Settings input meter ----

// Where the input meter's level comes from. ctx: {backend, input, connected,
// hasStatus, demo, engineBackend, engineInput (null when no engine configuration
// is known), previewOffered, ownStarting}.
export function input_meter_source(ctx) {
  const { backend } = ctx;
  if (backend === 'null') return { source: 'none', note: 'No sound card (backend None).' };
  if (ctx.connected) {
    if (ctx.hasStatus && ctx.demo) return { source: 'engine', note: "Demo: the scripted session's input." };
    const known = ctx.engineBackend != null;
    const same = !known || (ctx.engineBackend === backend && (backend === 'trusdx' || ctx.engineInput === ctx.input));
    if (ctx.hasStatus && same) return { source: 'engine', note: "The running engine's input." };
    if (backend === 'trusdx')
      return { source: 'none', note: '(tr)uSDX: its input shows here while the engine runs on it.' };
    if (ctx.previewOffered)
      return {
        source: 'preview',
        note: "This device is not the running engine's: a preview capture by this app (Save to apply it to the engine).",
      };
    return {
      source: 'none',
      note: "This device is not the running engine's: Save to apply it, then its level shows here.",
    };
  }
  if (ctx.ownStarting) return { source: 'none', note: 'Waiting for the engine…' };
  if (backend === 'trusdx')
    return {
      source: 'none',
      note: "(tr)uSDX: its input level shows here while the engine runs (the serial port is the engine's).",
    };
  // A browser page cannot capture itself: it waits for its engine to come back.
  if (!ctx.previewOffered) return { source: 'none', note: 'Waiting for the engine…' };
  return {
    source: 'preview',
    note: 'A preview capture by this app (closed when you leave Settings or start the engine).',
  };
}

// The note under the meter: the source's (or the preview's failure), then what
// the gain control does on this backend.
export function input_note({ note, previewError, backend, gainDb, rxEstimate }) {
  let t = previewError ? `Preview: ${previewError}` : note;
  if (backend === 'pulse') {
    t += " The slider is the PulseAudio source's own volume (applied at once, kept by the sound server).";
    if (Number(gainDb)) t += ` A software gain of ${gainDb} dB (audio.input_gain_db) is applied as well.`;
  } else if (backend === 'trusdx') {
    t += ' (tr)uSDX: the gain is applied in software (the radio has no capture volume here).';
    if (rxEstimate != null && rxEstimate < -48) {
      t += ` Receive level low: the radio sends about ${Math.round(rxEstimate)} dBFS RMS; the fastest levels need its band noise near -45 dBFS at 8 bits. Raise the radio's receive audio (its volume, RF gain / attenuator, AGC); the input gain here does not restore the radio's 8 bits.`;
    }
  } else if (backend !== 'null') {
    t +=
      ' The gain is applied in software before the receiver (saved as audio.input_gain_db); this backend has no device volume here.';
  }
  return t;
}

const db_text = (v) => format_db(v, 'dB', -199);
// The engine reports "no floor" and "not transmitting" as levels at or below this.
const NONE_DB = -150;
const reported = (v) => typeof v === 'number' && Number.isFinite(v) && v > NONE_DB;
const floor_of = (v) => (reported(v) ? v : null);
const floor_text = (v) => (reported(v) ? db_text(v) : '—');

// What the meter shows. ctx: {source, status, rxFloor, demo, level (the last "in"
// event {rms, peak, floor, alive, at}), nowMs, previewOpen, previewFailed}.
export function input_meter_view(ctx) {
  const s = ctx.status ?? {};
  if (ctx.source === 'engine') {
    if (s.ptt)
      return {
        chip: 'transmitting',
        rms: 'TX · n/a',
        peak: 'TX · n/a',
        floor: floor_text(ctx.rxFloor),
        level: null,
        peakLevel: null,
        floorLevel: floor_of(ctx.rxFloor),
        keyed: true,
      };
    const level = Number(s.level_db);
    const peak = typeof s.peak_db === 'number' ? s.peak_db : level + 10;
    return {
      chip: ctx.demo ? 'demo' : 'engine',
      rms: db_text(level),
      peak: db_text(peak),
      floor: floor_text(s.floor_db),
      level,
      peakLevel: peak,
      floorLevel: floor_of(s.floor_db),
    };
  }
  if (ctx.source === 'preview') {
    const l = ctx.level;
    if (l && ctx.nowMs - l.at < 1000) {
      return {
        chip: l.alive === false ? 'no audio' : 'preview',
        rms: db_text(l.rms),
        peak: db_text(l.peak),
        floor: floor_text(l.floor),
        level: l.rms,
        peakLevel: l.peak,
        floorLevel: floor_of(l.floor),
      };
    }
    return {
      chip: ctx.previewFailed ? 'not open' : 'opening…',
      rms: '—',
      peak: '—',
      floor: '—',
      level: null,
      peakLevel: null,
      floorLevel: null,
    };
  }
  return { chip: 'none', rms: '—', peak: '—', floor: '—', level: null, peakLevel: null, floorLevel: null };
}

// The output meter: the engine's output while it reports one, else a recent
// "out" event of this program's test tone.
export function output_meter_view({ engineTests, status, out, nowMs, amp }) {
  const s = status ?? {};
  const tone = db_text(dbfs(amp));
  if (engineTests && reported(s.out_peak_db)) {
    return {
      chip: s.ptt ? 'engine · PTT' : s.tuning ? 'engine · tone' : 'engine',
      rms: db_text(s.out_rms_db),
      peak: db_text(s.out_peak_db),
      tone,
    };
  }
  if (out && nowMs - out.at < 1000) return { chip: 'test', rms: db_text(out.rms), peak: db_text(out.peak), tone };
  return { chip: 'idle', rms: '—', peak: '—', tone };
}

// The (tr)uSDX's receive level as the radio sends it: the engine's input level
// without the software gain in force, followed slowly so that one loud or quiet
// moment does not raise the low-level advice. Steps once per status.
export function rx_estimate_step(prev, levelDb, gainDb) {
  const target = Number(levelDb) - (Number(gainDb) || 0);
  if (!Number.isFinite(target)) return prev;
  return prev == null ? target : prev + 0.05 * (target - prev);
}

// Why the engine's buttons cannot be used now (null where one can): a greyed
// button says why, and in a browser the section says it too.
export function engine_buttons_why({ web, running, connected, canRestart }) {
  if (web) {
    const elsewhere = "This page's engine runs on the computer serving it: start and stop it there.";
    return {
      start: elsewhere,
      stop: elsewhere,
      restart: !connected
        ? 'Not connected to the engine.'
        : canRestart
          ? null
          : 'This engine takes no restart from a browser page.',
    };
  }
  return {
    start: running ? 'The engine is running.' : null,
    stop: running ? null : 'No engine started by this app.',
    restart: running ? null : 'No engine started by this app.',
  };
}

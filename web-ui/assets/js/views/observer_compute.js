// The Observer view without the DOM: the model built from the observer's messages
// (sessions, events, broadcasts, its input spectrum), and the texts the view shows
// from it: status chips, the sessions table, the transcript and the event rows.

import { SpectrumHistory } from '../waterfall.js';
import { format_time } from '../formats.js';

const EVENTS_CAP = 4000;
const EVENTS_DROP = 1000;
const HEARD_CAP = 500;
const HEARD_DROP = 100;
const STDERR_CAP = 200;
const STDERR_DROP = 50;

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const opt_num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const sid_of = (m) => (typeof m?.sid === 'number' ? m.sid : 0);

export class ObserverSession {
  constructor(sid, start, mode) {
    this.sid = sid;
    this.start = start;
    this.end = null;
    this.mode = mode;
    this.modes = [];
    this.openedBy = '';
    this.closedBy = '';
    this.state = 'live';
    this.labels = {};
    this.caller = '';
    this.levels = new Set();
    this.snr = [];
    this.frames = 0;
    this.delivered = 0;
    this.lines = [];
    this.summary = [];
  }
}

export class ObserverModel {
  constructor({ clock = () => Date.now(), browser = false } = {}) {
    this.clock = clock;
    this.browser = browser;
    this.run = 0;
    this.running = false;
    this.rev = 0;
    // What the run was started with; a feed's "reset" starts its messages afresh
    // but not the run.
    this.args = [];
    this.transcriptOn = true;
    this.reset('device', 'monitor');
  }

  reset(source, mode) {
    this.source = source;
    this.mode = mode;
    this.wall0 = this.clock() / 1000;
    this.sessions = new Map();
    this.events = [];
    this.eventsBase = 0;
    this.spectrum = new SpectrumHistory(this.clock);
    this.rms = -150;
    this.peak = -150;
    this.progress = null;
    this.ended = false;
    this.liveSrc = true;
    this.exitCode = null;
    this.stderr = [];
    this.endSummary = [];
    this.heard = [];
    this.resets = (this.resets ?? 0) + 1;
    this.rev++;
  }

  get monitor() {
    return this.mode === 'monitor';
  }

  session(sid, start) {
    let s = this.sessions.get(sid);
    if (!s) {
      // The run's bandwidth as the number the band table and the scope key on.
      s = new ObserverSession(sid, num(start), this.monitor ? null : Number(this.mode) || null);
      this.sessions.set(sid, s);
    }
    return s;
  }

  event(t, sid, type, text) {
    this.events.push({ t, sid, type, text });
    if (this.events.length > EVENTS_CAP) {
      this.events.splice(0, EVENTS_DROP);
      this.eventsBase += EVENTS_DROP;
    }
  }

  close_live() {
    if (this.monitor) return;
    for (const s of this.sessions.values()) if (s.state === 'live') s.state = 'closed';
  }

  // A remote feed or a browser page keeps following after the input ends.
  get follows() {
    return this.browser || this.source === 'remote';
  }

  on(m) {
    if (!m || typeof m !== 'object') return;
    this.rev++;
    const sid = sid_of(m);
    switch (m.type) {
      case 'spectrum':
        if (Array.isArray(m.db)) this.spectrum.push(m.db, m.hz_per_bin);
        this.rms = num(m.rms_db);
        this.peak = num(m.peak_db);
        break;
      case 'progress':
        this.progress = {
          audio: num(m.audio),
          wall: num(m.wall),
          live: m.live === true,
          lag: opt_num(m.lag),
          decodeLag: num(m.decode_lag),
          done: m.done === true,
        };
        break;
      case 'open': {
        const s = this.session(sid, m.start);
        s.start = num(m.start);
        s.openedBy = String(m.opened_by ?? '');
        s.modes = Array.isArray(m.modes) ? m.modes.map(Number) : [];
        if (s.modes.length === 1) s.mode = s.modes[0];
        this.event(
          s.start,
          sid,
          'session',
          `session ${sid} opened by ${s.openedBy}${s.modes.length ? ` (modes ${s.modes.join('/')})` : ''}`,
        );
        break;
      }
      case 'close': {
        const s = this.session(sid, m.start);
        s.end = num(m.end);
        s.closedBy = String(m.closed_by ?? '');
        if (m.mode != null && m.mode !== '') s.mode = Number(m.mode);
        s.state = m.confirmed === true ? 'closed' : 'noise';
        s.frames = num(m.frames);
        s.delivered = num(m.delivered);
        if (m.caller) s.caller = String(m.caller);
        const text =
          m.confirmed === true
            ? `session ${sid} closed by ${s.closedBy}: ${s.mode ?? '?'} Hz, ${num(m.bursts)} bursts, ${s.frames} frames, ${s.delivered} B delivered${m.caller ? `, caller ${m.caller}` : ''}`
            : `session ${sid}: nothing decoded (noise), discarded`;
        this.event(s.end, sid, 'session', text);
        break;
      }
      case 'frame': {
        const s = this.session(sid, m.end);
        s.levels.add(`L${num(m.level)}`);
        const snr = opt_num(m.snr);
        if (snr != null) s.snr.push(snr);
        if (!this.monitor) s.frames++;
        this.event(
          num(m.end),
          sid,
          'frame',
          `L${num(m.level)} ${String(m.family ?? '').toUpperCase()} ${String(m.kind ?? '')} ${num(m.bytes)} B${snr != null ? ` · S/N ${snr.toFixed(1)} dB` : ''}`,
        );
        break;
      }
      case 'bytes': {
        const s = this.session(sid, m.at);
        const off = num(m.offset);
        const len = num(m.len);
        s.delivered = Math.max(s.delivered, off + len);
        this.event(num(m.at), sid, 'bytes', `bytes ${off}..${off + len}`);
        break;
      }
      case 'control':
        // A burst names no session of its own: heard outside one, it is only logged.
        this.event(num(m.at), sid, 'control', String(m.name ?? ''));
        break;
      case 'line': {
        const s = this.session(sid, m.start);
        const station = String(m.station ?? '');
        if (m.label) s.labels[station] = String(m.label);
        s.lines.push({
          start: num(m.start),
          station,
          label: String(m.label ?? ''),
          kind: String(m.kind ?? ''),
          detail: String(m.detail ?? ''),
          text: typeof m.text === 'string' ? m.text : '',
          gaps: Array.isArray(m.gaps) ? m.gaps.map(Number) : [],
          render: typeof m.render === 'string' ? m.render : '',
          clock: String(m.clock ?? ''),
        });
        break;
      }
      case 'summary':
        this.session(sid, 0).summary = Array.isArray(m.summary) ? m.summary.map(String) : [];
        break;
      case 'kiss':
      case 'cq': {
        this.heard.push({ ...m });
        if (this.heard.length > HEARD_CAP) this.heard.splice(0, HEARD_DROP);
        const snr = opt_num(m.snr);
        const sn = snr != null ? ` · S/N ${snr.toFixed(1)} dB` : '';
        const text =
          m.type === 'cq'
            ? `CQ ${m.call ?? ''} (${num(m.bw)} Hz${sn})`
            : `BROADCAST ${m.text ?? ''} (L${num(m.level)}${sn})`;
        this.event(num(m.at), 0, 'bcast', text);
        break;
      }
      case 'end': {
        this.ended = true;
        this.endSummary = Array.isArray(m.summary)
          ? m.summary.map(String)
          : typeof m.summary === 'string'
            ? [m.summary]
            : [];
        if (!this.monitor) {
          const s = this.session(0, 0);
          s.state = 'closed';
          s.summary = this.endSummary;
          s.end = this.progress?.audio ?? 0;
          if (typeof m.delivered === 'number') s.delivered = m.delivered;
        }
        break;
      }
      case 'text':
        if (String(m.text ?? '').trim()) this.event(this.progress?.audio ?? 0, 0, 'note', String(m.text));
        break;
      case 'stderr':
        this.stderr.push(String(m.text ?? ''));
        if (this.stderr.length > STDERR_CAP) this.stderr.splice(0, STDERR_DROP);
        this.event(this.progress?.audio ?? 0, -1, 'note', String(m.text ?? ''));
        break;
      case 'hello':
        this.mode = m.monitor === true ? 'monitor' : String(m.mode ?? this.mode);
        if ((this.source === 'remote' || this.browser) && typeof m.started === 'number') this.wall0 = m.started;
        if (m.live === false && this.source !== 'demo') this.liveSrc = false;
        this.running = true;
        break;
      case 'reset':
        this.reset(this.source, this.mode);
        this.running = true;
        break;
      case 'finished':
        this.running = this.running && this.follows;
        this.ended = true;
        if (!this.running) this.exitCode = 0;
        this.close_live();
        break;
      case 'stream-end':
        this.running = false;
        break;
      case 'exit':
        this.running = false;
        this.exitCode = typeof m.code === 'number' ? m.code : null;
        this.close_live();
        break;
      default:
        this.rev--;
    }
  }
}

// ---- times and chips ----

// Clock time of an audio time: wall-clock for a sound card or a live feed, else
// the audio time itself.
export function audio_clock(model, t) {
  const wall = model.source === 'device' || ((model.source === 'remote' || model.browser) && model.liveSrc);
  if (wall) return format_time(model.wall0 + t);
  const s = Math.max(0, Math.floor(t));
  const p = (n) => String(n).padStart(2, '0');
  return `${p(Math.floor(s / 3600))}:${p(Math.floor((s % 3600) / 60))}:${p(s % 60)}`;
}

function audio_span(secs) {
  const s = Math.max(0, Math.floor(secs));
  const p = (n) => String(n).padStart(2, '0');
  const h = Math.floor(s / 3600);
  return h > 0 ? `${h}:${p(Math.floor((s % 3600) / 60))}:${p(s % 60)}` : `${Math.floor(s / 60)}:${p(s % 60)}`;
}

// [{text, kind}] for the status chips.
export function status_chips(model) {
  const out = [];
  if (model.running) {
    let text = 'Running';
    if (model.source === 'demo') text = 'Demo feed';
    else if (model.ended) text = 'Input ended';
    else if (model.source === 'remote' || model.browser) text = 'Following';
    out.push({ text, kind: 'ok' });
  } else if (model.exitCode != null) {
    out.push(
      model.exitCode !== 0 ? { text: `Stopped (code ${model.exitCode})`, kind: 'bad' } : { text: 'Finished', kind: '' },
    );
  }
  const p = model.progress;
  if (p) {
    out.push({ text: `${audio_span(p.audio)} of audio`, kind: '' });
    const live = model.liveSrc && model.source !== 'wav';
    if (live && model.running) {
      const behind = (p.lag ?? 0) + p.decodeLag;
      if (behind < 2) out.push({ text: 'Keeping up', kind: 'ok' });
      else out.push({ text: `Behind real time by ${behind.toFixed(1)} s`, kind: behind < 10 ? 'warn' : 'bad' });
    } else if (!live && model.running && !p.done) {
      out.push(
        p.decodeLag > 1
          ? { text: `Decoding · ${Math.round(p.decodeLag)} s of audio behind`, kind: '' }
          : { text: 'Decoding…', kind: '' },
      );
    } else if (p.wall > 0) {
      out.push({ text: `${(p.audio / p.wall).toFixed(1)}× real time`, kind: '' });
    }
  } else if (model.running) out.push({ text: 'Starting…', kind: '' });
  return out;
}

// ---- sessions ----

// A station's DATA bytes: the low bytes of its DATA lines' texts, in order.
export function station_data(session, station) {
  const out = [];
  for (const l of session.lines) {
    if (l.station !== station || l.kind !== 'DATA') continue;
    for (let i = 0; i < l.text.length; i++) out.push(l.text.charCodeAt(i) & 255);
  }
  return out;
}

function levels_text(levels) {
  const ns = [...levels].map((l) => Number(l.slice(1))).sort((a, b) => a - b);
  if (ns.length === 0) return '—';
  if (ns.length > 4) return `L${ns[0]}–L${ns[ns.length - 1]} (${ns.length})`;
  return ns.map((n) => `L${n}`).join(' ');
}

export function session_rows(model) {
  const rows = [];
  for (const s of model.sessions.values()) {
    const noise = s.state === 'noise';
    const mode = s.mode ?? (s.modes.length === 1 ? s.modes[0] : null);
    const caller = s.labels.caller || s.caller || '—';
    const listener = s.labels.listener || '—';
    const hasLines = s.lines.length > 0;
    const bytes = hasLines
      ? `${station_data(s, 'caller').length} / ${station_data(s, 'listener').length}`
      : s.delivered
        ? String(s.delivered)
        : '—';
    const snr = s.snr.length ? `${(s.snr.reduce((a, b) => a + b, 0) / s.snr.length).toFixed(1)} dB` : '—';
    rows.push({
      sid: s.sid,
      n: s.sid === 0 ? 1 : s.sid,
      start: audio_clock(model, s.start),
      bw: mode != null ? String(mode) : '—',
      peers: noise ? '—' : `${caller} → ${listener}`,
      levels: levels_text(s.levels),
      snr,
      bytes,
      state: s.state,
      stateTitle: s.state === 'live' ? '' : `closed by ${s.closedBy || 'end'}`,
    });
  }
  return rows;
}

export function sessions_heading(model) {
  let heard = 0;
  let live = 0;
  for (const s of model.sessions.values()) {
    if (s.state !== 'noise') heard++;
    if (s.state === 'live') live++;
  }
  return `${heard} heard · ${live} live`;
}

// The selected session, else the newest one that is not noise.
export function shown_session(model, selected) {
  if (selected != null && model.sessions.has(selected)) return model.sessions.get(selected);
  let best = null;
  for (const s of model.sessions.values()) if (s.state !== 'noise' && (!best || s.start >= best.start)) best = s;
  return best;
}

// The input scope's band: the shown session's bandwidth, else the run's; none
// while all bandwidths are watched.
export function scope_band(model, session) {
  const bw = session?.mode ?? (model.monitor ? null : Number(model.mode));
  return bw ? { bw, label: `${bw} Hz` } : { bw: null, label: 'all bandwidths' };
}

// ---- transcript ----

const printable = (c) => (c >= 32 && c <= 126) || c === 13 || c === 10 || c === 9 || c >= 160;

export function hex_dump(text) {
  const rows = [];
  for (let off = 0; off < text.length; off += 16) {
    const bytes = [...text.slice(off, off + 16)].map((ch) => ch.charCodeAt(0) & 255);
    const hex = bytes
      .map((b) => b.toString(16).padStart(2, '0'))
      .join(' ')
      .padEnd(47, ' ');
    const chars = bytes.map((b) => (b >= 32 && b <= 126 ? String.fromCharCode(b) : '.')).join('');
    rows.push(`${off.toString(16).padStart(4, '0')}  ${hex}  ${chars}`);
  }
  return rows.join('\n');
}

export function text_render(text, gaps = []) {
  const gapSet = new Set(gaps);
  let out = '';
  for (let i = 0; i < text.length; i++) {
    if (gapSet.has(i)) out += '⟦…⟧';
    const c = text.charCodeAt(i) & 255;
    if (c === 13) out += '\n';
    else if (c === 10) continue;
    else if ((c >= 32 && c <= 126) || c >= 160) out += String.fromCharCode(c);
    else out += '·';
  }
  return out.replace(/\n$/, '');
}

// A line's text as the transcript shows it: {hex, body}.
export function line_body(text, gaps, view) {
  if (!text) return null;
  let ok = 0;
  for (let i = 0; i < text.length; i++) if (printable(text.charCodeAt(i) & 255)) ok++;
  const hex = view === 'hex' || ok < 0.95 * text.length;
  return { hex, body: hex ? hex_dump(text) : text_render(text, gaps) };
}

const MUTED_KINDS = new Set([
  'ACK',
  'REPEAT REQUEST',
  'NO REPLY',
  'DATA (repeat)',
  'END OF DATA',
  'CONTROL',
  'CONTROL ?',
]);

export function transcript_view(model, session, { view = 'text', allLines = false } = {}) {
  if (!session) {
    return {
      title: 'Transcript',
      meta: null,
      lines: [],
      summary: [],
      empty: model.running ? 'No session yet.' : "The selected session's exchange shows here, line by line.",
    };
  }
  const n = session.sid === 0 ? 1 : session.sid;
  const lines = session.lines.filter((l) => allLines || l.render);
  const labelOf = (l) => session.labels[l.station] || l.label;
  const width = Math.max(8, ...lines.map((l) => labelOf(l).length));
  const name = (st) => session.labels[st] || (st === 'caller' ? session.caller || 'caller' : st);
  const mode = session.mode ?? (session.modes.length === 1 ? session.modes[0] : null);
  let empty = '';
  if (lines.length === 0) {
    empty =
      !model.monitor || model.transcriptOn !== false
        ? 'No transcript lines yet — lines appear as each one settles.'
        : 'Transcript off for this run: turn on Transcript and start again.';
  }
  return {
    title: `Transcript · session ${n}`,
    meta: {
      caller: `${name('caller')} · ${station_data(session, 'caller').length} B`,
      listener: `${name('listener')} · ${station_data(session, 'listener').length} B`,
      mode: mode != null ? `${mode} Hz` : '',
    },
    lines: lines.map((l) => ({
      clock: l.clock,
      label: labelOf(l).padEnd(width, ' '),
      station: ['caller', 'listener'].includes(l.station) ? l.station : 'other',
      kind: `${l.kind}${l.detail ? ` ${l.detail}` : ''}`,
      muted: MUTED_KINDS.has(l.kind),
      routine: !l.render,
      body: line_body(l.text, l.gaps, view),
      render: l.render,
    })),
    summary: session.summary,
    empty,
  };
}

// The text saved by "Save transcript": the rendered lines, then the summary.
export function transcript_text(session) {
  const lines = session.lines.filter((l) => l.render).map((l) => l.render);
  if (lines.length === 0) return null;
  const parts = [...lines];
  if (session.summary.length) parts.push('', ...session.summary);
  return `${parts.join('\n')}\n`;
}

// ---- broadcasts and events ----

export function broadcast_rows(model) {
  return model.heard
    .slice(-200)
    .reverse()
    .map((h) => {
      const snr = opt_num(h.snr);
      const sn = snr != null ? `${snr.toFixed(1)} dB` : '';
      if (h.type === 'cq')
        return { time: audio_clock(model, num(h.at)), tag: 'CQ', text: `${h.call ?? ''} ${num(h.bw)} Hz`, sig: sn };
      const tag = String(h.dest ?? '').startsWith('AP') ? 'APRS' : 'KISS';
      const digis = Array.isArray(h.digis) && h.digis.length ? `,${h.digis.join(',')}` : '';
      const text = h.src ? `${h.src}>${h.dest ?? ''}${digis}: ${h.info ?? ''}` : String(h.text ?? '');
      return { time: audio_clock(model, num(h.at)), tag, text, sig: `L${num(h.level)} · ${sn}` };
    });
}

export const EVENT_ROWS_MAX = 1500;
const FILTER_TYPES = {
  all: null,
  frames: ['frame'],
  control: ['control'],
  bytes: ['bytes'],
  sessions: ['session'],
  broadcasts: ['bcast'],
};

// The rows of the events from index `from` of the model's list on.
export function event_rows(model, filter = 'all', selectedSid = null, from = 0) {
  const types = FILTER_TYPES[filter] ?? null;
  const rows = model.events
    .slice(from)
    .filter((e) => (!types || types.includes(e.type)) && (selectedSid == null || e.sid === selectedSid));
  return rows
    .slice(-EVENT_ROWS_MAX)
    .map((e) => ({ time: audio_clock(model, e.t), sid: e.sid > 0 ? String(e.sid) : '', text: e.text, type: e.type }));
}

// ---- start options ----

// The sound-card backend a start uses: PulseAudio only on Linux when chosen.
export const DEFAULT_BACKEND = 'alsa';
export function observer_backend(platform, chosen) {
  return platform === 'linux' && chosen === 'pulse' ? 'pulse' : DEFAULT_BACKEND;
}

// `o` is the form's record with the run's `source` and the page's `platform`.
export function start_options(o) {
  const jobsText = String(o.jobs ?? '').trim();
  let jobs = null;
  if (jobsText !== '') {
    const n = Number(jobsText);
    jobs = Number.isFinite(n) ? Math.max(1, Math.trunc(n)) : null;
  }
  return {
    binary: o.binary ?? '',
    source: o.source,
    device: o.device ?? '',
    backend: observer_backend(o.platform, o.backend),
    wav: o.wav ?? '',
    speed: Number(o.speed) ? Number(o.speed) : null,
    mode: o.source === 'demo' ? 'monitor' : o.mode,
    transcript: o.transcript !== false,
    station: o.station ?? 'mixed',
    calls: String(o.calls ?? '')
      .split(/[\s,;]+/)
      .filter(Boolean),
    calls_file: o.callsFile ?? '',
    jobs,
    modes: o.modes ?? '',
    http: String(o.http ?? '').trim(),
    remote: String(o.remote ?? '').trim(),
  };
}

// A start the observer took: the model afresh for its source and mode, with the
// answer's run and command line; whether lines were asked for decides what an
// empty transcript says (a network observer's transcript is its own).
export function begin_run(model, opts, answer) {
  model.reset(opts.source, opts.mode);
  model.run = Number(answer?.run) || 0;
  model.args = Array.isArray(answer?.args) ? answer.args.map(String) : [];
  model.transcriptOn = opts.transcript !== false || opts.source === 'remote';
  model.running = true;
}

// Observer messages for this model: {run, msgs} of its run number only.
export function accept_batch(model, batch) {
  if (!batch || batch.run !== model.run || !Array.isArray(batch.msgs)) return false;
  for (const m of batch.msgs) model.on(m);
  return true;
}

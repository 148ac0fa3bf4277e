// The Tests view without the DOM: the set-up card's rules (what may start, the
// request it sends), the run card's title and chips, the figures of a test and
// of each way with what limited it, the figures of the throughput and level
// charts, and the plain-text copy of the results.

import { format_date_time, format_db, format_time, sentence } from '../formats.js';
import { band_info, band_of_status } from '../band.js';

export const DURATIONS = [
  [30, '30 s'],
  [60, '1 min'],
  [120, '2 min'],
  [300, '5 min'],
];
export const KINDS = [
  ['connect', 'Connection'],
  ['speed', 'Speed'],
  ['max', 'Max speed'],
];
const CALL_RE = /^[A-Z0-9]{3,7}(-(\d{1,2}|T|R))?$/;

// ---- formats ----

export function dur(s) {
  if (typeof s !== 'number' || !Number.isFinite(s)) return '—';
  if (s < 60) return `${s.toFixed(1)} s`;
  const whole = Math.round(s);
  return `${Math.floor(whole / 60)} min ${whole % 60} s`;
}

export function rate(bps) {
  if (typeof bps !== 'number' || !Number.isFinite(bps)) return '—';
  if (bps < 1000) return `${Math.round(bps)} bps`;
  return `${(bps / 1000).toFixed(bps < 10000 ? 2 : 1)} kbps`;
}

export const level = (n) => (typeof n === 'number' && Number.isFinite(n) ? `L${n}` : '—');
export const pct = (p) =>
  typeof p !== 'number' || !Number.isFinite(p) ? '—' : p < 10 ? `${p.toFixed(1)} %` : `${Math.round(p)} %`;
export const db = (v) => format_db(v);

export function valid_call(text) {
  return CALL_RE.test(
    String(text ?? '')
      .trim()
      .toUpperCase(),
  );
}

// ---- set-up card ----

// The kind a running record shows: "max" for a speed test that asked for the jump.
export function record_kind(rec) {
  if (!rec) return null;
  if (rec.kind === 'speed') return rec.jump_asked ? 'max' : 'speed';
  return 'connect';
}

export function request_for(prefs) {
  if (prefs.testRole === 'listener') return { cmd: 'test_listen', on: true };
  const req = {
    cmd: 'test_run',
    kind: prefs.testKind === 'connect' ? 'connect' : 'speed',
    target: String(prefs.testTarget ?? '')
      .trim()
      .toUpperCase(),
    secs: prefs.testSecs,
  };
  if (prefs.testKind === 'max') req.jump = true;
  return req;
}

function mode_label(st) {
  if (st.mode === 'fm') return band_info(st.bw === 'wide' ? -2 : -1).chip;
  return band_info(/^\d+$/.test(String(st.bw ?? '')) ? Number(st.bw) : 2300).chip;
}

// The set-up card: {enabled, role, kind, target, running, modeChip, note, button, reason, line, error, settingsLink}
export function setup_view({ test, prefs, model, hasTests }) {
  const running = Boolean(test && test.role && test.role !== 'idle');
  const rec = test?.run;
  const role = running ? test.role : prefs.testRole;
  const kind = running && test.role === 'caller' && rec ? record_kind(rec) : prefs.testKind;
  const target = running && test.role === 'caller' && rec ? String(rec.peer ?? '') : prefs.testTarget;
  if (!hasTests || !test) {
    const label = model.status ? band_info(band_of_status(model.status)).chip : '—';
    let line = 'Not connected to an engine.';
    if (model.connected && model.demo) line = 'The demo session runs no tests.';
    else if (model.connected) line = 'This engine has no tests: update it.';
    return {
      enabled: false,
      role,
      kind,
      target,
      running: false,
      modeChip: label,
      note: '',
      button: 'Start',
      startDisabled: true,
      reason: '',
      line,
      error: '',
      settingsLink: false,
    };
  }
  const fm = test.mode === 'fm';
  const note = fm
    ? 'The other station must use the same mode (HF/FM) and the same narrow/wide setting.'
    : 'The other station must use the same mode (HF/FM), and the same bandwidth for a fair speed comparison.';
  let button;
  if (running) button = test.role === 'listener' ? 'Stop waiting' : 'Stop';
  else button = role === 'listener' ? 'Wait for test' : 'Start test';
  let reason = '';
  let settingsLink = false;
  if (!running) {
    const st = model.status;
    const cmdClient = st ? st.cmd_client === true : test.cmd_client === true;
    const idle = st ? st.state === 'idle' && st.cmd_client !== true : test.idle === true;
    if (!test.call) {
      reason = 'No call set: enter a call in Settings › Station (Calls at start), or set one from a client.';
      settingsLink = true;
    } else if (cmdClient)
      reason =
        'A client (PAT or the like) is connected to the command port: close it first; the test drives the modem itself.';
    else if (!idle) reason = 'The modem has a call or a link in progress: wait until it is idle.';
    else if (role === 'caller' && !valid_call(target)) reason = "Enter the other station's call.";
  }
  let line;
  if (test.role === 'listener')
    line = `Waiting for tests to ${test.listening_as ?? ''}${typeof test.armed_at === 'number' ? ` since ${format_time(test.armed_at)}` : ''}`;
  else line = test.call ? `Testing as ${test.call}` : '';
  if (reason) line = line ? `${line}. ${reason}` : reason;
  return {
    enabled: true,
    role,
    kind,
    target,
    running,
    modeChip: mode_label(test),
    note,
    button,
    startDisabled: !running && reason !== '',
    danger: running && test.role !== 'listener',
    reason,
    line,
    error: test.error ? sentence(test.error).replace(/\.$/, '') : '',
    settingsLink,
  };
}

export function kind_help(kind, secs) {
  const d = DURATIONS.find(([s]) => s === secs)?.[1] ?? `${secs} s`;
  if (kind === 'max')
    return `As the speed test, but each receiver steers the sender straight to the level its S/N supports, then up while frames pass and down while they fail, and holds from the highest that works (${d} in all). Both stations must run a Corvane with it; an older one runs the normal speed test.`;
  if (kind === 'speed')
    return `Sends for the first half of the time and receives for the second (${d} in all), then disconnects. The other station must be Corvane in Listener › Wait for test.`;
  return 'Connects to the other station, holds the link for a few seconds and disconnects: a check that the two stations hear each other. Any station of the same protocol listening for that call answers it.';
}

// ---- run card ----

const KIND_TITLES = { max: 'Max speed test', speed: 'Speed test', connect: 'Connection test' };

export function run_title(rec) {
  const k =
    rec.kind === 'speed' ? (rec.jump || rec.jump_asked ? 'max' : 'speed') : rec.kind === 'connect' ? 'connect' : null;
  return `${k ? KIND_TITLES[k] : 'Link'} ${rec.caller ? 'to' : 'from'} ${rec.peer ?? ''}`;
}

export function run_mode(rec) {
  if (rec.t_connect != null && rec.mode) return rec.mode === 'fm' ? `FM · ${rec.bw}` : `HF · ${rec.bw}`;
  return String(rec.own_mode ?? '')
    .replace(/^HF /, 'HF · ')
    .replace(/^FM /, 'FM · ');
}

export function run_status(rec) {
  if (!rec.done) return { text: String(rec.phase ?? ''), kind: 'accent' };
  if (rec.ok) return { text: 'PASSED', kind: 'ok' };
  const r = String(rec.reason ?? '');
  if (r.includes('stopped early') || r.includes('cancelled')) return { text: 'STOPPED', kind: 'warn' };
  return { text: 'FAILED', kind: 'bad' };
}

// The test block's banners and figures: {banners: [{text, kind}], figures: [{name, value, sub}]}
export function test_block(rec, now) {
  const banners = [];
  if (rec.done)
    banners.push({ text: `${rec.ok ? 'Passed' : 'Failed'}: ${rec.reason ?? ''}`, kind: rec.ok ? 'ok' : 'bad' });
  if (rec.mismatch) banners.push({ text: `Mode differs: ${rec.mismatch}.`, kind: 'warn' });
  const figures = [];
  const linked = rec.t_connect != null && rec.mode;
  figures.push({
    name: 'Mode',
    value: linked ? run_mode(rec) : run_mode({ ...rec, t_connect: null }),
    sub: linked ? "the link's bandwidth" : "this station's setting",
  });
  if (rec.caller) {
    const n = Number(rec.attempts) || 0;
    figures.push({
      name: 'Connected in',
      value: rec.t_connect != null ? dur(rec.connect_secs) : '—',
      sub: `${n} attempt${n === 1 ? '' : 's'}`,
    });
  } else {
    figures.push({ name: 'Connected at', value: rec.t_connect != null ? format_time(rec.t_connect) : '—', sub: '' });
  }
  if (rec.snr && typeof rec.snr.avg === 'number') {
    figures.push({
      name: 'S/N here',
      value: db(rec.snr.avg),
      sub: `average; ${rec.snr.min.toFixed(1)} to ${rec.snr.max.toFixed(1)} dB`,
    });
  }
  const from = rec.t_connect ?? rec.t0;
  const to = rec.t_end ?? now;
  figures.push({
    name: 'Duration',
    value: dur(Math.max(0, to - from)),
    sub: rec.t_connect != null ? 'on the link' : '',
  });
  return { banners, figures };
}

export function timeline_rows(rec) {
  const list = Array.isArray(rec.timeline) ? rec.timeline : [];
  return list.map((e) => ({
    text: `${format_time(e.t)} +${(e.t - rec.t0).toFixed(1)} s ${e.text}`,
    kind: String(e.kind ?? ''),
  }));
}

// ---- way block ----

function held_levels(w) {
  return (Array.isArray(w.levels) ? w.levels : []).filter(([, s]) => s >= 0.05);
}

// `topBps` is the test's top rate of the mode, named when the way gives no top level.
export function way_figures(w, topBps) {
  const there = w.rx_by === 'other' ? 'there' : 'here';
  const out = [
    { name: 'Average', value: rate(w.avg_bps), sub: `${w.bytes ?? 0} B in ${dur(w.secs)}` },
    { name: 'Peak', value: rate(w.peak_bps), sub: 'best 10 s' },
    {
      name: 'S/N median',
      value: w.snr?.n ? db(w.snr.med) : '—',
      sub: w.snr?.n ? `${w.snr.min.toFixed(1)}-${w.snr.max.toFixed(1)} dB ${there}` : 'not reported',
    },
  ];
  if (w.snr_level != null) {
    const next =
      w.snr_level >= (w.mode_top_level ?? Infinity)
        ? `${rate(w.snr_level_bps)}; the top level`
        : `${rate(w.snr_level_bps)}; L${w.snr_level + 1} needs ${db(w.next_need_db)}`;
    out.push({ name: 'S/N supports', value: level(w.snr_level), sub: next });
  }
  out.push({
    name: 'Reached',
    value: level(w.reached_level ?? w.top_level),
    sub: `${level(w.final_level)} at the end`,
  });
  if (w.of_snr_pct != null)
    out.push({
      name: "Of the S/N's rate",
      value: pct(w.of_snr_pct),
      sub: `time-weighted L${Number(w.tw_level ?? 0).toFixed(1)}`,
    });
  if (w.at_snr_level_pct != null) {
    out.push({
      name: w.snr_level != null ? `Time at L${w.snr_level}+` : 'Time at the S/N level',
      value: pct(w.at_snr_level_pct),
      sub: 'of the sending time',
    });
  }
  const top = w.of_top_pct ?? w.eff_pct;
  if (top != null) {
    const sub =
      w.mode_top_level != null
        ? `L${w.mode_top_level} · ${rate(w.mode_top_bps)}`
        : topBps != null
          ? `of ${rate(topBps)}`
          : '';
    out.push({ name: "Of the mode's top rate", value: pct(top), sub });
  }
  out.push({
    name: 'First byte',
    value: dur(w.ttfb),
    sub: w.send ? 'to the first acknowledgement' : 'after the start',
  });
  out.push({
    name: 'Not fully acknowledged',
    value: `${Number(w.bad_pct ?? 0).toFixed(1)} %`,
    sub: `${w.bad ?? 0} of ${w.frames ?? 0} transmissions`,
  });
  const off = w.rx?.offset;
  if (off && typeof off.hz === 'number') {
    const n = Number(off.n) || 0;
    out.push({
      name: 'Frequency offset',
      value: `${off.hz > 0 ? '+' : ''}${Math.round(off.hz)} Hz`,
      sub: `±${Math.round(Number(off.spread) || 0)} Hz over ${n} burst${n === 1 ? '' : 's'} ${there}`,
    });
  }
  return out;
}

// What limited a way's speed, with the icon its code is drawn with; none for "unknown".
const LIMIT_ICONS = {
  top: ['check', 'ok'],
  snr: ['signal', 'accent'],
  failures: ['warn', 'warn'],
  losses: ['warn', 'warn'],
  climbing: ['clock', 'accent'],
  data: ['bytes', 'accent'],
  choice: ['gauge', 'accent'],
};

export function limit_view(w) {
  const l = w.limit;
  if (!l || !l.code || l.code === 'unknown') return null;
  const [name, tone] = LIMIT_ICONS[l.code] ?? [null, ''];
  return { text: `Limited by: ${l.text ?? ''}`, icon: name, tone };
}

const JUMP_ENDS = {
  budget: "the search's time ran out",
  silent: 'no data frames heard for a while',
  ended: 'the way ended during the search',
};

// The max-speed block of a way with a search: [{name, value, sub}], the tried
// levels as chips, and the note.
export function jump_block(w) {
  const j = w.jump;
  if (!j) return null;
  let predictedSub = 'no S/N reading';
  if (j.confirmed === false) predictedSub = 'no result from the receiver';
  else if (typeof j.snr === 'number') predictedSub = `from S/N ${j.snr.toFixed(1)} dB`;
  const end = j.done ? (JUMP_ENDS[j.end] ?? '') : 'still searching';
  const figures = [
    { name: 'Predicted', value: level(j.predicted), sub: predictedSub },
    {
      name: 'Highest that worked',
      value: level(j.best),
      sub: `found in ${dur(j.found_secs)}${end ? ` (${end})` : ''}`,
    },
    { name: 'After the hold', value: rate(j.hold_bps), sub: 'average from there to the end' },
  ];
  const tried = (Array.isArray(j.tried) ? j.tried : []).map((t) => ({
    text: `L${t.level} ${t.good}/${t.frames}`,
    kind: t.frames === 0 ? 'dim' : t.good >= 2 && t.good * 3 >= t.frames * 2 ? 'ok' : 'bad',
  }));
  const note = j.note ? sentence(String(j.note)) : '';
  return {
    figures,
    tried,
    heard: j.confirmed === false ? 'answered' : 'heard',
    unconfirmed: j.confirmed === false,
    note,
  };
}

// "Level changes (<n>)": [{at, text, why, up}] from the chart's start.
export function level_changes(w) {
  const list = Array.isArray(w.changes) ? w.changes : [];
  const t0 = Number(w.chart?.t0) || 0;
  return list.map((c) => ({
    at: `+${(c.t - t0).toFixed(1)} s`,
    text: `L${c.from} → L${c.to}`,
    why: String(c.why ?? ''),
    up: c.to > c.from,
  }));
}

export function level_bar(w) {
  const held = held_levels(w);
  const total = held.reduce((a, [, s]) => a + s, 0) || 1;
  return held.map(([l, s]) => ({ label: `L${l}`, share: s / total, title: `Level ${l}: ${s.toFixed(1)} s` }));
}

// ---- time axes ----

const MAX_TICKS = 6;

// Ticks "<n> s" from the chart's start at the first spacing of `steps` that gives
// at most six across the span (none at the start itself).
export function seconds_ticks(t0, t1, steps) {
  const span = Math.max(0, t1 - t0);
  const step = steps.find((s) => Math.floor(span / s) <= MAX_TICKS) ?? steps[steps.length - 1];
  const ticks = [];
  for (let k = 1; k * step <= span; k++) ticks.push({ t: t0 + k * step, label: `${k * step} s` });
  return ticks;
}

// ---- throughput ----

const WINDOW_SECS = 10;
const THROUGHPUT_TICKS = [10, 15, 30, 60, 120];
const WAY_KEYS = ['a', 'b'];
const WAY_COLOURS = ['accent', 'rx'];

// Per way the rate at each sample since the newest sample at least 10 s older
// (or the first): [[t, bps], ...]. Samples with no time between them give no point.
export function throughput_series(samples, key) {
  const out = [];
  for (let i = 1; i < samples.length; i++) {
    let j = i - 1;
    while (j > 0 && samples[i].t - samples[j].t < WINDOW_SECS) j--;
    const dt = samples[i].t - samples[j].t;
    if (dt > 0) out.push([samples[i].t, ((Number(samples[i][key]) - Number(samples[j][key])) * 8) / dt]);
  }
  return out;
}

// The chart's rate top: the first of 1, 2, 2.5, 5, 10 × the power of ten at or
// below the highest rate that is not below it.
export function rate_top(maxBps) {
  if (!(maxBps > 0)) return 1000;
  let p = 10 ** Math.floor(Math.log10(maxBps));
  // log10 can land a hair off an exact power of ten
  if (p > maxBps) p /= 10;
  else if (p * 10 <= maxBps) p *= 10;
  return [1, 2, 2.5, 5, 10].map((f) => f * p).find((v) => v >= maxBps);
}

export function rate_label(bps) {
  return bps >= 1000 ? `${(bps / 1000).toFixed(1)}k` : String(Number(bps.toFixed(2)));
}

// The throughput chart of a speed test, or null without a start to measure from:
// {t0, t1, lo, hi, grid: [{v, label}], ticks: [{t, label}], series: [{points, colour, label}]}.
// Time runs from the connection (or the first sample) to at least the test's
// planned length past its start; the colours are theme names.
export function throughput_chart(rec) {
  const samples = (Array.isArray(rec?.samples) ? rec.samples : []).filter((s) => typeof s?.t === 'number');
  const ways = Array.isArray(rec?.ways) ? rec.ways.slice(0, WAY_KEYS.length) : [];
  const t0 = typeof rec?.t_connect === 'number' ? rec.t_connect : samples[0]?.t;
  if (typeof t0 !== 'number' || ways.length === 0) return null;
  const start = typeof rec.t0 === 'number' ? rec.t0 : t0;
  const last = samples.length ? samples[samples.length - 1].t : t0;
  const t1 = Math.max(start + Math.max(30, (Number(rec.secs) || 0) + 10), last);
  const series = ways.map((w, i) => ({
    points: throughput_series(samples, WAY_KEYS[i]),
    colour: WAY_COLOURS[i],
    label: String(w?.label ?? ''),
  }));
  const hi = rate_top(Math.max(0, ...series.flatMap((s) => s.points.map((p) => p[1]))));
  const grid = [0, 1, 2, 3, 4].map((i) => ({ v: (hi * i) / 4, label: rate_label((hi * i) / 4) }));
  return { t0, t1, lo: 0, hi, grid, ticks: seconds_ticks(t0, t1, THROUGHPUT_TICKS), series };
}

// ---- level and S/N chart ----

const LEVEL_TICKS = [5, 10, 15, 30, 60, 120];

// The chart of a way's levels (drawn at the S/N each needs) and its S/N readings:
// {lo, hi, grid, t0, t1, ticks, steps: [[t, dB, level]], sn: [[t, dB]], snrLine, labels: [{level, db}]}
export function level_snr_chart(w, need, topLevel) {
  const c = w.chart;
  if (!c || !Array.isArray(need) || need.length === 0) return null;
  const needOf = (n) => Number(need[Math.max(0, Math.min(need.length - 1, Math.round(n) - 1))]);
  const steps = (Array.isArray(c.lv) ? c.lv : []).map(([t, l]) => [t, needOf(l), l]);
  const sn = (Array.isArray(c.sn) ? c.sn : []).filter(([, v]) => typeof v === 'number');
  const top = Number(w.mode_top_level ?? topLevel ?? need.length);
  const snrLine = w.snr_level != null ? needOf(w.snr_level) : null;
  const values = [...steps.map((x) => x[1]), ...sn.map((x) => x[1]), needOf(top)];
  if (snrLine != null) values.push(snrLine);
  const lo = Math.floor((Math.min(...values) - 2) / 5) * 5;
  const hi = Math.ceil((Math.max(...values) + 2) / 5) * 5;
  const every = hi - lo > 30 ? 10 : 5;
  const grid = [];
  for (let v = Math.ceil(lo / every) * every; v <= hi; v += every) grid.push(v);
  const t0 = Number(c.t0);
  const t1 = Math.max(Number(c.t1), t0 + 1);
  const ticks = seconds_ticks(t0, t1, LEVEL_TICKS);
  const labels = [];
  for (let n = top; n >= 1; n--) labels.push({ level: n, db: needOf(n) });
  return { lo, hi, grid, t0, t1, ticks, steps, sn, snrLine, labels };
}

// ---- copy results ----

export function results_text(rec, status) {
  const k = run_title(rec)
    .replace(/ (to|from) .*$/, '')
    .toLowerCase();
  const lines = [`Corvane ${k} · ${run_mode(rec)} · ${format_date_time(rec.t0)}`];
  const verdict = run_status(rec).text;
  const who = rec.caller ? `${rec.mycall} called ${rec.peer}` : `${rec.peer} called ${rec.mycall}`;
  lines.push(`${who}: ${verdict}${rec.reason ? ` (${rec.reason})` : ''}`);
  if (rec.caller) {
    const n = Number(rec.attempts) || 0;
    lines.push(`Connected in ${dur(rec.connect_secs)} (${n} attempt${n === 1 ? '' : 's'})`);
  }
  if (rec.snr && typeof rec.snr.avg === 'number')
    lines.push(`S/N ${db(rec.snr.avg)} (${rec.snr.min.toFixed(1)} to ${rec.snr.max.toFixed(1)} dB)`);
  if (rec.mismatch) lines.push(`Mode differs: ${rec.mismatch}`);
  for (const w of Array.isArray(rec.ways) ? rec.ways : []) {
    const held = held_levels(w);
    let line = `${w.label}: ${rate(w.avg_bps)} average, ${rate(w.peak_bps)} peak; ${w.bytes ?? 0} B in ${dur(w.secs)}; first byte ${dur(w.ttfb)}; not fully acknowledged ${Number(w.bad_pct ?? 0).toFixed(1)} % (${w.bad ?? 0} of ${w.frames ?? 0})`;
    if (held.length) line += `; levels ${held.map(([l, s]) => `L${l} ${s.toFixed(1)} s`).join(', ')}`;
    lines.push(line);
    const at = w.rx_by === 'other' ? `at ${rec.peer}` : 'at this station';
    if (w.mode_top_level != null) lines.push(`  Top for the mode: L${w.mode_top_level} (${rate(w.mode_top_bps)})`);
    if (w.snr?.n) {
      let l = `  S/N ${at}: median ${w.snr.med.toFixed(1)} dB (min ${w.snr.min.toFixed(1)}, max ${w.snr.max.toFixed(1)}, ${w.snr.n} frames)`;
      if (w.snr_level != null) l += `; supports up to L${w.snr_level} (${rate(w.snr_level_bps)})`;
      if (w.reached_level != null || w.top_level != null)
        l += `; reached L${w.reached_level ?? w.top_level}, L${w.final_level} at the end`;
      lines.push(l);
    }
    if (w.limit && w.limit.code && w.limit.code !== 'unknown') lines.push(`  Limited by: ${w.limit.text}`);
    const j = w.jump;
    if (j) {
      const parts = [
        typeof j.predicted === 'number'
          ? `predicted L${j.predicted}${typeof j.snr === 'number' ? ` from S/N ${j.snr.toFixed(1)} dB` : ''}`
          : 'no prediction',
      ];
      if (typeof j.best === 'number') parts.push(`highest that worked L${j.best} (${jump_block(w).figures[1].sub})`);
      if (typeof j.hold_bps === 'number') parts.push(`${rate(j.hold_bps)} average after the hold`);
      lines.push(`  Max speed${j.confirmed === false ? " (sender's count, unconfirmed)" : ''}: ${parts.join('; ')}`);
      const tried = Array.isArray(j.tried) ? j.tried : [];
      if (tried.length)
        lines.push(
          `  Levels (frames good/${j.confirmed === false ? 'answered' : 'heard'}): ${tried.map((t) => `L${t.level} ${t.good}/${t.frames}`).join(', ')}`,
        );
      if (j.note) lines.push(`  Note: ${j.note}`);
    }
    if (w.tw_level != null) {
      const lvl = w.snr_level != null ? `L${w.snr_level}` : 'the S/N level';
      lines.push(
        `  Time-weighted level L${Number(w.tw_level).toFixed(1)}; ${pct(w.at_snr_level_pct)} of the time at ${lvl} or above; ${pct(w.of_snr_pct)} of the rate the S/N supports; ${pct(w.of_top_pct ?? w.eff_pct)} of the mode's top rate`,
      );
    }
    const rx = w.rx;
    if (rx && typeof rx.level_db === 'number') {
      let l = `  Measured ${at}: signal ${rx.level_db.toFixed(1)} dBFS, peaks ${Number(rx.crest_db ?? 0).toFixed(1)} dB over RMS, clipping ${Number(rx.clip_pct ?? 0).toFixed(2)} %, constellation error ${Number(rx.mer_db ?? 0).toFixed(1)} dB, ${rx.bad ?? 0} of ${rx.frames ?? 0} frames failed, ${rx.gaps ?? 0} dropout${rx.gaps === 1 ? '' : 's'}`;
      if (rx.offset && typeof rx.offset.hz === 'number') {
        l += `, frequency offset ${rx.offset.hz > 0 ? '+' : ''}${rx.offset.hz.toFixed(1)} Hz (spread ±${Number(rx.offset.spread ?? 0).toFixed(1)} Hz, ${rx.offset.n ?? 0} bursts)`;
      }
      lines.push(l);
    }
    const changes = level_changes(w);
    if (changes.length)
      lines.push(
        `  Level changes: ${changes.map((c) => `${c.at} ${c.text.replace(' → ', '→')} (${c.why})`).join('; ')}`,
      );
  }
  if (rec.kind === 'speed' && rec.done) {
    const sug = Array.isArray(rec.suggestions) ? rec.suggestions : [];
    if (sug.length) {
      lines.push('Suggestions:');
      for (const s of sug) lines.push(`  [${s.who}] ${s.text} (measured: ${s.evidence})`);
    } else lines.push('Suggestions: none (nothing measured points at the radios or audio)');
  }
  lines.push('Timeline:');
  for (const e of Array.isArray(rec.timeline) ? rec.timeline : [])
    lines.push(`  ${format_time(e.t)}  +${(e.t - rec.t0).toFixed(1)} s  ${e.text}`);
  return `${lines.join('\n')}\n`;
}

// Suggestions as shown: [{chip, text, evidence}] plus the "nothing measured" line.
export function suggestion_items(rec) {
  const list = Array.isArray(rec.suggestions) ? rec.suggestions : [];
  const chip = { this: 'This station', other: 'Other station', link: 'The link' };
  const item = (s) => ({
    chip: chip[s.who] ?? 'The link',
    text: /[.!?]$/.test(s.text) ? s.text : `${s.text}.`,
    evidence: `Measured: ${s.evidence}`,
  });
  const station = list.filter((s) => s.kind === 'station').map(item);
  const out = { station, test: list.filter((s) => s.kind === 'test').map(item), none: '' };
  if (station.length === 0 && Array.isArray(rec.ways) && rec.ways.length) {
    out.none = `Nothing measured points at the radios or audio${rec.meas === false ? ' (the other station sent no measurements: it runs an older Corvane)' : ''}.`;
  }
  return out;
}

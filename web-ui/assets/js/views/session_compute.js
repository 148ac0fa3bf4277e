// What the Session view shows, computed without the DOM: the link summary and its
// timeline geometry, the clients table, the activity log with its text form, the
// event log with its filters and search, the command history and the table of
// the links of this run. Times are the engine's clock in seconds.

import { ACTIVITY_TITLES, describe_kiss_broadcast } from '../engine_readings.js';
import { band_info } from '../band.js';
import { format_bytes, format_date_time, format_duration, format_time } from '../formats.js';

export const ROWS_MAX = 1500;

// ---- link summary ----

export const shown_link = (model) => model.current ?? model.sessions[0] ?? null;

const snr_values = (link) => link.snr.map((p) => p[1]).filter((v) => Number.isFinite(v));

export function snr_avg_text(link) {
  const v = snr_values(link);
  return v.length ? `${(v.reduce((a, b) => a + b, 0) / v.length).toFixed(1)} dB` : '—';
}

export function time_on_air(link, now) {
  let sum = 0;
  for (const [a, b] of link.tx) sum += Math.max(0, (b === -1 ? now : b) - a);
  return sum;
}

export function link_summary(model, now) {
  const link = shown_link(model);
  if (!link) {
    return {
      title: 'Session',
      badge: null,
      empty: 'No link yet in this run. When a link comes up, its peer, bytes, S/N and levels show here.',
      figures: [],
    };
  }
  const live = link === model.current;
  const end = live ? now : link.t1;
  const duration = Math.max(1, end - link.t0);
  const buffer = live ? Number(model.status?.buffer) || 0 : 0;
  const throughput = (Math.max(0, link.txBytes - buffer) + link.rxBytes) / duration;
  const v = snr_values(link);
  const badge = live
    ? { text: 'LIVE', kind: 'ok' }
    : {
        text: `ended ${format_time(link.t1)} · ${link.endReason === 'local' ? 'by this station' : 'by the other station'}`,
        kind: '',
      };
  return {
    title: live ? 'Current link' : 'Last link',
    badge,
    empty: '',
    figures: [
      ['Peer', link.peer],
      ['Direction', link.dir === 'out' ? 'Outgoing' : 'Incoming'],
      ['Bandwidth', band_info(link.bw).label],
      ['Duration', format_duration(duration)],
      ['Sent', format_bytes(link.txBytes)],
      ['Received', format_bytes(link.rxBytes)],
      ['Throughput', `${throughput.toFixed(1)} B/s`],
      ['S/N avg', snr_avg_text(link)],
      ['S/N range', v.length ? `${Math.round(Math.min(...v))}–${Math.round(Math.max(...v))} dB` : '—'],
      ['Top level', link.maxLevel > 0 ? `L${link.maxLevel}` : '—'],
      ['Turns sent', String(link.tx.length)],
      ['Time on air', format_duration(time_on_air(link, now))],
      ['Frames heard', String(link.snr.length)],
    ].map(([label, value]) => ({ label, value })),
  };
}

// ---- timeline ----

export const TIMELINE = { height: 220, left: 64, right: 40, bottom: 18, txY: 8, rxY: 34, row: 18, levelsY: 60 };
const TIME_STEPS = [5, 10, 15, 30, 60, 120, 300, 600];

// Past the longest step, whole multiples of it keep the axis at 8 intervals: a link
// whose start lies far back (a status without its time) would else be labelled
// every 10 minutes over decades, and the page would never finish the frame.
export function time_step(span) {
  const step = TIME_STEPS.find((s) => span / s <= 8);
  if (step) return step;
  const longest = TIME_STEPS[TIME_STEPS.length - 1];
  return longest * Math.max(1, Math.ceil(span / longest / 8));
}

export const mss = (secs) => `${Math.floor(secs / 60)}:${String(Math.floor(secs % 60)).padStart(2, '0')}`;

// Everything the timeline canvas draws, in pixels of a canvas `width` wide and
// `height` high; null without a link (the canvas then shows the empty note).
export function timeline_geometry(link, now, width, height = TIMELINE.height) {
  if (!link) return null;
  const L = TIMELINE;
  const t0 = link.t0;
  const end = link.t1 ?? now;
  const t1 = Math.max(t0 + 10, end);
  const plotW = Math.max(1, width - L.left - L.right);
  const x = (t) => L.left + ((t - t0) / (t1 - t0)) * plotW;
  const info = band_info(link.bw);
  const bottom = height - L.bottom;
  const levelY = (lv) => bottom - (Math.max(0, Math.min(info.topLevel, lv)) / info.topLevel) * (bottom - L.levelsY);
  const snrY = (v) =>
    bottom - ((Math.max(-10, Math.min(info.snrTop, v)) + 10) / (info.snrTop + 10)) * (bottom - L.levelsY);

  const txBars = link.tx.map(([a, b]) => {
    const x0 = x(a);
    const x1 = x(b === -1 ? now : b);
    return { x: x0, w: Math.max(2, x1 - x0) };
  });
  const rxMarks = link.rx.map(([t]) => ({ x: x(t), w: 3 }));
  const snrMarks = link.snr.map(([t]) => ({ x: x(t), w: 2, alpha: 0.45 }));

  // Step lines per direction, each continued to the end of the link (or now).
  const steps = (way) => {
    const pts = link.levels.filter((l) => l[2] === way).map(([t, lv]) => [x(t), levelY(lv)]);
    if (pts.length) pts.push([x(end), pts[pts.length - 1][1]]);
    return pts;
  };
  const every = info.topLevel > 13 ? 4 : 3;
  const levelLabels = [];
  for (let lv = 0; lv <= info.topLevel; lv += every) levelLabels.push({ text: `L${lv}`, y: levelY(lv) });
  const snrLabels = [];
  for (let v = -10; v <= info.snrTop; v += 10) snrLabels.push({ text: `${v}`, y: snrY(v) });
  const step = time_step(t1 - t0);
  const timeLabels = [];
  for (let s = 0; s <= t1 - t0 + 1e-9; s += step) timeLabels.push({ text: mss(s), x: x(t0 + s) });

  return {
    t0,
    t1,
    txBars,
    rxMarks,
    snrMarks,
    txSteps: steps('tx'),
    rxSteps: steps('rx'),
    snrDots: link.snr.map(([t, v]) => ({ x: x(t), y: snrY(v) })),
    levelLabels,
    snrLabels,
    timeLabels,
  };
}

export const TIMELINE_EMPTY = 'No link yet — the timeline fills in while connected';
export const TIMELINE_LEGEND = [
  "this station's transmissions",
  'frames received',
  'TX level',
  'RX level',
  'S/N (right axis)',
];

// ---- clients ----

export function clients_rows(status) {
  const s = status ?? {};
  const rows = [];
  if (s.cmd_client) rows.push({ port: 'Command', client: s.cmd_peer ? String(s.cmd_peer) : 'connected' });
  if (s.data_client) rows.push({ port: 'Data', client: s.data_peer ? String(s.data_peer) : 'connected' });
  const peers = Array.isArray(s.kiss_peers) ? s.kiss_peers.map(String) : [];
  for (const p of peers) rows.push({ port: 'KISS', client: p });
  const n = Number(s.kiss_clients) || 0;
  for (let i = peers.length; i < n; i++) rows.push({ port: 'KISS', client: 'connected' });
  return rows;
}

export const NO_CLIENT = 'No client connected.';

// ---- activity log ----

export const ACTIVITY_FILTERS = [
  { id: 'all', text: 'All', kinds: null },
  { id: 'links', text: 'Links', kinds: ['connect', 'disconnect', 'info'] },
  { id: 'problems', text: 'Problems', kinds: ['fail', 'warn'] },
];

export const ACTIVITY_EMPTY = 'No activity yet. Connect attempts, links, disconnects and warnings show here.';

export function activity_filtered(model, filter) {
  const f = ACTIVITY_FILTERS.find((x) => x.id === filter) ?? ACTIVITY_FILTERS[0];
  return f.kinds ? model.activity.filter((a) => f.kinds.includes(a.kind)) : model.activity.slice();
}

export function activity_rows(list) {
  return list.slice(-ROWS_MAX).map((a) => ({
    t: a.t,
    when: format_date_time(a.t),
    kind: a.kind,
    title: ACTIVITY_TITLES[a.kind] ?? a.kind,
    text: a.text,
  }));
}

export const line_count = (n) => `${n} ${n === 1 ? 'line' : 'lines'}`;

export const activity_text = (list) => list.map((a) => `${format_date_time(a.t)}    ${a.text}\n`).join('');

export const copied_text = (n) => `Copied ${n} activity ${n === 1 ? 'line' : 'lines'}`;

export function activity_note(model) {
  return model.activityPath ? `engine writes ${model.activityPath}` : '';
}

// ---- event log ----

export const EVENT_FILTERS = [
  { id: 'all', text: 'All', kinds: null },
  { id: 'link', text: 'Link', kinds: ['link', 'end', 'ptt', 'out'] },
  { id: 'data', text: 'Data', kinds: ['data'] },
  { id: 'heard', text: 'Heard', kinds: ['cq'] },
  { id: 'client', text: 'Client', kinds: ['in'] },
  { id: 'notes', text: 'Notes', kinds: ['note', 'warn'] },
];

export const EVENTS_EMPTY = 'No lines yet.';

// The text a row shows after its time and direction: a heard KISS frame is
// decoded in front of its raw line.
export const event_text = (e) => (e.dir === 'K<' ? `${describe_kiss_broadcast(e.text)} · ${e.text}` : e.text);

export const event_row_text = (e) => `${format_time(e.t, true)} ${e.dir} ${event_text(e)}`;

// The search text as kept: lower case, spaces and all, since it is a substring.
const search_key = (search) => String(search ?? '').toLowerCase();

// A predicate for the filter and the search text (case-insensitive substring of
// the line's text, not of its time or direction, which every line has).
export function event_matcher(filter, search) {
  const f = EVENT_FILTERS.find((x) => x.id === filter) ?? EVENT_FILTERS[0];
  const q = search_key(search);
  return (e) => (!f.kinds || f.kinds.includes(e.kind)) && (!q || event_text(e).toLowerCase().includes(q));
}

// What the event log must do to show the model's lines: rebuild from the newest
// 1500 matching lines, or append the lines that came after the last one drawn.
// drawn: {events (the list drawn from), last (the last line object seen), key
// (filter and search)} as left by the previous call; it is updated in place.
export function event_log_plan(events, filter, search, drawn) {
  const key = `${filter}\u0000${search_key(search)}`;
  const match = event_matcher(filter, search);
  const at = drawn.last ? events.lastIndexOf(drawn.last) : -1;
  const appendable = drawn.events === events && drawn.key === key && (drawn.last == null ? drawn.count === 0 : at >= 0);
  let plan;
  if (appendable) {
    const fresh = events.slice(at + 1).filter(match);
    plan = { rebuild: false, rows: fresh.slice(-ROWS_MAX) };
  } else {
    plan = { rebuild: true, rows: events.filter(match).slice(-ROWS_MAX) };
  }
  drawn.events = events;
  drawn.key = key;
  drawn.last = events.length ? events[events.length - 1] : null;
  drawn.count = events.length;
  return plan;
}

// ---- command line ----

export class CommandHistory {
  constructor() {
    this.lines = [];
    this.cursor = 0;
  }

  add(line) {
    this.lines.push(line);
    this.cursor = this.lines.length;
  }

  // The field's text after Arrow Up (-1) or Arrow Down (+1); past the newest: empty.
  // Null with nothing sent yet: there is nothing to step to, so what the operator
  // has typed stays.
  step(dir) {
    if (!this.lines.length) return null;
    this.cursor = Math.max(0, Math.min(this.lines.length, this.cursor + dir));
    return this.lines[this.cursor] ?? '';
  }
}

export const COMMAND_PLACEHOLDER = 'Host command, e.g. LISTEN ON, BW500, VERSION';

// ---- links of this run ----

export const LINKS_HEAD = ['Start', 'Peer', 'Dir', 'BW', 'Duration', 'Sent', 'Received', 'S/N avg', 'Top'];
export const LINKS_EMPTY = 'Finished links are listed here.';

export function links_rows(sessions) {
  return sessions.map((l) => [
    format_time(l.t0),
    l.peer,
    l.dir === 'out' ? 'out' : 'in',
    band_info(l.bw).label,
    format_duration(Math.max(0, (l.t1 ?? l.t0) - l.t0)),
    format_bytes(l.txBytes),
    format_bytes(l.rxBytes),
    snr_avg_text(l),
    l.maxLevel > 0 ? `L${l.maxLevel}` : '—',
  ]);
}

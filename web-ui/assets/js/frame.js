// What the application frame shows, computed from the shared state without the
// DOM: the connection pill, the version label, the mode text, the engine button,
// the banners, the offline status line, the status bar and the list of views.

import { format_date_time, format_time, sentence } from './formats.js';

export const VIEWS = [
  { id: 'monitor', label: 'Monitor', icon: 'monitor' },
  { id: 'radio', label: 'Radio', icon: 'antenna' },
  { id: 'audio', label: 'Audio', icon: 'audio' },
  { id: 'session', label: 'Session', icon: 'session' },
  { id: 'tests', label: 'Tests', icon: 'gauge' },
  { id: 'observer', label: 'Observer', icon: 'ear' },
  { id: 'settings', label: 'Settings', icon: 'settings' },
];

// Views that stand down to the offline view while the engine is not live.
export const ENGINE_VIEWS = new Set(['monitor', 'audio', 'radio']);

// The views of this page, in rail order: observer mode has only the Observer; a
// browser page whose server has no observer leaves it out.
export function available_views({ observerMode, web, hasObserver }) {
  if (observerMode) return VIEWS.filter((v) => v.id === 'observer');
  if (web && !hasObserver) return VIEWS.filter((v) => v.id !== 'observer');
  return VIEWS.slice();
}

// The section shown for the current view.
export function shown_section(view, live, observerMode) {
  if (!observerMode && ENGINE_VIEWS.has(view) && !live) return 'offline';
  return view;
}

// The texts a page served by the engine, or the phone's app, puts in place of the
// desktop window's: [selector, text] for element text, with `placeholder` for a
// field's placeholder. The Settings ones name the section cards and fields it builds.
export function host_texts({ web, platform }) {
  if (web) {
    return [
      { at: '#offline-title', text: 'Reconnecting to the engine…' },
      {
        at: '#offline-desc',
        text: 'This page is served by the Corvane engine itself. Its connection dropped: the engine may be restarting, or it has stopped (start it again where it runs). The page reconnects on its own.',
      },
      {
        at: '#set-engine .set-desc',
        text: 'The engine serving this page. A restart re-reads its config file (the page reconnects by itself).',
      },
      { at: '#set-interface .set-desc', text: "This page's own preferences, kept in this browser." },
    ];
  }
  if (platform === 'android') {
    const port = 'usb:1a86:7523 (Settings › USB devices)';
    return [
      {
        at: '#set-engine .set-desc',
        text: "The engine runs inside this app as a background service (with a notification while it runs); clients such as PAT in Termux reach it on this device's ports.",
      },
      {
        at: '#offline-desc',
        text: 'The modem runs inside this app as a background service. Start it here, or connect to one running on the network.',
      },
      { at: '#set-interface .set-desc', text: "This app's own preferences, kept on this device." },
      { at: '#set-f-audio-trusdx-port', placeholder: true, text: port },
      { at: '#set-f-ptt-serial-port', placeholder: true, text: port },
      { at: '#set-f-ptt-cm108-device', placeholder: true, text: 'First CM108 / CM119 attached, or usb:VID:PID' },
    ];
  }
  return [];
}

export function pill_view(st) {
  const m = st.model;
  if (m.connected && m.demo) return { kind: 'demo', text: 'Demo session', addr: '' };
  if (m.connected) {
    const v = m.version.replace(/^VERSION /, '');
    return { kind: 'up', text: v || 'Connected', addr: m.addr ? ` · ${m.addr}` : '' };
  }
  return { kind: 'down', text: st.ownEngineRunning ? 'Engine starting…' : 'Not connected', addr: '' };
}

export function version_view(st) {
  const v = st.versions();
  const m = st.model;
  const engineLine = m.connected
    ? m.appVersion
      ? `Engine: Corvane ${v.engine}${m.appTarget ? ` ${m.appTarget}` : ''}`
      : 'Engine: version not reported'
    : 'Engine: not connected';
  const lines = [engineLine, `This ${v.localName}: Corvane ${v.local}`];
  if (v.mismatch) {
    lines.push(`The engine and this ${v.localName} are different versions: restart the engine after an upgrade.`);
    return {
      text: `engine ${v.engine || 'older build (no version)'} · ${v.localName} ${v.local}`,
      warn: true,
      title: lines.join('\n'),
    };
  }
  return { text: `v${v.engine || v.local}`, warn: false, title: lines.join('\n') };
}

export function mode_text(status) {
  if (!status) return 'HF modem';
  if (status.mode === 'fm') return `FM modem · ${status.fm_bw || 'narrow'}`;
  return `HF modem · ${status.bw} Hz`;
}

export function engine_button(st) {
  const running = st.ownEngineRunning;
  return { text: running ? 'Stop engine' : 'Start engine', hidden: st.model.connected && st.model.demo && !running };
}

// Banners in order: faults, a stalled sound card, a build mismatch, the demo.
// Each is {kind, text, action?: {label, run: name, arg}}.
export function banners(st, ownBuild) {
  const m = st.model;
  const s = m.status;
  const out = [];
  const faults = Array.isArray(s?.faults) ? s.faults : [];
  for (const f of faults) {
    const text = String(f?.text ?? '');
    const error = String(f?.error ?? '');
    let line = text;
    if (error && error !== 'not found' && !text.includes(error)) line += ` (${error})`;
    line += '. The modem neither transmits nor receives until it is there; it is looked for every few seconds.';
    const section = f?.section === 'ptt' ? 'ptt' : 'audio';
    out.push({
      kind: 'bad',
      text: line,
      action: {
        label: section === 'ptt' ? 'Settings → PTT' : 'Settings → Audio',
        run: 'settings-section',
        arg: section,
      },
    });
  }
  if (s && s.audio_ok === false && faults.length === 0) {
    out.push({
      kind: 'bad',
      text: 'The sound card is missing or stalled (MISSING SOUNDCARD). Check the audio device in Settings.',
    });
  }
  if (m.connected && m.uiBuild && ownBuild && m.uiBuild !== ownBuild) {
    if (st.web) {
      out.push({
        kind: 'warn',
        text: `The engine now serves a newer interface (build ${m.uiBuild}; this page is ${ownBuild}).`,
        action: { label: 'Reload', run: 'reload' },
      });
    } else {
      out.push({
        kind: 'warn',
        text: `The engine's interface (build ${m.uiBuild}) differs from this one (build ${ownBuild}): the engine and this app come from different builds.`,
      });
    }
  }
  if (m.connected && m.demo) {
    out.push({
      kind: 'info',
      text: 'Demo session: a scripted replay. Nothing is transmitted.',
      action: st.web ? null : { label: 'Leave demo', run: 'leave-demo' },
    });
  }
  return out;
}

export function offline_status(st) {
  const last = st.engineLines[st.engineLines.length - 1] ?? '';
  if (!st.ownEngineRunning && /error|fail|corvane:/i.test(last))
    return { text: `Engine stopped: ${last}`, error: true };
  const addr = st.model.addr;
  if (addr) {
    if (st.ownEngineRunning) return { text: `Engine running — waiting for its status port at ${addr}…`, error: false };
    if (st.model.connError) return { text: `${sentence(st.model.connError)} Retrying every 2 s…`, error: false };
    return { text: `Retrying ${addr} every 2 s…`, error: false };
  }
  return { text: '', error: false };
}

export function status_bar(model) {
  const a = model.activity[model.activity.length - 1];
  if (!a)
    return {
      time: '',
      text: model.connected ? 'No activity yet' : 'Not connected',
      kind: 'none',
      title: '',
      line: null,
    };
  return { time: format_time(a.t), text: a.text, kind: a.kind, title: `${format_date_time(a.t)}  ${a.text}`, line: a };
}

// "#view" or "#view#section" (already without the leading "#").
export function parse_route(text) {
  let s = String(text ?? '');
  try {
    s = decodeURIComponent(s);
  } catch {
    /* kept as it is */
  }
  s = s.replace(/^#/, '');
  const [view, section] = s.split('#');
  return { view: view || '', section: section || '' };
}

// The operator's preferences, kept as JSON under one local-storage key. Loading
// overlays the stored keys on the defaults, so keys added later get their defaults.

export const PREFS_KEY = 'corvane.prefs';

export function observer_defaults(userAgent = '') {
  return {
    source: 'device',
    backend: 'pulse',
    device: '',
    wav: '',
    speed: 0,
    mode: 'monitor',
    transcript: true,
    station: 'mixed',
    calls: '',
    callsFile: '',
    jobs: '',
    binary: '',
    dataView: 'text',
    allLines: false,
    modes: /Android/.test(userAgent) ? '2300' : '',
    http: '',
    remote: '127.0.0.1:8321',
  };
}

export function default_prefs(userAgent = '') {
  return {
    theme: 'system',
    addr: '127.0.0.1:8320',
    configPath: '',
    enginePath: '',
    statusPort: 8320,
    closeToTray: false,
    autoStart: true,
    autoStartChosen: false,
    tuneSecs: 3,
    alerts: false,
    observer: observer_defaults(userAgent),
    testRole: 'caller',
    testKind: 'connect',
    testSecs: 60,
    testTarget: '',
    rxVolume: 50,
    radioHide: {},
  };
}

const is_record = (v) => v != null && typeof v === 'object' && !Array.isArray(v);

export function load_prefs(storage, userAgent = '') {
  let stored = {};
  try {
    const parsed = JSON.parse(storage?.getItem(PREFS_KEY) ?? 'null');
    if (is_record(parsed)) stored = parsed;
  } catch {
    // unreadable prefs read as none
  }
  if (stored.addr === '127.0.0.1:8310') stored.addr = '127.0.0.1:8320';
  if (stored.statusPort === 8310) stored.statusPort = 8320;
  const defaults = default_prefs(userAgent);
  const prefs = { ...defaults, ...stored };
  prefs.observer = { ...defaults.observer, ...(is_record(stored.observer) ? stored.observer : {}) };
  if (!is_record(prefs.radioHide)) prefs.radioHide = {};
  if (prefs.autoStartChosen !== true) prefs.autoStart = true;
  return prefs;
}

export function save_prefs(storage, prefs) {
  try {
    storage?.setItem(PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // a full or refused storage keeps the page working
  }
}

// The page's one way to the program: `AppHost` in the desktop window, `WebHost` in a
// browser served by an engine's (or the demo's) web server. Everything the page
// needs of its surroundings comes in through `env` (the window in the page, fakes
// in tests), so nothing here reads a global at import time.
//
// Desktop contract (the shell's user script defines `window.__CORVANE__` at
// document start):
//   invoke(name, args)     → promise of the command's JSON answer; rejects with the error text
//   listen(event, handler) → promise of an unlisten function; handler gets the payload
//   new Channel()          → a binary channel; set `onmessage(ArrayBuffer)`; it
//                            serialises as {"__channel": id} inside command arguments
// The shell pushes events and channel bytes into the page by calling the global's
// own functions with arguments, never by evaluating script text built from data.

import { file_stamp } from './formats.js';
import { parse_message } from './messages.js';

export const TOKEN_KEY = 'corvane.token';
export const NOT_IN_APP = 'not running inside the Corvane app';
export const NOT_CONNECTED = 'not connected to corvane';
export const TOKEN_PROMPT = "This Corvane needs its token (the server's status_token or --http-token):";
const RECONNECT_MS = 2000;
const BATCH_MS = 50;

export const APP_ONLY = new Set([
  'engine_start',
  'engine_stop',
  'engine_find',
  'set_close_to_tray',
  'set_alerts',
  'usb_allow',
  'preview_start',
  'preview_stop',
  'preview_gain',
  'audio_tone',
  'audio_tone_amp',
  'audio_tone_stop',
  'ptt_test',
  'pick_file',
  'observer_start',
  'observer_stop',
  'observer_find',
  'rx_audio_start',
  'rx_audio_stop',
]);

const WEB_OWN = new Set([
  'connect',
  'send_host',
  'tune',
  'engine_cmd',
  'save_file',
  'save_activity',
  'config_import',
  'observer_state',
  'recording_save',
  'log_save',
]);

export const error_text = (e) => {
  if (e == null) return 'unknown error';
  if (typeof e === 'string') return e;
  if (typeof e.message === 'string' && e.message) return e.message;
  return String(e);
};

const as_error = (e) => (e instanceof Error ? e : new Error(error_text(e)));

export function choose_host(env) {
  return env.__CORVANE__ ? new AppHost(env) : new WebHost(env);
}

export class AppHost {
  constructor(env) {
    this.host = 'app';
    this.shell = env.__CORVANE__ ?? null;
  }

  async init() {}

  async call(name, args = {}) {
    if (!this.shell) throw new Error(NOT_IN_APP);
    try {
      return await this.shell.invoke(name, args ?? {});
    } catch (e) {
      throw as_error(e);
    }
  }

  async on(event, handler) {
    if (!this.shell) throw new Error(NOT_IN_APP);
    const un = await this.shell.listen(event, (payload) => {
      // The shell may hand over the JSON text or the parsed value.
      handler(typeof payload === 'string' ? (parse_message(payload) ?? payload) : payload);
    });
    return typeof un === 'function' ? un : () => {};
  }

  has() {
    return true;
  }

  channel() {
    if (!this.shell?.Channel) throw new Error(NOT_IN_APP);
    return new this.shell.Channel();
  }
}

export const DEFAULT_HINTS = () => ({
  addr: '',
  demo: false,
  view: null,
  theme: null,
  default_config: '',
  tray: false,
  platform: 'web',
  mode: 'engine',
  endpoints: [],
});

export class WebHost {
  constructor(env) {
    this.host = 'web';
    this.env = env;
    this.hints = null;
    this.listeners = new Map();
    this.queues = new Map();
    this.socket = null;
    this.socketEnabled = false;
    this.reconnectTimer = null;
    this.prompted = false;
    this.observerFollowing = false;
    this.token = this.take_token();
  }

  get pageHost() {
    return this.env.location?.host ?? '';
  }

  // A `token` in the query is stored for this tab and removed from the address shown.
  take_token() {
    const { location, history, sessionStorage } = this.env;
    let token = null;
    try {
      const url = new URL(location.href);
      if (url.searchParams.has('token')) {
        token = url.searchParams.get('token');
        try {
          sessionStorage?.setItem(TOKEN_KEY, token);
        } catch {
          /* storage refused */
        }
        url.searchParams.delete('token');
        history?.replaceState?.(history.state ?? null, '', url.pathname + url.search + url.hash);
        return token;
      }
    } catch {
      /* no usable location */
    }
    try {
      token = sessionStorage?.getItem(TOKEN_KEY) ?? null;
    } catch {
      token = null;
    }
    return token || null;
  }

  prompt_token() {
    if (this.prompted) return;
    this.prompted = true;
    const answer = this.env.prompt?.(TOKEN_PROMPT, '');
    if (answer == null) return;
    try {
      this.env.sessionStorage?.setItem(TOKEN_KEY, String(answer).trim());
    } catch {
      /* ignored */
    }
    this.env.location?.reload?.();
  }

  auth_headers() {
    return this.token ? { Authorization: `Bearer ${this.token}` } : {};
  }

  async api_post(name, args) {
    const url = new URL(`./api/${name}`, this.env.location.href);
    const res = await this.env.fetch(url.href, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...this.auth_headers() },
      body: JSON.stringify(args ?? {}),
      cache: 'no-store',
    });
    const text = await res.text();
    let body = text;
    try {
      body = JSON.parse(text);
    } catch {
      /* stays text */
    }
    if (res.status < 200 || res.status > 299) {
      if (res.status === 401) this.prompt_token();
      if (body && typeof body === 'object' && !Array.isArray(body) && typeof body.error === 'string')
        throw new Error(body.error);
      const trimmed = text.trim();
      throw new Error(trimmed || `HTTP ${res.status}`);
    }
    return body;
  }

  async init() {
    try {
      const h = await this.api_post('ui_hints', {});
      this.hints = h && typeof h === 'object' && !Array.isArray(h) ? { ...h } : DEFAULT_HINTS();
    } catch (e) {
      this.env.console?.warn?.(`ui_hints: ${error_text(e)}: using the defaults`);
      this.hints = DEFAULT_HINTS();
    }
    this.hints.addr = this.pageHost;
    if (this.hints.mode === 'observer' && !this.observerFollowing) {
      this.observerFollowing = true;
      this.follow_observer_events();
    }
  }

  has(name) {
    if (name === 'observer_state') return this.hints?.mode === 'observer';
    if (WEB_OWN.has(name)) return true;
    if (APP_ONLY.has(name)) return false;
    return Array.isArray(this.hints?.endpoints) && this.hints.endpoints.includes(name);
  }

  async call(name, args = {}) {
    args = args ?? {};
    if (APP_ONLY.has(name)) throw new Error(`${name}: only in the Corvane app`);
    switch (name) {
      case 'ui_hints':
        if (!this.hints) this.hints = { ...(await this.api_post('ui_hints', {})), addr: this.pageHost };
        return this.hints;
      case 'connect':
        if (this.hints?.mode !== 'observer') {
          this.socketEnabled = true;
          if (!this.socket) this.open_status_socket();
        }
        return this.pageHost;
      case 'send_host':
        return this.write({ cmd: 'host', line: args.line });
      case 'tune':
        return this.write({ cmd: 'tune', secs: args.secs, ptt: args.ptt ?? true });
      case 'engine_cmd':
        return this.write(args.msg);
      case 'save_file': {
        const bytes = new Uint8Array(Array.isArray(args.bytes) ? args.bytes : []);
        this.download(new this.env.Blob([bytes]), String(args.name));
        return `${args.name} (downloaded)`;
      }
      case 'save_activity': {
        const file = `corvane-activity-${file_stamp(new Date())}.log`;
        this.download(new this.env.Blob([String(args.text ?? '')], { type: 'text/plain' }), file);
        return `${file} (downloaded)`;
      }
      case 'config_export': {
        const toml = await this.api_post('config_export', args);
        this.download(
          new this.env.Blob([typeof toml === 'string' ? toml : JSON.stringify(toml)], { type: 'application/toml' }),
          'corvane.toml',
        );
        return 'corvane.toml (downloaded)';
      }
      case 'config_import': {
        const file = await this.pick_file('.toml,text/plain');
        if (!file) return null;
        const config = await this.api_post('config_parse', { text: await file.text() });
        const toml = await this.api_post('config_check', { config });
        return { path: file.name, config, toml };
      }
      case 'observer_state':
        return { running: true, run: 1, binary: 'web', args: [] };
      case 'recording_save':
      case 'log_save': {
        const url = new URL(
          `./${name === 'log_save' ? 'logs' : 'recordings'}/${encodeURIComponent(String(args.name))}`,
          this.env.location.href,
        );
        url.search = '';
        if (this.token) url.searchParams.set('token', this.token);
        this.click_link(url.href, String(args.name));
        return `${args.name} (downloading)`;
      }
      default:
        return this.api_post(name, args);
    }
  }

  async on(event, handler) {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    const queued = this.queues.get(event);
    if (queued) {
      this.queues.delete(event);
      for (const payload of queued) handler(payload);
    }
    return () => set.delete(handler);
  }

  emit(event, payload) {
    const set = this.listeners.get(event);
    if (set && set.size > 0) {
      for (const h of [...set]) {
        try {
          h(payload);
        } catch (e) {
          this.env.console?.error?.(e);
        }
      }
      return;
    }
    let q = this.queues.get(event);
    if (!q) this.queues.set(event, (q = []));
    q.push(payload);
  }

  status_socket_url() {
    return this.socket_url('./ws');
  }

  // A WebSocket address beside the page: wss under https, the token as the query.
  socket_url(path) {
    const url = new URL(path, this.env.location.href);
    url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
    url.search = '';
    if (this.token) url.searchParams.set('token', this.token);
    url.hash = '';
    return url.href;
  }

  open_status_socket() {
    const ws = new this.env.WebSocket(this.status_socket_url());
    let opened = false;
    this.socket = ws;
    const host = this.pageHost;
    ws.onopen = () => {
      opened = true;
      if (this.socket === ws) this.emit('status-msg', { type: 'conn', up: true, addr: host });
    };
    ws.onmessage = (ev) => {
      if (this.socket !== ws || typeof ev.data !== 'string') return;
      const m = parse_message(ev.data);
      if (m) this.emit('status-msg', m);
    };
    ws.onclose = () => {
      if (this.socket !== ws) return;
      this.socket = null;
      this.emit('status-msg', {
        type: 'conn',
        up: false,
        addr: host,
        error: opened ? 'the connection to the engine ended (restarting or stopped)' : `nothing answers at ${host}/ws`,
      });
      if (this.socketEnabled) {
        this.reconnectTimer = this.env.setTimeout(() => {
          this.reconnectTimer = null;
          if (this.socketEnabled && !this.socket) this.open_status_socket();
        }, RECONNECT_MS);
      }
    };
  }

  write(obj) {
    const ws = this.socket;
    if (!ws || ws.readyState !== 1) throw new Error(NOT_CONNECTED);
    ws.send(JSON.stringify(obj));
    return null;
  }

  click_link(href, name) {
    const doc = this.env.document;
    const a = doc.createElement('a');
    a.href = href;
    a.download = name;
    a.rel = 'noopener';
    a.style.display = 'none';
    doc.body.appendChild(a);
    a.click();
    a.remove();
  }

  download(blob, name) {
    const url = this.env.URL.createObjectURL(blob);
    this.click_link(url, name);
    this.env.setTimeout(() => this.env.URL.revokeObjectURL(url), 1000);
  }

  pick_file(accept) {
    const doc = this.env.document;
    return new Promise((resolve) => {
      const input = doc.createElement('input');
      input.type = 'file';
      input.accept = accept;
      input.style.display = 'none';
      const done = (file) => {
        input.remove();
        resolve(file);
      };
      input.addEventListener('change', () => done(input.files?.[0] ?? null), { once: true });
      input.addEventListener('cancel', () => done(null), { once: true });
      doc.body.appendChild(input);
      input.click();
    });
  }

  // Follows an observer server's NDJSON event stream for the page's lifetime.
  async follow_observer_events() {
    for (;;) {
      try {
        await this.read_observer_stream();
      } catch {
        // any failure retries below
      }
      await new Promise((r) => this.env.setTimeout(r, RECONNECT_MS));
    }
  }

  async read_observer_stream() {
    const url = new URL('./events?format=ndjson', this.env.location.href);
    const res = await this.env.fetch(url.href, { headers: this.auth_headers(), cache: 'no-store' });
    if (res.status === 401) {
      this.prompt_token();
      return;
    }
    if (!res.ok || !res.body) return;
    this.emit('observer-msg', { run: 1, msgs: [{ type: 'reset' }] });
    const batcher = new NdjsonBatcher((msgs) => this.emit('observer-msg', { run: 1, msgs }), this.env);
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      batcher.feed(decoder.decode(value, { stream: true }));
    }
    batcher.feed(decoder.decode());
    batcher.end();
    this.emit('observer-msg', { run: 1, msgs: [{ type: 'stream-end' }] });
  }
}

// Splits streamed text into JSON lines and hands them on in batches, at most one
// flush pending at a time, 50 ms after the first object of a batch.
export class NdjsonBatcher {
  constructor(flush, timers = globalThis) {
    this.flushFn = flush;
    this.timers = timers;
    this.rest = '';
    this.batch = [];
    this.timer = null;
  }

  feed(text) {
    this.rest += text;
    const lines = this.rest.split('\n');
    this.rest = lines.pop();
    for (const line of lines) this.take(line);
    if (this.batch.length > 0 && this.timer == null) {
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        this.flush();
      }, BATCH_MS);
    }
  }

  take(line) {
    const t = line.trim();
    if (!t) return;
    try {
      const v = JSON.parse(t);
      if (v && typeof v === 'object') this.batch.push(v);
    } catch {
      /* not JSON: skipped */
    }
  }

  flush() {
    if (this.batch.length === 0) return;
    const msgs = this.batch;
    this.batch = [];
    this.flushFn(msgs);
  }

  end() {
    if (this.rest) this.take(this.rest);
    this.rest = '';
    if (this.timer != null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.flush();
  }
}

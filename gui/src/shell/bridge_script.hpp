// The script injected before the page's own scripts: it defines
// window.__CORVANE__ (the desktop host contract, gui/README.md).
#pragma once

namespace corvane::gui {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__CORVANE__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  const text = (e) => (e && typeof e.message === 'string') ? e.message : String(e);
  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = null;
      channels.set(this.id, this);
    }
    toJSON() { return { __corvaneChannel: this.id }; }
  }
  function invoke(name, args) {
    if (!handler) return Promise.reject('not running inside the Corvane app');
    let message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = JSON.stringify({ cmd: String(name), bytes: Array.from(view) });
      } else {
        message = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args });
      }
    } catch (e) {
      return Promise.reject(text(e));
    }
    // The answer comes as JSON text, parsed here so that its keys keep their order.
    return handler.postMessage(message).then((raw) => {
      let reply;
      try { reply = typeof raw === 'string' ? JSON.parse(raw) : null; } catch (e) { reply = null; }
      if (reply && reply.ok === true) return reply.value;
      throw (reply && typeof reply.error === 'string') ? reply.error : 'no answer from the program';
    }, (e) => { throw text(e); });
  }
  function listen(event, fn) {
    let set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    const entry = (payload) => fn(payload);
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  }
  function emit(event, payloadJson) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload;
    try { payload = JSON.parse(payloadJson); } catch (e) { return; }
    for (const fn of Array.from(set)) {
      try { fn(payload); } catch (e) { console.error(e); }
    }
  }
  function frame(id, base64) {
    const ch = channels.get(id);
    if (!ch || typeof ch.onmessage !== 'function') return;
    const bin = atob(base64);
    const buf = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
    try { ch.onmessage(buf.buffer); } catch (e) { console.error(e); }
  }
  Object.defineProperty(window, '__CORVANE__', {
    value: Object.freeze({ invoke, listen, Channel, __emit: emit, __frame: frame }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// Run in the page when CORVANE_GUI_SELFTEST is set: calls commands through the
// same path the front-end uses and hands back what it saw, for the window test.
inline constexpr const char* kSelfTestScript = R"JS(
  const out = { title: document.title, origin: location.origin, secure: window.isSecureContext };
  const probe = async (name, args) => {
    try { return { ok: true, value: await window.__CORVANE__.invoke(name, args) }; }
    catch (e) { return { ok: false, error: e, type: typeof e }; }
  };
  out.hints = await probe('ui_hints', {});
  // The keys as the page sees them: the program's order, on every call.
  out.hints_keys = [];
  for (let i = 0; i < 3; i++) {
    const again = await probe('ui_hints', {});
    out.hints_keys.push(again.ok ? Object.keys(again.value) : again.error);
  }
  out.set_alerts = await probe('set_alerts', { on: true });
  out.usb_allow = await probe('usb_allow', { path: '/dev/bus/usb/001/002' });
  out.bad_args = await probe('set_close_to_tray', { on: 'yes' });
  out.unknown = await probe('engine_restart', {});
  out.bytes = await probe('set_alerts', new Uint8Array([1, 2]));
  out.close_to_tray = await probe('set_close_to_tray', { on: true });
  // Events and channel frames: the program echoes text that would break any
  // script built from strings.
  const tricky = 'quote " back \\ </script> \u2028 line\nend \u00e9\u{1F4FB}';
  const channel = new window.__CORVANE__.Channel();
  const frame = new Promise((resolve) => { channel.onmessage = (buf) => resolve(Array.from(new Uint8Array(buf))); });
  // The page may be linked to an engine meanwhile: only the echo counts here.
  const event = new Promise((resolve) => {
    window.__CORVANE__.listen('status-msg', (payload) => { if (payload && payload.type === 'selftest') resolve(payload); });
  });
  let unlistened = 0;
  const unlisten = await window.__CORVANE__.listen('status-msg', () => { unlistened += 1; });
  unlisten();
  out.echo = await probe('selftest_echo', { text: tricky, onData: channel });
  out.event_ok = JSON.stringify(await event) === JSON.stringify({ type: 'selftest', text: tricky });
  out.unlistened_calls = unlistened;
  out.frame = await frame;
  out.stale_channel = await probe('selftest_echo', { text: 'x', onData: { __corvaneChannel: 'one' } });
  // The engine status link, as the front-end opens it: "demo" links to the
  // demo engine (the one the command line started); its messages follow the link state.
  const link = { up: false, types: [] };
  const linked = new Promise((resolve) => {
    window.__CORVANE__.listen('status-msg', (m) => {
      if (!m || typeof m !== 'object') return;
      if (m.type === 'conn' && m.up === true) { link.up = true; link.addr = m.addr; link.types = []; }
      if (link.up && typeof m.type === 'string' && !link.types.includes(m.type)) link.types.push(m.type);
      if (link.up && link.types.includes('hello') && link.types.includes('status')) resolve();
    });
    setTimeout(resolve, 15000);
  });
  out.connect = await probe('connect', { addr: ' Demo ' });
  await linked;
  out.link = link;
  // The engine and the observer as the Settings and Observer views drive them:
  // an engine found beside the program or on PATH is started and left running
  // (the exit sequence stops it); the page's observer demo run is stopped.
  const engineLines = [];
  const engineUp = new Promise((resolve) => {
    window.__CORVANE__.listen('engine-msg', (m) => {
      if (m && m.kind === 'line') { engineLines.push(m); if (m.text === 'engine up') resolve(); }
    });
    setTimeout(resolve, 15000);
  });
  out.engine_find = await probe('engine_find', { binary: '' });
  out.engine_start = await probe('engine_start', { binary: '', config: '', statusPort: 0 });
  if (out.engine_start.ok) await engineUp;
  out.engine_lines = engineLines;
  const observer = { runs: [], types: [], exit: null };
  const observerEnded = new Promise((resolve) => {
    window.__CORVANE__.listen('observer-msg', (p) => {
      if (!observer.runs.includes(p.run)) observer.runs.push(p.run);
      for (const m of p.msgs) {
        if (m && m.type === 'exit') { observer.exit = m; resolve(); }
        else if (m && typeof m.type === 'string' && !observer.types.includes(m.type)) observer.types.push(m.type);
      }
    });
    setTimeout(resolve, 15000);
  });
  // The Observer view starts the observer demo itself once the demo engine
  // says hello: the probe waits for that run rather than starting its own.
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  let obsState = await probe('observer_state', {});
  for (const end = Date.now() + 15000; Date.now() < end && !(obsState.ok && obsState.value && obsState.value.running);) {
    await sleep(100);
    obsState = await probe('observer_state', {});
  }
  out.observer_state = obsState;
  await sleep(700);
  out.observer_stop = await probe('observer_stop', {});
  await observerEnded;
  out.observer = observer;
  out.popup_refused = window.open('https://example.org/') === null;
  try { await fetch('http://127.0.0.1:9/'); out.fetch_blocked = false; } catch (e) { out.fetch_blocked = true; }
  try { out.own_etag = (await fetch('index.html', { cache: 'no-store' })).headers.get('ETag'); }
  catch (e) { out.own_etag = 'refused: ' + String(e && e.message || e); }
  // The Settings form saves through the window: a port typed into its field
  // reaches the configuration file and reads back.
  out.settings = await (async () => {
    const until = async (done, ms) => {
      for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) if (done()) return true;
      return false;
    };
    const message = () => (document.getElementById('set-message') || {}).textContent || '';
    if (!await until(() => document.documentElement.dataset.booted === 'true', 15000)) return { error: 'the page did not start' };
    document.dispatchEvent(new CustomEvent('go', { detail: 'settings' }));
    if (!await until(() => /^(Saved|Not saved yet)/.test(message()), 10000)) return { error: 'not loaded: ' + message() };
    const port = document.getElementById('set-f-host-cmd-port');
    port.value = '8410';
    port.dispatchEvent(new Event('input', { bubbles: true }));
    if (!await until(() => message() === 'Unsaved changes', 5000)) return { error: 'no change seen: ' + message() };
    document.getElementById('set-save').click();
    if (!await until(() => message().startsWith('Saved'), 10000)) return { error: 'not saved: ' + message() };
    const path = document.getElementById('set-path').value;
    const back = await probe('config_get', { path });
    return { path, message: message(), cmd_port: back.ok ? back.value.config.host.cmd_port : back.error };
  })();
  localStorage.setItem('corvane.selftest', String(Number(localStorage.getItem('corvane.selftest') || '0') + 1));
  out.stored_runs = Number(localStorage.getItem('corvane.selftest'));
  // A navigation away from the program's page is refused: the page stays.
  location.assign('about:blank');
  await new Promise((resolve) => setTimeout(resolve, 300));
  out.still_ours = location.href.startsWith('corvane://app/');
  return JSON.stringify(out);
)JS";

}  // namespace corvane::gui

// The probe the window runs in its page under CORVANE_GUI_SELFTEST.
#pragma once

namespace corvane::gui {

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
  // Arguments nested deeper than the window takes: a sentence back, the window lives.
  const deep = '{"cmd":"engine_cmd","args":{"msg":' + '['.repeat(100000) + ']'.repeat(100000) + '}}';
  out.deep_args = await window.webkit.messageHandlers.corvane.postMessage(deep).then(
    (raw) => JSON.parse(raw), (e) => ({ thrown: String(e) }));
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
  // The demo's status as the Monitor shows it; each step waits for the test
  // when it follows the probe (selftest_step).
  const wait_until = async (done, ms) => {
    for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) if (done()) return true;
    return done();
  };
  const shown = (id) => ((document.getElementById(id) || {}).textContent || '').trim();
  out.monitor = await (async () => {
    if (!await wait_until(() => document.documentElement.dataset.booted === 'true', 15000)) return { error: 'the page did not start' };
    document.dispatchEvent(new CustomEvent('go', { detail: 'monitor' }));
    await wait_until(() => shown('link-badge') === 'LISTENING' && shown('foot-calls').includes('N0CALL'), 15000);
    return { badge: shown('link-badge'), peer: shown('link-peer'), mode: shown('mode-text'), calls: shown('foot-calls'),
      conn: shown('conn-text'), shown: !document.getElementById('view-monitor').hidden };
  })();
  out.steps = [await probe('selftest_step', { name: 'monitor', wait_ms: 20000 })];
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
  document.dispatchEvent(new CustomEvent('go', { detail: 'observer' }));
  await sleep(700);
  out.steps.push(await probe('selftest_step', { name: 'observer', wait_ms: 20000 }));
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
  out.steps.push(await probe('selftest_step', { name: 'settings', wait_ms: 20000 }));
  // A push-to-talk keyed through a command and left keyed for the exit
  // sequence to release: the test answers the step with a rigctld address.
  const ptt = await probe('selftest_step', { name: 'ptt', wait_ms: 20000 });
  out.steps.push(ptt);
  if (ptt.ok && typeof ptt.value === 'string' && ptt.value.trim() !== '') {
    window.__CORVANE__.invoke('test_rigctld', { addr: ptt.value.trim(), key: true }).catch(() => {});
  }
  localStorage.setItem('corvane.selftest', String(Number(localStorage.getItem('corvane.selftest') || '0') + 1));
  out.stored_runs = Number(localStorage.getItem('corvane.selftest'));
  // A navigation away from the program's page is refused: the page stays.
  location.assign('about:blank');
  await new Promise((resolve) => setTimeout(resolve, 300));
  out.still_ours = location.href.startsWith('corvane://app/');
  return JSON.stringify(out);
)JS";

}  // namespace corvane::gui

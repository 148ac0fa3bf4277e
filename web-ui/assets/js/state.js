// The state every view shares and the small services around it: requests to the
// engine, the feature test, connecting, starting, stopping and restarting the
// engine, and the version comparison. DOM-free: the toast, the page events and the
// storage come in as functions so that tests can watch them.

import { StatusModel } from './model.js';
import { SpectrumHistory } from './waterfall.js';
import { load_prefs, save_prefs } from './prefs.js';
import { RequestTable } from './messages.js';
import { error_text } from './host.js';

const ENGINE_LINES_MAX = 500;
const ENGINE_LINES_DROP = 100;

export class UiState {
  // env: {host, storage, userAgent, clock, timers, toast(text, error), fire(name, detail),
  //   uiVersion: the interface's own version, told when the host tells none}
  constructor(env) {
    this.env = env;
    this.host = env.host;
    this.model = new StatusModel(env.clock);
    this.spectrum = new SpectrumHistory(env.clock);
    this.prefs = load_prefs(env.storage, env.userAgent ?? '');
    this.engine = { running: false, pid: null, binary: '', status_port: 0 };
    this.engineLines = [];
    this.defaultConfig = '';
    this.tray = false;
    this.uiVersion = String(env.uiVersion ?? '');
    this.appVersion = '';
    this.appCommit = '';
    this.view = 'monitor';
    this.dirtyFlag = true;
    this.requests = new RequestTable((msg) => this.host.call('engine_cmd', { msg }), env.timers ?? globalThis);
  }

  // The redraw flag: setting it tells the frame (env.onDirty), which asks for an
  // animation frame only then, so a page with nothing new does no work.
  get dirty() {
    return this.dirtyFlag;
  }

  set dirty(on) {
    this.dirtyFlag = Boolean(on);
    if (on) this.env.onDirty?.();
  }

  get web() {
    return this.host.host === 'web';
  }

  toast(text, error = false) {
    this.env.toast?.(text, error);
  }

  fire(name, detail) {
    this.env.fire?.(name, detail);
  }

  savePrefs() {
    save_prefs(this.env.storage, this.prefs);
  }

  configPath() {
    if (this.web) return this.model.configPath || this.defaultConfig;
    return this.prefs.configPath || this.model.configPath || this.defaultConfig;
  }

  engine_request(req, secs = 5) {
    return this.requests.request(req, secs);
  }

  on_reply(m) {
    return this.requests.on_reply(m);
  }

  has_feature(word) {
    const m = this.model;
    return m.connected && m.status != null && !m.demo && m.features.includes(word);
  }

  async send_host_line(line) {
    try {
      await this.host.call('send_host', { line });
      return true;
    } catch (e) {
      this.toast(`Not sent: ${error_text(e)}`, true);
      return false;
    }
  }

  async connect_engine(addr) {
    this.model.reset();
    this.dirty = true;
    try {
      const answer = await this.host.call('connect', { addr });
      this.model.addr = String(answer ?? addr ?? '');
      this.model.demo =
        String(addr ?? '')
          .trim()
          .toLowerCase() === 'demo';
      if (!this.web && !this.model.demo) {
        this.prefs.addr = addr;
        this.savePrefs();
      }
    } catch (e) {
      this.toast(`Connect failed: ${error_text(e)}`, true);
    }
    this.dirty = true;
  }

  async start_engine() {
    const port = this.prefs.statusPort;
    try {
      const answer = await this.host.call('engine_start', {
        binary: this.prefs.enginePath,
        config: this.configPath(),
        statusPort: port,
      });
      if (answer && typeof answer === 'object') this.engine = { ...this.engine, ...answer };
      this.engineLines = [];
      this.fire('engine-started');
      this.toast('Engine started');
      await this.connect_engine(`127.0.0.1:${port}`);
    } catch (e) {
      this.toast(error_text(e), true);
    }
    this.fire('engine-changed');
  }

  async read_engine_state() {
    try {
      const st = await this.host.call('engine_state', {});
      if (st && typeof st === 'object') this.engine = { ...this.engine, ...st };
    } catch {
      // the old record stays
    }
  }

  async stop_engine() {
    try {
      await this.host.call('engine_stop', {});
      this.toast('Engine stopped');
    } catch (e) {
      this.toast(error_text(e), true);
    }
    await this.read_engine_state();
    this.fire('engine-changed');
  }

  async restart_engine() {
    if (this.web) {
      try {
        await this.host.call('engine_restart', {});
        this.toast('Engine restarting: it reads its config file again');
      } catch (e) {
        this.toast(error_text(e), true);
      }
      return;
    }
    try {
      await this.host.call('engine_stop', {});
    } catch (e) {
      this.toast(error_text(e), true);
      return;
    }
    await this.read_engine_state();
    await this.start_engine();
  }

  // Only the desktop window starts an engine of its own; a web page's engine_state
  // describes the server, not an engine this page started.
  get ownEngineRunning() {
    return !this.web && this.engine.running === true;
  }

  versions() {
    const hintVersion = this.appVersion;
    let local = hintVersion || this.uiVersion;
    if (hintVersion && this.appCommit) local += ` (${this.appCommit})`;
    const localName = hintVersion ? 'app' : 'interface';
    const m = this.model;
    let engine = '';
    if (m.connected && m.appVersion) engine = m.appVersion + (m.appCommit ? ` (${m.appCommit})` : '');
    let mismatch = false;
    if (m.connected && !m.demo) {
      const localVersion = hintVersion || this.uiVersion;
      mismatch =
        !m.appVersion ||
        m.appVersion !== localVersion ||
        (Boolean(m.appCommit) && Boolean(this.appCommit) && m.appCommit !== this.appCommit);
    }
    return { engine, local, localName, mismatch };
  }

  on_engine_msg(m) {
    if (!m || typeof m !== 'object') return;
    if (m.kind === 'line') this.engineLines.push(String(m.text ?? ''));
    else if (m.kind === 'exit') {
      this.engine = { ...this.engine, running: false };
      this.engineLines.push(m.code == null ? '(engine exited)' : `(engine exited with code ${m.code})`);
    } else return;
    if (this.engineLines.length > ENGINE_LINES_MAX) this.engineLines.splice(0, ENGINE_LINES_DROP);
    this.dirty = true;
  }
}

// The application frame: start-up, the dispatch of the engine's messages, which
// view shows, and the redraw of the frame and the current view at a bounded rate.

import { choose_host, error_text } from './host.js';
import { UiState } from './state.js';
// The project's version, made by the build (not a file of this folder).
import { UI_VERSION } from './version.js';
import { REDRAW_TYPES } from './messages.js';
import { FrameLoop, TEXT_JOIN_MS } from './frame_loop.js';
import { set_display_top } from './waterfall.js';
import {
  el,
  follow_screen,
  in_frame,
  set_attr,
  set_chips,
  set_class,
  set_hidden,
  set_text,
  set_variant,
} from './dom.js';
import { OnScreen } from './on_screen.js';
import { icon, logo } from './icons.js';
import { apply_theme, clear_colours, next_theme, normal_theme, theme_icon } from './theme.js';
import {
  available_views,
  banners,
  engine_button,
  host_texts,
  mode_text,
  parse_route,
  pill_view,
  shown_section,
  status_bar,
  version_view,
} from './frame.js';
import { OfflineView } from './views/offline.js';
import { MonitorView } from './views/monitor.js';
import { PlaceholderView } from './views/placeholder.js';
import { RxPlayer } from './rx_audio.js';
import { RxAudioCards } from './views/rx_audio_card.js';
import { AudioView } from './views/audio.js';
import { SessionView } from './views/session.js';
import { ObserverView } from './views/observer.js';
import { TestsView } from './views/tests.js';
import { RadioView } from './views/radio.js';
import { SettingsView } from './views/settings.js';

const TOAST_MS = 2600;
const TOAST_ERROR_MS = 5000;
const STATUS_OPEN_MS = 10000;
const SECTION_SCROLL_MS = 1500;

export class App {
  constructor(win) {
    this.win = win;
    this.doc = win.document;
    this.root = this.doc.documentElement;
    this.$ = (id) => this.doc.getElementById(id);
    this.observerMode = false;
    this.views = [];
    this.viewObjs = new Map();
    this.builtViews = new Set();
    this.hostTexts = [];
    this.shown = null;
    this.ownBuild = '';
    this.toastTimer = null;
    this.statusOpenTimer = null;
    this.bannerKey = null;
    this.canvasesDueFlag = false;
    // The page clock: the status model stamps with it, and each frame reads it
    // once and hands that moment to everything it draws.
    this.clock = () => Date.now();
    // Frames keep the time of the animation frames, which the page clock is not.
    const perf = win.performance ?? { now: () => Date.now() };
    this.loop = new FrameLoop({
      requestFrame: (fn) => win.requestAnimationFrame(fn),
      timers: win,
      now: () => perf.now(),
      hidden: () => this.doc.hidden,
      run: (t, what) => this.frame_loop(t, what),
    });
  }

  // Canvases to be drawn again in full on the next frame (theme, size, view).
  get canvasesDue() {
    return this.canvasesDueFlag;
  }

  set canvasesDue(on) {
    this.canvasesDueFlag = Boolean(on);
    if (on) this.request_frame();
  }

  async boot() {
    const { win, doc } = this;
    // 1. Inputs marked for upper case keep their selection while they change case.
    doc.addEventListener('input', (e) => {
      const t = e.target;
      if (!(t instanceof win.HTMLInputElement) || !t.hasAttribute('data-upper')) return;
      const up = t.value.toUpperCase();
      if (up !== t.value) {
        const [a, b] = [t.selectionStart, t.selectionEnd];
        t.value = up;
        t.setSelectionRange(a, b);
      }
    });

    // 2. The host and its hints.
    this.host = choose_host(win);
    this.state = new UiState({
      host: this.host,
      storage: safe_storage(win, 'localStorage'),
      userAgent: win.navigator?.userAgent ?? '',
      clock: this.clock,
      timers: win,
      toast: (t, e) => this.toast(t, e),
      fire: (n, d) => this.fire(n, d),
      onDirty: () => this.loop.want_text(),
      uiVersion: UI_VERSION,
    });
    const state = this.state;
    await this.host.init();
    let hints = null;
    try {
      hints = await this.host.call('ui_hints', {});
    } catch {
      hints = null;
    }
    if (hints) set_attr(this.root, 'data-platform', hints.platform || 'web');
    else if (this.host.host === 'web') set_attr(this.root, 'data-platform', 'web');
    if (hints?.mode === 'observer') {
      this.observerMode = true;
      set_attr(this.root, 'data-mode', 'observer');
      set_text(this.$('mode-text'), 'Observer');
      doc.title = 'Corvane Observer';
    }
    this.views = available_views({
      observerMode: this.observerMode,
      web: state.web,
      hasObserver: this.host.has('observer_state'),
    });
    this.ownBuild = await this.own_build(hints);

    // 3. Logo, rail, theme and engine buttons.
    this.$('rail-logo').appendChild(logo(doc));
    this.build_rail();
    this.$('theme-btn').addEventListener('click', () => this.set_theme(next_theme(state.prefs.theme)));
    this.$('engine-btn').addEventListener('click', () =>
      state.ownEngineRunning ? state.stop_engine() : state.start_engine(),
    );

    // 4. The received-audio player, the views and the status bar.
    this.player = new RxAudioCards(
      this,
      new RxPlayer({
        host: this.host,
        makeContext: () => new win.AudioContext(),
        WebSocket: win.WebSocket,
        timers: win,
        clock: this.clock,
      }),
    );
    this.build_views();
    this.build_status_bar();
    if (win.IntersectionObserver) {
      this.screen = new OnScreen(win, () => {
        this.canvasesDue = true;
        state.dirty = true;
      });
      follow_screen(this.screen);
    }
    // The stand-in for every view while no engine answers is built at once.
    this.view_built('offline');

    // 5. Page events, colour scheme, resizes and keys.
    doc.addEventListener('set-theme', (e) => this.set_theme(e.detail));
    doc.addEventListener('go', (e) => this.show_view(e.detail));
    doc.addEventListener('engine-changed', () => {
      state.dirty = true;
    });
    win.matchMedia?.('(prefers-color-scheme: light)')?.addEventListener?.('change', () => {
      clear_colours();
      this.canvasesDue = true;
    });
    win.addEventListener('resize', () => {
      this.canvasesDue = true;
    });
    // A hidden page asks for no frames; shown again, it draws what it missed.
    doc.addEventListener('visibilitychange', () => {
      if (doc.hidden) return;
      this.canvasesDue = true;
      state.dirty = true;
      this.loop.schedule();
    });
    doc.addEventListener('keydown', (e) => this.on_key(e));

    // 6, 7. The engine's messages and output.
    await this.host.on('status-msg', (m) => this.on_status_msg(m));
    await this.host.on('engine-msg', (m) => state.on_engine_msg(m));
    if (state.web) win.addEventListener('hashchange', () => this.show_view(parse_route(win.location.hash).view));

    // 8, 9. A page served by the engine itself, or the phone's app, tells of its own
    // surroundings.
    this.hostTexts = host_texts({ web: state.web, platform: hints?.platform ?? '' });
    this.put_host_texts(doc);
    if (hints) {
      state.defaultConfig = String(hints.default_config ?? '');
      state.tray = hints.tray === true;
      state.appVersion = String(hints.app_version ?? '');
      state.appCommit = String(hints.app_commit ?? '');
      if (hints.theme) state.prefs.theme = normal_theme(hints.theme);
      if (state.prefs.closeToTray && state.tray) this.host.call('set_close_to_tray', { on: true }).catch(() => {});
    }

    // 10. This window's engine, and the theme.
    if (this.host.has('engine_state')) await state.read_engine_state();
    this.apply_theme();

    // 11. The first view.
    const route = parse_route(state.web ? win.location.hash : (hints?.view ?? ''));
    this.show_view(route.view || 'monitor');
    if (route.section) this.scroll_to_section(route.section, SECTION_SCROLL_MS);

    // 12. The frame loop.
    this.request_frame();

    // 13. The engine link.
    if (!this.observerMode) {
      if (state.web) await state.connect_engine('');
      else if (hints?.demo) {
        state.model.demo = true;
        await state.connect_engine('demo');
      } else if (state.prefs.autoStart && !state.engine.running) await state.start_engine();
      else {
        const addr = hints?.addr && hints.addr !== '127.0.0.1:8320' ? hints.addr : state.prefs.addr;
        await state.connect_engine(addr);
      }
    }
    state.dirty = true;
    this.root.dataset.booted = 'true';
  }

  // This page's build id: the entity tag its server (the built-in web server, or
  // the window's page scheme) sends with every file of this build; else what the
  // web hints tell.
  async own_build(hints) {
    const id = /^[0-9a-f]{16}$/;
    try {
      const res = await this.win.fetch(this.win.location.href.split('#')[0], { cache: 'no-store' });
      const tag = (res.headers.get('etag') ?? '').replace(/^W\//, '').replace(/"/g, '');
      if (id.test(tag)) return tag;
    } catch {
      // no entity tag to be had
    }
    const hinted = String(hints?.ui_build ?? '');
    return id.test(hinted) ? hinted : '';
  }

  build_rail() {
    const { doc } = this;
    const nav = this.$('rail-views');
    this.railButtons = new Map();
    this.views.forEach((v, i) => {
      const b = el(
        doc,
        'button',
        {
          class: 'rail-btn',
          type: 'button',
          role: 'tab',
          id: `rail-${v.id}`,
          title: `${v.label} (Alt+${i + 1})`,
          'aria-label': v.label,
          'aria-controls': `view-${v.id}`,
          // one stop in the tab order: the current view's tab (arrows move between them)
          tabindex: '-1',
          dataset: { view: v.id },
        },
        [icon(doc, v.icon, 22), el(doc, 'span', { class: 'rail-label', text: v.label })],
      );
      b.addEventListener('click', () => this.show_view(v.id));
      b.addEventListener('keydown', (e) => {
        if (!['ArrowDown', 'ArrowUp', 'ArrowRight', 'ArrowLeft', 'Home', 'End'].includes(e.key)) return;
        e.preventDefault();
        const btns = [...nav.querySelectorAll('.rail-btn:not([hidden])')];
        const k = btns.indexOf(b);
        const step = e.key === 'ArrowDown' || e.key === 'ArrowRight' ? 1 : -1;
        const to =
          e.key === 'Home' ? btns[0] : e.key === 'End' ? btns.at(-1) : btns[(k + step + btns.length) % btns.length];
        if (!to) return;
        for (const x of btns) x.tabIndex = x === to ? 0 : -1;
        to.focus();
      });
      nav.appendChild(b);
      this.railButtons.set(v.id, b);
    });
  }

  build_views() {
    const text = (what) => `The ${what} controls come with a later build of this page.`;
    this.offline = new OfflineView(this);
    const objs = [
      this.offline,
      new MonitorView(this),
      new RadioView(this),
      new AudioView(this),
      new SessionView(this),
      new TestsView(this),
      new ObserverView(this),
      new SettingsView(this),
    ];
    for (const v of objs) this.viewObjs.set(v.id, v);
  }

  // A view's DOM is built the first time it is shown or entered: until then it
  // only keeps what it hears, and its first update draws it from the state.
  view_built(id) {
    const v = this.viewObjs.get(id);
    if (!v || this.builtViews.has(id)) return v;
    this.builtViews.add(id);
    const section = this.$(`view-${id}`);
    v.build(section);
    this.put_host_texts(section);
    // Cards out of view are neither written nor drawn; back in view, they are.
    this.screen?.watch(section, { writes: v.holdsUnseen === true });
    return v;
  }

  // The host's own texts that fall under root (views not yet built get theirs
  // when they are).
  put_host_texts(root) {
    for (const t of this.hostTexts) {
      const node = root.querySelector(t.at);
      if (!node) continue;
      if (t.placeholder) set_attr(node, 'placeholder', t.text);
      else set_text(node, t.text);
    }
  }

  build_status_bar() {
    const line = this.$('status-line');
    const toggle = () => this.set_status_open(!this.statusOpen);
    line.addEventListener('click', toggle);
    line.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        toggle();
      } else if (e.key === 'Escape') this.set_status_open(false);
    });
    this.$('status-log').addEventListener('click', () => {
      this.set_status_open(false);
      this.show_activity_log(this.statusLine?.t);
    });
  }

  set_status_open(open) {
    this.statusOpen = open;
    this.win.clearTimeout(this.statusOpenTimer);
    if (open) this.statusOpenTimer = this.win.setTimeout(() => this.set_status_open(false), STATUS_OPEN_MS);
    set_class(this.$('statusbar'), 'is-open', open);
    set_hidden(this.$('status-log'), !(open && this.statusLine));
  }

  // The Session view's activity log, scrolled to the line of time t when given.
  show_activity_log(t) {
    this.show_view('session');
    this.fire('show-activity', t ?? null);
  }

  fire(name, detail) {
    this.doc.dispatchEvent(new this.win.CustomEvent(name, { detail }));
  }

  toast(text, error = false) {
    const t = this.$('toast');
    set_text(t, text);
    set_class(t, 'toast-error', error);
    // An error interrupts the screen reader; the page's own attribute would keep it polite.
    set_attr(t, 'role', error ? 'alert' : 'status');
    set_attr(t, 'aria-live', error ? 'assertive' : 'polite');
    set_hidden(t, false);
    this.win.clearTimeout(this.toastTimer);
    this.toastTimer = this.win.setTimeout(() => set_hidden(t, true), error ? TOAST_ERROR_MS : TOAST_MS);
  }

  set_theme(t) {
    this.state.prefs.theme = normal_theme(t);
    this.state.savePrefs();
    this.apply_theme();
    this.state.dirty = true;
  }

  apply_theme() {
    const t = this.state.prefs.theme;
    apply_theme(this.root, t);
    const b = this.$('theme-btn');
    const next = next_theme(t);
    if (b.dataset.theme !== t) {
      b.dataset.theme = t;
      b.replaceChildren(icon(this.doc, theme_icon(t), 20));
      b.title = `Theme: ${t} (switch to ${next})`;
      b.setAttribute('aria-label', b.title);
    }
    this.canvasesDue = true;
  }

  on_key(e) {
    if (e.altKey && !e.ctrlKey && !e.metaKey && /^[1-9]$/.test(e.key)) {
      const v = this.views[Number(e.key) - 1];
      if (v) {
        e.preventDefault();
        this.show_view(v.id);
      }
    }
  }

  scroll_to_section(section, delay) {
    this.win.setTimeout(() => this.doc.getElementById(`set-${section}`)?.scrollIntoView({ block: 'start' }), delay);
  }

  available(id) {
    return this.views.some((v) => v.id === id);
  }

  radio_available() {
    return Boolean(this.state.model.status?.rig) && this.state.has_feature('rig_panel');
  }

  show_view(id) {
    const target = this.available(id) ? id : this.views[0].id;
    const changed = target !== this.state.view;
    const before = this.state.view;
    this.state.view = target;
    // Views that poll or preview while shown hear of their turn (Settings, Radio).
    if (changed || !this.entered) {
      if (this.entered) this.viewObjs.get(before)?.leave?.();
      this.view_built(target)?.enter?.();
      this.entered = true;
    }
    if (changed || !this.shown) this.$('views').scrollTop = 0;
    for (const [vid, b] of this.railButtons) {
      set_class(b, 'is-current', vid === target);
      set_attr(b, 'aria-selected', vid === target ? 'true' : 'false');
      set_attr(b, 'tabindex', vid === target ? '0' : '-1');
    }
    this.update_visibility();
    this.state.dirty = true;
    this.win.requestAnimationFrame(() => {
      const now = this.clock();
      this.draw_canvases(true, now);
      this.redraw(now);
    });
  }

  update_visibility() {
    const section = shown_section(this.state.view, this.state.model.live, this.observerMode);
    // the view's tab controls the section that stands in for it (the offline view)
    for (const [vid, b] of this.railButtons)
      set_attr(b, 'aria-controls', vid === this.state.view ? `view-${section}` : `view-${vid}`);
    set_attr(this.$(`view-${section}`), 'aria-labelledby', `rail-${this.state.view}`);
    if (section === this.shown) return;
    this.view_built(section);
    for (const id of this.viewObjs.keys()) set_hidden(this.$(`view-${id}`), id !== section);
    this.shown = section;
    this.canvasesDue = true;
  }

  on_status_msg(m) {
    if (!m || typeof m !== 'object') return;
    const state = this.state;
    const model = state.model;
    switch (m.type) {
      case 'conn':
        model.onConn(m);
        break;
      case 'hello':
        model.onHello(m);
        state.test = null;
        set_display_top(m.top_hz);
        this.fire('engine-hello', m);
        break;
      case 'history':
        model.onHistory(m.snr);
        break;
      case 'status': {
        const first = model.status == null;
        model.onStatus(m);
        if (first) {
          this.update_visibility();
          this.canvasesDue = true;
        }
        break;
      }
      case 'system':
        model.system = m;
        break;
      case 'spectrum':
        if (Array.isArray(m.db)) state.spectrum.push(m.db, m.hz_per_bin);
        break;
      case 'log':
        model.onLog(m);
        break;
      case 'light':
        this.fire('engine-light', m);
        break;
      case 'constellation':
        model.constellation = m;
        break;
      case 'activity':
        model.onActivity(m);
        break;
      case 'test':
        state.test = m;
        break;
      case 'reply':
        state.on_reply(m);
        break;
      default:
        return;
    }
    if (REDRAW_TYPES.has(m.type)) state.dirty = true;
    // New canvas data (a spectrum, a constellation, a burst) is drawn on the next frame.
    else this.request_frame();
  }

  // New canvas data (a spectrum, a constellation, a burst) for the next frame
  // the canvases are due.
  request_frame() {
    this.loop.want_canvas();
  }

  // The canvases first: they read their sizes, which the text written after them
  // cannot have changed in this frame (no layout forced in the middle of a frame).
  frame_loop(t, { text, canvas }) {
    const now = this.clock();
    if (canvas) {
      const force = this.canvasesDueFlag;
      this.canvasesDueFlag = false;
      in_frame(() => this.draw_canvases(force, now));
      this.wake_for_animation(now);
    }
    if (text) {
      this.state.dirtyFlag = false;
      in_frame(() => this.redraw(now));
      // What the text changed in a chart is drawn with the next canvas frame, at
      // the latest a moment later.
      this.loop.want_canvas_at(t + TEXT_JOIN_MS);
    }
  }

  // The shown view tells when its canvases next change with no new data (a fade,
  // a burst light going out): the next frame, a later moment, or never.
  wake_for_animation(now) {
    let wait = Infinity;
    if (this.state.model.live || this.observerMode || this.shown === 'observer') {
      try {
        wait = this.viewObjs.get(this.shown)?.next_step?.(now) ?? Infinity;
      } catch (e) {
        this.win.console.error(e);
      }
    }
    if (Number.isFinite(wait)) this.loop.want_canvas_at(this.loop.now() + Math.max(0, wait));
  }

  // `now` is the frame's moment on the page clock (ms).
  draw_canvases(force, now) {
    if (!this.state.model.live && !this.observerMode && this.shown !== 'observer') return;
    const v = this.viewObjs.get(this.shown);
    try {
      v?.draw(force, now);
    } catch (e) {
      this.win.console.error(e);
    }
  }

  redraw(now) {
    const state = this.state;
    if (this.observerMode) {
      this.update_visibility();
      this.viewObjs.get('observer')?.update(now);
      return;
    }
    const pill = pill_view(state);
    const pillEl = this.$('conn-pill');
    set_variant(pillEl, 'pill-', ['demo', 'up', 'down'], pill.kind);
    set_text(this.$('conn-text'), pill.text);
    set_text(this.$('conn-addr'), pill.addr);
    const ver = version_view(state);
    const verEl = this.$('version-label');
    set_text(verEl, ver.text);
    set_class(verEl, 'is-warn', ver.warn);
    set_attr(verEl, 'title', ver.title);
    set_text(this.$('mode-text'), mode_text(state.model.status));
    const calls = Array.isArray(state.model.status?.mycalls) ? state.model.status.mycalls.map(String) : [];
    set_chips(this.doc, this.$('station'), calls, 'chip chip-call');
    const eb = engine_button(state);
    set_text(this.$('engine-btn'), eb.text);
    set_hidden(this.$('engine-btn'), eb.hidden);
    this.render_banners(banners(state, this.ownBuild));
    this.render_status_bar();
    this.update_visibility();
    const radioBtn = this.railButtons.get('radio');
    if (radioBtn) set_hidden(radioBtn, !(this.radio_available() || state.view === 'radio'));
    try {
      this.viewObjs.get(this.shown)?.update(now);
    } catch (e) {
      this.win.console.error(e);
    }
  }

  render_banners(list) {
    const area = this.$('banners');
    const key = JSON.stringify(list.map((b) => [b.kind, b.text, b.action?.label ?? '']));
    if (key === this.bannerKey) return;
    this.bannerKey = key;
    const { doc } = this;
    area.replaceChildren(
      ...list.map((b) => {
        const node = el(doc, 'div', { class: `banner banner-${b.kind}`, role: b.kind === 'bad' ? 'alert' : 'status' }, [
          icon(doc, b.kind === 'info' ? 'note' : 'warn', 18),
          el(doc, 'span', { class: 'banner-text', text: b.text }),
        ]);
        if (b.action) {
          node.appendChild(
            el(doc, 'button', {
              class: 'btn btn-small',
              type: 'button',
              text: b.action.label,
              onclick: () => this.banner_action(b.action),
            }),
          );
        }
        return node;
      }),
    );
    set_hidden(area, list.length === 0);
  }

  banner_action(a) {
    if (a.run === 'reload') this.win.location.reload();
    else if (a.run === 'settings-section') {
      this.show_view('settings');
      this.scroll_to_section(a.arg, 300);
    } else if (a.run === 'leave-demo') {
      this.fire('leave-demo');
      this.state.model.demo = false;
      this.state.connect_engine(this.state.prefs.addr).catch((e) => this.toast(error_text(e), true));
    }
  }

  render_status_bar() {
    const sb = status_bar(this.state.model);
    this.statusLine = sb.line;
    set_text(this.$('status-time'), sb.time);
    const text = this.$('status-text');
    set_text(text, sb.text);
    set_variant(text, 'kind-', ['connect', 'disconnect', 'fail', 'warn', 'info', 'none'], sb.kind);
    set_attr(this.$('status-line'), 'title', sb.title || null);
    set_hidden(this.$('status-log'), !(this.statusOpen && sb.line));
  }
}

function safe_storage(win, name) {
  try {
    return win[name];
  } catch {
    return null;
  }
}

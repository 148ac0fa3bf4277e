// The Monitor: radio, link, indicators and burst lights, S/N, speed and data,
// the scope with its side column, recent events, activity, S/N history, system.

import { engine_scope_source } from '../engine_readings.js';
import {
  el,
  on_screen,
  set_attr,
  set_children,
  set_class,
  set_disabled,
  set_hidden,
  set_style,
  set_text,
} from '../dom.js';
import { icon } from '../icons.js';
import { engine_now } from '../model.js';
import { line_chart } from '../chart.js';
import { colours } from '../theme.js';
import { parse_frequency } from '../formats.js';
import { error_text } from '../host.js';
import { ScopeView } from '../scope.js';
import { ConfirmStrip, ConstellationCard, InputLevelCard, card, set_chip } from './cards.js';
import {
  BurstStore,
  LIGHTS,
  LIGHT_TITLES,
  activity_rows,
  data_view,
  indicators,
  link_view,
  radio_action,
  radio_view,
  recent_events,
  snr_history_view,
  snr_view,
  speed_view,
  system_view,
} from './monitor_compute.js';

const RIG_SET_SECS = 15;

function list_key(rows) {
  return rows.map((r) => `${r.time}|${r.text}`).join('\n');
}

export class MonitorView {
  constructor(app) {
    this.app = app;
    this.id = 'monitor';
    // Its cards out of view take none of the redraw's writes until they are seen.
    this.holdsUnseen = true;
    this.bursts = new BurstStore();
    app.doc.addEventListener('engine-light', (e) => this.bursts.add(e.detail));
    app.doc.addEventListener('engine-hello', () => this.bursts.clear());
  }

  build(section) {
    const { doc, win, state } = this.app;
    const D = (cls, props = {}, kids = []) => el(doc, 'div', { class: cls, ...props }, kids);

    // radio
    this.rFreq = el(doc, 'span', { class: 'radio-freq mono' });
    this.rUnit = el(doc, 'small', { class: 'radio-unit' });
    this.rOffset = el(doc, 'span', { class: 'chip' });
    this.rChips = D('chips');
    this.rFreqIn = el(doc, 'input', {
      class: 'input mono',
      type: 'text',
      placeholder: 'kHz',
      'aria-label': 'Frequency in kHz',
      size: '10',
    });
    this.rFreqBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Set frequency',
      onclick: () => this.radio('freq', this.rFreqIn.value),
    });
    this.rMode = el(doc, 'select', { class: 'input', 'aria-label': 'Mode' });
    this.rModeBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Set mode',
      onclick: () => this.radio('mode', this.rMode.value),
    });
    this.rPreset = el(doc, 'span', { class: 'muted' });
    this.rPresetBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Set',
      onclick: () => this.radio('preset'),
    });
    this.rFreqRow = D('row', {}, [this.rFreqIn, this.rFreqBtn]);
    this.rModeRow = D('row', {}, [this.rMode, this.rModeBtn]);
    this.rPresetRow = D('row', {}, [this.rPreset, this.rPresetBtn]);
    this.rReason = el(doc, 'p', { class: 'result' });
    this.rStrip = new ConfirmStrip(doc);
    this.radioCard = card(doc, {
      cls: 'span-12',
      id: 'mon-radio',
      icon: 'antenna',
      title: 'Radio',
      body: [
        D('radio-head', {}, [D('radio-freq-wrap', {}, [this.rFreq, this.rUnit]), this.rOffset, this.rChips]),
        D('radio-controls', {}, [this.rFreqRow, this.rModeRow, this.rPresetRow]),
        this.rReason,
        this.rStrip.root,
      ],
    });

    // link
    this.badge = el(doc, 'span', { class: 'badge badge-muted', id: 'link-badge', text: 'OFFLINE' });
    this.lChips = D('chips');
    this.lOffset = el(doc, 'span', { class: 'chip', hidden: true });
    this.timer = el(doc, 'span', { class: 'link-timer mono', id: 'link-timer', text: '--:--' });
    this.peer = el(doc, 'div', { class: 'link-peer mono', id: 'link-peer' });
    this.peerSub = el(doc, 'div', { class: 'link-sub muted', id: 'link-sub' });
    this.listenBtn = el(doc, 'button', {
      class: 'btn',
      type: 'button',
      id: 'btn-listen',
      onclick: () => state.send_host_line(this.listenLine),
    });
    this.discBtn = el(doc, 'button', {
      class: 'btn',
      type: 'button',
      id: 'btn-disconnect',
      text: 'Disconnect',
      onclick: () => state.send_host_line('DISCONNECT'),
    });
    this.abortBtn = el(doc, 'button', {
      class: 'btn btn-danger',
      type: 'button',
      id: 'btn-abort',
      text: 'Abort',
      onclick: () => state.send_host_line('ABORT'),
    });
    this.fCalls = el(doc, 'span', { class: 'mono', id: 'foot-calls' });
    this.fClients = el(doc, 'span', { id: 'foot-clients' });
    this.fDrive = el(doc, 'span', { class: 'mono', id: 'foot-drive' });
    const foot = (label, node) => D('foot-item', {}, [el(doc, 'span', { class: 'foot-label', text: label }), node]);
    this.linkCard = card(doc, {
      cls: 'span-8 bp-full-1320 link-card',
      id: 'mon-link',
      icon: 'link',
      title: 'Link',
      tools: [this.lChips, this.lOffset, this.timer, this.badge],
      body: [
        D('link-body', {}, [
          D('link-who', {}, [this.peer, this.peerSub]),
          D('link-actions', {}, [this.listenBtn, this.discBtn, this.abortBtn]),
        ]),
        D('link-foot', {}, [foot('My calls', this.fCalls), foot('Clients', this.fClients), foot('Drive', this.fDrive)]),
      ],
    });

    // indicators and burst lights
    this.lamps = new Map();
    const lampGrid = D('indicators-grid');
    for (const name of ['PTT', 'BUSY', 'CONNECTED', 'TX', 'RX']) {
      const sub = el(doc, 'div', { class: 'lamp-sub' });
      const lamp = D('lamp', { id: `lamp-${name.toLowerCase()}` }, [
        el(doc, 'span', { class: 'lamp-dot' }),
        D('', {}, [el(doc, 'div', { class: 'lamp-name', text: name }), sub]),
      ]);
      this.lamps.set(name, { lamp, sub });
      lampGrid.appendChild(lamp);
    }
    this.lightEls = new Map();
    const lightRow = D('lights');
    for (const l of LIGHTS) {
      const node = el(doc, 'span', { class: 'light', title: LIGHT_TITLES[l], text: l });
      this.lightEls.set(l, node);
      lightRow.appendChild(node);
    }
    this.lightLegend = el(doc, 'div', { class: 'lights-legend muted', text: '—' });
    this.indCard = card(doc, {
      cls: 'span-4 bp-full-1320',
      id: 'mon-indicators',
      icon: 'signal',
      title: 'Indicators',
      body: [lampGrid, lightRow, this.lightLegend],
    });

    // metrics
    this.snrValue = el(doc, 'span', { class: 'metric-value mono', id: 'snr-value' });
    this.snrBar = D('bar-fill');
    this.snrScale = D('meter-scale');
    this.snrStats = el(doc, 'div', { class: 'muted small', id: 'snr-stats' });
    this.snrChart = el(doc, 'canvas', { class: 'chart chart-small' });
    this.snrCard = card(doc, {
      cls: 'span-4 metric-card',
      id: 'mon-snr',
      icon: 'gauge',
      title: 'Signal to noise',
      body: [
        D('metric', {}, [this.snrValue, el(doc, 'span', { class: 'metric-unit', text: 'dB' })]),
        D('bar', {}, [this.snrBar]),
        this.snrScale,
        this.snrStats,
        this.snrChart,
      ],
    });
    this.spValue = el(doc, 'span', { class: 'metric-value mono', id: 'speed-value' });
    this.spOf = el(doc, 'span', { class: 'metric-unit' });
    this.spBps = el(doc, 'div', { class: 'muted small', id: 'speed-bps' });
    this.spBars = D('level-bars');
    this.spBarEls = [];
    for (let n = 1; n <= 17; n++) {
      const b = el(doc, 'span', { class: 'level-bar', title: `L${n}` });
      this.spBarEls.push(b);
      this.spBars.appendChild(b);
    }
    this.spTx = el(doc, 'span', { class: 'legend-tx' });
    this.spRx = el(doc, 'span', { class: 'legend-rx' });
    this.speedCard = card(doc, {
      cls: 'span-4 metric-card',
      id: 'mon-speed',
      icon: 'speed',
      title: 'Speed level',
      body: [
        D('metric', {}, [this.spValue, this.spOf]),
        this.spBps,
        this.spBars,
        D('legend', {}, [this.spTx, this.spRx]),
      ],
    });
    this.dSent = el(doc, 'span', { class: 'metric-value mono', id: 'data-sent' });
    this.dRecv = el(doc, 'span', { class: 'metric-value mono', id: 'data-received' });
    this.dRate = el(doc, 'div', { class: 'muted small', id: 'data-rate' });
    this.dBuf = el(doc, 'span', { class: 'mono' });
    this.dBufBar = D('bar-fill bar-accent');
    this.dataCard = card(doc, {
      cls: 'span-4 metric-card data-card',
      id: 'mon-data',
      icon: 'bytes',
      title: 'Data',
      body: [
        D('data-pair', {}, [
          D('', {}, [el(doc, 'div', { class: 'foot-label', text: 'Sent' }), this.dSent]),
          D('', {}, [el(doc, 'div', { class: 'foot-label', text: 'Received' }), this.dRecv]),
        ]),
        this.dRate,
        D('buffer-row', {}, [
          el(doc, 'span', { class: 'foot-label', text: 'Buffer · bytes queued to send' }),
          this.dBuf,
        ]),
        D('bar', {}, [this.dBufBar]),
      ],
    });

    // scope and side column
    this.scope = new ScopeView(doc, win, 'mon-scope', () => engine_scope_source(state), { marks: 3 });
    this.scopeCard = card(doc, {
      cls: 'span-8 bp-full-1180 card-scope card-top',
      id: 'mon-scope-card',
      icon: 'wave',
      title: 'Spectrum',
      tools: [this.scope.chipBw, this.scope.chipFloor],
      body: [this.scope.root],
    });
    this.input = new InputLevelCard(doc, state, 'mon-input', '');
    this.constellation = new ConstellationCard(doc, win, state, 'mon-constellation', '');
    this.rx = this.app.player ? this.app.player.card('mon-rx', true) : null;
    this.recent = D('event-list', { id: 'mon-events' });
    this.recentCard = card(doc, { id: 'mon-recent', icon: 'list', title: 'Recent events', body: [this.recent] });
    const side = D('span-4 bp-full-1180 side-col', {}, [
      this.input.root,
      this.rx?.root,
      this.constellation.root,
      this.recentCard,
    ]);

    // activity, S/N history, system
    this.activity = D('event-list', { id: 'mon-activity' });
    const full = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Full log',
      onclick: () => this.app.show_activity_log(),
    });
    this.activityCard = card(doc, {
      cls: 'span-12',
      id: 'mon-activity-card',
      icon: 'note',
      title: 'Activity',
      tools: [full],
      body: [this.activity],
    });
    this.histNote = el(doc, 'span', { class: 'muted small' });
    this.histChart = el(doc, 'canvas', { class: 'chart', id: 'mon-snr-history' });
    this.histCard = card(doc, {
      cls: 'span-12',
      id: 'mon-history',
      icon: 'timeline',
      title: 'S/N history',
      tools: [this.histNote],
      body: [this.histChart],
    });
    this.sysNote = el(doc, 'span', { class: 'muted small' });
    this.sysGrid = D('system-grid');
    this.sysNotes = D('system-notes muted small');
    this.sysCells = [];
    for (let i = 0; i < 6; i++) {
      const c = {
        name: el(doc, 'div', { class: 'cell-name' }),
        value: el(doc, 'div', { class: 'cell-value mono' }),
        sub: el(doc, 'div', { class: 'cell-sub muted' }),
      };
      c.root = D('cell', {}, [c.name, c.value, c.sub]);
      this.sysCells.push(c);
      this.sysGrid.appendChild(c.root);
    }
    this.sysCard = card(doc, {
      cls: 'span-12',
      id: 'mon-system',
      icon: 'cpu',
      title: 'System',
      tools: [this.sysNote],
      body: [this.sysGrid, this.sysNotes],
    });

    this.radioCard.hidden = true;
    this.sysCard.hidden = true;
    section.appendChild(
      D('grid', {}, [
        this.radioCard,
        this.linkCard,
        this.indCard,
        this.snrCard,
        this.speedCard,
        this.dataCard,
        this.scopeCard,
        side,
        this.activityCard,
        this.histCard,
        this.sysCard,
      ]),
    );
  }

  radio(what, value) {
    const { state, app } = { state: this.app.state, app: this.app };
    const a = radio_action(state.model.status, what, value, parse_frequency);
    if (a.error) {
      app.toast(a.error, true);
      return;
    }
    this.rStrip.ask(a.question, 'Set the radio', async () => {
      try {
        const r = await state.engine_request(a.req, RIG_SET_SECS);
        app.toast(r.text || (r.ok ? 'Done' : 'The radio was not set'), !r.ok);
      } catch (e) {
        app.toast(error_text(e), true);
      }
    });
  }

  update(now) {
    const { state, doc } = this.app;
    const m = state.model;
    const nowS = engine_now(m, now);

    // radio
    const r = radio_view(m.status);
    set_hidden(this.radioCard, !r);
    if (r) {
      set_text(this.rFreq, r.freq ? r.freq.number : '—');
      set_text(this.rUnit, r.freq ? ` ${r.freq.unit}` : '');
      set_text(this.rOffset, r.offsetNote);
      set_hidden(this.rOffset, !r.offsetNote);
      set_attr(this.rOffset, 'title', r.offsetTitle || null);
      this.render_chips(this.rChips, r.chips);
      set_attr(this.radioCard, 'title', r.title);
      set_class(this.radioCard, 'is-down', r.state === 'down');
      set_class(this.radioCard, 'is-stale', r.state === 'stale');
      set_hidden(this.rFreqRow, !r.canFreq);
      set_hidden(this.rModeRow, !r.canMode);
      set_hidden(this.rPresetRow, !r.preset);
      set_text(this.rPreset, r.preset ?? '');
      const modesKey = r.modes.join(',');
      if (this.rMode.dataset.modes !== modesKey) {
        this.rMode.dataset.modes = modesKey;
        this.rMode.replaceChildren(...r.modes.map((x) => el(doc, 'option', { value: x, text: x })));
        this.rModeShown = null;
      }
      // The list follows the radio's mode as it is read, but never under the
      // operator's hand while they pick one.
      if (r.currentMode && r.currentMode !== this.rModeShown && doc.activeElement !== this.rMode) {
        this.rModeShown = r.currentMode;
        this.rMode.value = r.currentMode;
      }
      for (const b of [this.rFreqBtn, this.rModeBtn, this.rPresetBtn, this.rFreqIn, this.rMode])
        set_disabled(b, !r.enabled);
      set_text(this.rReason, r.reason);
    } else this.rStrip.close();

    // link
    const l = link_view(m);
    set_text(this.badge, l.badge);
    for (const st of ['offline', 'idle', 'listening', 'calling', 'answering', 'connected', 'disconnecting'])
      set_class(this.linkCard, `state-${st}`, st === l.state);
    set_class(this.badge, 'is-animated', l.animated);
    const badgeKind = {
      offline: 'muted',
      idle: 'muted',
      listening: 'accent',
      calling: 'warn',
      answering: 'warn',
      connected: 'ok',
      disconnecting: 'warn',
    }[l.state];
    for (const k of ['muted', 'accent', 'warn', 'ok']) set_class(this.badge, `badge-${k}`, k === badgeKind);
    this.render_chips(this.lChips, l.chips);
    set_hidden(this.lOffset, !l.offset);
    if (l.offset) {
      set_chip(this.lOffset, l.offset.text, l.offset.warn ? 'warn' : '');
      set_attr(this.lOffset, 'title', l.offset.title);
    }
    set_text(this.timer, l.timer);
    set_text(this.peer, l.peer);
    set_text(this.peerSub, l.sub);
    this.listenLine = l.listenLine;
    set_text(this.listenBtn, l.listenText);
    set_class(this.listenBtn, 'btn-primary', l.listenPrimary);
    set_hidden(this.listenBtn, !l.showListen);
    set_hidden(this.discBtn, !l.showDisconnect);
    set_hidden(this.abortBtn, !l.showAbort);
    set_text(this.fCalls, l.mycalls);
    set_text(this.fClients, l.clients);
    set_attr(this.fClients, 'title', l.clientsTitle);
    set_text(this.fDrive, l.drive);

    // indicators
    for (const ind of indicators(m, nowS)) {
      const { lamp, sub } = this.lamps.get(ind.name);
      set_class(lamp, 'is-on', ind.on && ind.kind === 'ok');
      set_class(lamp, 'is-tx', ind.on && ind.kind === 'tx');
      set_class(lamp, 'is-warn', ind.on && ind.kind === 'warn');
      set_text(sub, ind.sub);
    }

    // metrics
    const snr = snr_view(m, nowS);
    set_text(this.snrValue, snr.value);
    set_style(this.snrBar, 'width', `${snr.width.toFixed(1)}%`);
    for (const k of ['ok', 'accent', 'warn', 'bad']) set_class(this.snrBar, `bar-${k}`, k === snr.colour);
    set_children(this.snrScale, snr.scale.join(','), () => snr.scale.map((t) => el(doc, 'span', { text: t })));
    set_text(this.snrStats, snr.stats);
    this.snrChartData = snr.chart;
    const sp = speed_view(m);
    set_text(this.spValue, sp.value);
    set_text(this.spOf, sp.of);
    set_text(this.spBps, sp.bps);
    sp.bars.forEach((b, i) => {
      const node = this.spBarEls[i];
      set_hidden(node, b.hidden);
      set_class(node, 'is-filled', b.filled);
      set_class(node, 'is-tx', b.tx);
      set_class(node, 'is-rx', b.rx);
    });
    set_text(this.spTx, sp.txLegend);
    set_text(this.spRx, sp.rxLegend);
    const d = data_view(m);
    set_text(this.dSent, d.sent);
    set_text(this.dRecv, d.received);
    set_text(this.dRate, d.rate);
    set_text(this.dBuf, d.buffer);
    set_style(this.dBufBar, 'width', `${d.bufferPct.toFixed(1)}%`);

    // scope and side column
    this.scope.update();
    this.input.update(now);
    this.constellation.update(now);
    this.rx?.update();
    if (this.recentRev !== m.logRev) {
      this.recentRev = m.logRev;
      const rows = recent_events(m);
      set_children(this.recent, list_key(rows), () =>
        rows.length
          ? rows.map((row) =>
              el(doc, 'div', { class: `event-row kind-${row.kind}`, title: row.title }, [
                el(doc, 'span', { class: 'event-time mono', text: row.time }),
                icon(doc, row.icon, 14),
                el(doc, 'span', { class: 'event-text', text: row.text, title: row.text }),
              ]),
            )
          : [el(doc, 'p', { class: 'muted small', text: 'Nothing yet. Link events, CQ frames and data show here.' })],
      );
    }
    if (this.activityRev !== m.actRev) {
      this.activityRev = m.actRev;
      const rows = activity_rows(m);
      set_children(this.activity, list_key(rows), () =>
        rows.length
          ? rows.map((row) =>
              el(doc, 'div', { class: `event-row kind-${row.kind}` }, [
                el(doc, 'span', { class: 'event-time mono', text: row.time }),
                el(doc, 'span', { class: `kind-mark kind-${row.kind}`, title: row.title }),
                el(doc, 'span', { class: 'event-text', text: row.text, title: row.text }),
              ]),
            )
          : [
              el(doc, 'p', {
                class: 'muted small',
                text: 'No activity yet. Connect attempts, links, disconnects and warnings show here.',
              }),
            ],
      );
    }

    // S/N history and system
    this.hist = snr_history_view(m, nowS);
    set_text(this.histNote, this.hist.note);
    const sys = system_view(m.system);
    set_hidden(this.sysCard, !sys);
    if (sys) {
      set_text(this.sysNote, sys.note);
      sys.cells.forEach((c, i) => {
        const cell = this.sysCells[i];
        set_text(cell.name, c.name);
        set_text(cell.value, c.value);
        set_text(cell.sub, c.sub);
        set_class(cell.root, 'is-warn', c.warn);
      });
      set_children(this.sysNotes, sys.notes.join('\n'), () => sys.notes.map((n) => el(doc, 'div', { text: n })));
    }
    this.chartsDue = true;
  }

  render_chips(node, chips) {
    set_children(node, chips.map((c) => `${c.kind}:${c.text}`).join('\n'), () =>
      chips.map((c) => el(this.app.doc, 'span', { class: `chip${c.kind ? ` chip-${c.kind}` : ''}`, text: c.text })),
    );
  }

  // The constellation's line and the lights are DOM writes: after every other
  // canvas has read its size.
  draw(force, now) {
    this.scope.draw(force);
    if (this.chartsDue || force) {
      this.chartsDue = false;
      this.draw_charts(force);
    }
    this.constellation.draw(force, now);
    this.draw_lights(now);
  }

  // Whether a message of `type` changes what this view shows on screen (see
  // App.shown_draws); "redraw" stands for what the frame's text changed in a chart.
  draws(type) {
    if (type === 'spectrum') return on_screen(this.scope.root);
    if (type === 'constellation') return on_screen(this.constellation.canvas);
    if (type === 'light') return on_screen(this.lightLegend);
    // "redraw": the charts, and the scope's band and keying, follow the status.
    return [this.scope.root, this.snrChart, this.histChart, this.constellation.canvas].some(on_screen);
  }

  // Milliseconds until a canvas or light of this view on screen changes with no new data.
  next_step(now) {
    const lights = on_screen(this.lightLegend)
      ? this.bursts.next_change(engine_now(this.app.state.model, now)) * 1000
      : Infinity;
    const points = on_screen(this.constellation.canvas) ? this.constellation.next_step(now) : Infinity;
    return Math.min(points, lights);
  }

  draw_lights(now) {
    const { lights, legend } = this.bursts.lit(engine_now(this.app.state.model, now));
    for (const [l, node] of this.lightEls) {
      const b = lights[l];
      set_class(node, 'is-tx', Boolean(b?.tx));
      set_class(node, 'is-rx', Boolean(b && !b.tx));
      set_class(node, 'is-red', Boolean(b?.red));
    }
    set_text(this.lightLegend, legend ?? '—');
  }

  // The two charts are drawn again only when what they plot changed; their time
  // axes move with the status, so they are compared at whole seconds.
  draw_charts(force = false) {
    const theme = this.app.root.getAttribute('data-theme') ?? 'system';
    const size = (cv) => `${cv.clientWidth}x${cv.clientHeight}`;
    const c0 = this.snrChartData;
    const h0 = this.hist;
    const hist = this.app.state.model.snrHist;
    // A chart out of view is drawn when it is back (a forced draw).
    const seen = [on_screen(this.snrChart), on_screen(this.histChart)];
    const key = JSON.stringify([
      seen,
      theme,
      size(this.snrChart),
      size(this.histChart),
      c0 && [c0.points.length, c0.points[c0.points.length - 1], c0.lo, c0.hi, Math.round(c0.t0), Math.round(c0.t1)],
      h0 && [hist.length, hist[hist.length - 1], h0.lo, h0.hi, Math.round(h0.t0), Math.round(h0.t1)],
    ]);
    if (!force && key === this.chartsKey) return;
    this.chartsKey = key;
    const col = colours(this.app.win);
    const c = this.snrChartData;
    if (seen[0] && c)
      line_chart(
        this.snrChart,
        c.points,
        { lo: c.lo, hi: c.hi, t0: c.t0, t1: c.t1, color: col.violet, fill: true },
        col,
      );
    else if (seen[0]) this.snrChart.getContext('2d')?.clearRect(0, 0, this.snrChart.width, this.snrChart.height);
    const h = this.hist;
    if (h && seen[1]) {
      line_chart(
        this.histChart,
        this.app.state.model.snrHist,
        {
          lo: h.lo,
          hi: h.hi,
          t0: h.t0,
          t1: h.t1,
          color: col.violet,
          grid: h.grid,
          unit: '',
          axisTime: true,
          dots: false,
        },
        col,
      );
    }
  }
}

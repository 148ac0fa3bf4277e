// The Radio view: the front panel of a radio the engine controls through Hamlib.
// The engine describes the panel (rig_panel, polled while the view shows) and
// reports its readings in the status; every action is one rig_control request.

import { engine_scope_source } from '../engine_readings.js';
import {
  el,
  on_screen,
  set_attr,
  set_class,
  set_disabled,
  set_hidden,
  set_meter,
  set_style,
  set_text,
  set_value_text,
} from '../dom.js';
import { offset_tooltip } from '../formats.js';
import { error_text } from '../host.js';
import { ScopeView } from '../scope.js';
import { card, set_chip } from './cards.js';
import {
  TOUCH_MS,
  UNAVAILABLE_NOTE,
  customise_label,
  group_items,
  head_view,
  hidden_keys,
  level_enabled,
  level_odd,
  level_step,
  input_meter_view,
  level_text,
  meter_display,
  meters_chip,
  offset_odd,
  offset_range,
  output_control,
  output_meter_view,
  mode_label,
  parse_tune_entry,
  s_scale,
  step_base,
  step_choices,
  step_target,
  toggle_hidden,
  tuning_allowed,
  vfo_buttons,
} from './radio_compute.js';

const POLL_MS = 2000;
const STEP_DEBOUNCE_MS = 150;
const SAVE_DEBOUNCE_MS = 800;
const GROUPS = [
  ['receive', 'Receive'],
  ['transmit', 'Transmit'],
  ['tuning', 'Tuning'],
];

export class RadioView {
  constructor(app) {
    this.app = app;
    this.id = 'radio';
    this.panel = null;
    this.panelJson = '';
    this.odd = new Set();
    this.target = null;
    this.step = 0;
    this.touched = new Map();
    this.customise = false;
    this.polling = null;
    this.inFlight = false;
    this.stepTimer = null;
    this.saveTimers = new Map();
    this.controls = [];
    this.audioKeys = [];
  }

  get state() {
    return this.app.state;
  }

  build(section) {
    const { doc, win } = this.app;
    this.note = el(doc, 'p', { class: 'muted', id: 'rad-note' });
    this.freq = el(doc, 'div', {
      class: 'radio-freq mono',
      id: 'rad-freq',
      title: 'The mouse wheel tunes by the step',
    });
    this.freq.addEventListener(
      'wheel',
      (e) => {
        if (!this.allowed()) return;
        e.preventDefault();
        this.step_by(e.deltaY < 0 ? 1 : -1);
      },
      { passive: false },
    );
    this.offset = el(doc, 'span', { class: 'muted small', id: 'rad-offset' });
    this.line = el(doc, 'p', { class: 'muted', id: 'rad-line' });
    this.entry = el(doc, 'input', {
      class: 'input',
      id: 'rad-entry',
      placeholder: '14.105 or 7074',
      'aria-label': 'Frequency',
    });
    this.entry.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') this.tune_entry();
    });
    this.tuneBtn = el(doc, 'button', {
      class: 'btn',
      type: 'button',
      id: 'rad-tune',
      text: 'Tune',
      onclick: () => this.tune_entry(),
    });
    this.stepSel = el(doc, 'select', { class: 'input', id: 'rad-step', 'aria-label': 'Step' });
    this.stepSel.addEventListener('change', () => {
      this.step = Number(this.stepSel.value);
    });
    this.minus = el(doc, 'button', {
      class: 'btn',
      type: 'button',
      id: 'rad-minus',
      text: '−',
      onclick: () => this.step_by(-1),
    });
    this.plus = el(doc, 'button', {
      class: 'btn',
      type: 'button',
      id: 'rad-plus',
      text: '+',
      onclick: () => this.step_by(1),
    });
    this.entryRow = el(doc, 'div', { class: 'tune-row', id: 'rad-entry-row' }, [
      this.entry,
      this.tuneBtn,
      this.stepSel,
      this.minus,
      this.plus,
    ]);
    this.vfos = el(doc, 'div', { class: 'segmented', id: 'rad-vfos' });
    this.modes = el(doc, 'div', { class: 'segmented', id: 'rad-modes' });
    this.customBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'rad-customise',
      text: 'Customise',
      onclick: () => {
        this.customise = !this.customise;
        this.state.dirty = true;
      },
    });
    this.head = card(doc, {
      cls: 'span-12',
      id: 'rad-head',
      icon: 'antenna',
      title: 'Radio',
      tools: [this.customBtn],
      body: [
        el(doc, 'div', { class: 'switch-row' }, [this.freq, this.offset]),
        this.line,
        this.entryRow,
        el(doc, 'div', { class: 'tune-row' }, [this.vfos, this.modes]),
      ],
    });

    this.scope = new ScopeView(doc, win, 'rad-scope', () => engine_scope_source(this.state), { avg: true, marks: 0 });
    this.scopeCard = card(doc, {
      cls: 'span-12 card-scope',
      id: 'rad-scope-card',
      icon: 'wave',
      title: 'Spectrum',
      tools: [this.scope.chipBw, this.scope.chipFloor],
      body: [this.scope.root],
    });

    this.metersChip = el(doc, 'span', { class: 'chip', id: 'rad-meters-chip' });
    this.meterRows = el(doc, 'div', { id: 'rad-meters' });
    this.meterHelp = el(doc, 'p', { class: 'muted small', id: 'rad-meters-help' });
    this.meterTune = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'rad-meter-tune',
      text: 'Tune 5 s',
      onclick: () => this.tune(),
    });
    this.metersCard = card(doc, {
      cls: 'span-6 bp-full-1180',
      id: 'rad-meters-card',
      icon: 'gauge',
      title: 'Meters',
      tools: [this.metersChip],
      body: [this.meterRows, this.meterHelp, this.meterTune],
    });

    this.audioChip = el(doc, 'span', { class: 'chip', id: 'rad-audio-chip' });
    this.audioRows = el(doc, 'div', { id: 'rad-audio' });
    this.audioCard = card(doc, {
      cls: 'span-6 bp-full-1180',
      id: 'rad-audio-card',
      icon: 'audio',
      title: 'Audio levels',
      tools: [this.audioChip],
      body: [
        el(doc, 'p', {
          class: 'muted small',
          text: "The modem's own levels (as in Settings → Audio): a change applies at once and is saved to the engine's config file.",
        }),
        this.audioRows,
      ],
    });

    this.groupCards = GROUPS.map(([g, title]) => {
      const body = el(doc, 'div', { id: `rad-${g}` });
      const c = card(doc, {
        cls: 'span-4 bp-full-1180',
        id: `rad-${g}-card`,
        icon: g === 'transmit' ? 'upload' : g === 'tuning' ? 'tune' : 'signal',
        title,
        body: [body],
      });
      return { group: g, card: c, body };
    });
    section.appendChild(
      el(doc, 'div', { class: 'grid' }, [
        this.note,
        this.head,
        this.scopeCard,
        this.metersCard,
        this.audioCard,
        ...this.groupCards.map((g) => g.card),
      ]),
    );
  }

  available() {
    return this.app.radio_available();
  }

  allowed() {
    return tuning_allowed(this.state.model.status, this.panel);
  }

  rig() {
    return this.state.model.status?.rig ?? null;
  }

  // Polling follows whether the view shows.
  enter() {
    this.app.win.clearInterval(this.polling);
    this.poll();
    this.polling = this.app.win.setInterval(() => this.poll(), POLL_MS);
  }

  leave() {
    this.app.win.clearInterval(this.polling);
    this.polling = null;
  }

  async poll() {
    if (this.inFlight || !this.available() || !this.state.model.connected) return;
    this.inFlight = true;
    try {
      const r = await this.state.engine_request({ cmd: 'rig_panel' }, 5);
      if (r.ok && r.data) {
        const json = JSON.stringify(r.data);
        if (json !== this.panelJson) {
          this.panelJson = json;
          this.panel = r.data;
          this.odd.clear();
          this.built = '';
          this.state.dirty = true;
        }
      }
    } catch {
      // the next poll asks again
    } finally {
      this.inFlight = false;
    }
  }

  touch(control) {
    this.touched.set(control, this.app.clock());
  }

  recently_touched(control, now) {
    return now - (this.touched.get(control) ?? 0) < TOUCH_MS;
  }

  async rig_control(fields, control) {
    this.touch(control);
    try {
      const r = await this.state.engine_request({ cmd: 'rig_control', ...fields }, 10);
      if (!r.ok) this.app.toast(r.text, true);
    } catch (e) {
      this.app.toast(`Radio: ${error_text(e)}`, true);
    }
    this.state.dirty = true;
  }

  engine_msg(msg) {
    this.app.host.call('engine_cmd', { msg }).catch(() => {});
  }

  // One configuration key, saved 800 ms after its last change.
  save_config_key(section, key, value) {
    const id = `${section}.${key}`;
    this.app.win.clearTimeout(this.saveTimers.get(id));
    this.saveTimers.set(
      id,
      this.app.win.setTimeout(async () => {
        const path = this.state.configPath();
        try {
          // the answer carries the configuration beside its file state and TOML text
          const answer = await this.app.host.call('config_get', { path });
          const config = answer?.config;
          if (!config || typeof config !== 'object') throw new Error('no configuration came back');
          config[section] = { ...(config[section] ?? {}), [key]: value };
          await this.app.host.call('config_put', { path, config });
        } catch (e) {
          this.app.toast(`Saving ${id}: ${error_text(e)}`, true);
        }
      }, SAVE_DEBOUNCE_MS),
    );
  }

  tune_hz(hz) {
    this.target = { hz, at: this.app.clock() };
    this.state.dirty = true;
  }

  tune_entry() {
    const p = parse_tune_entry(this.entry.value);
    if (p.error) {
      this.app.toast(p.error, true);
      return;
    }
    this.tune_hz(p.hz);
    this.entry.value = '';
    this.rig_control({ freq_hz: p.hz }, 'freq');
  }

  step_by(dir) {
    if (!this.allowed()) return;
    const base = step_base(this.rig(), this.target, this.app.clock());
    if (base == null) return;
    this.tune_hz(step_target(base, Number(this.stepSel.value) || 1000, dir));
    this.app.win.clearTimeout(this.stepTimer);
    this.stepTimer = this.app.win.setTimeout(
      () => this.rig_control({ freq_hz: this.target.hz }, 'freq'),
      STEP_DEBOUNCE_MS,
    );
  }

  async tune() {
    try {
      await this.app.host.call('tune', { secs: 5 });
    } catch (e) {
      this.app.toast(`Tune: ${error_text(e)}`, true);
    }
  }

  hide_button(key, hidden) {
    return el(this.app.doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: hidden ? 'Show' : 'Hide',
      onclick: () => {
        toggle_hidden(this.state.prefs, this.rig()?.model, key);
        this.state.savePrefs();
        this.built = '';
        this.state.dirty = true;
      },
    });
  }

  update(now) {
    const avail = this.available();
    const connected = this.state.model.connected;
    set_hidden(this.note, avail);
    set_text(this.note, connected ? UNAVAILABLE_NOTE : 'Not connected to the engine.');
    for (const c of [this.head, this.scopeCard]) set_hidden(c, !avail);
    if (!avail) {
      for (const c of [this.metersCard, this.audioCard, ...this.groupCards.map((g) => g.card)]) set_hidden(c, true);
      return;
    }
    if (!this.polling && this.state.view === 'radio') this.enter();
    this.scope.update();
    const rig = this.rig();
    const panel = this.panel;
    const reading = rig?.panel ?? null;
    const status = this.state.model.status;
    const allowed = this.allowed();
    const hidden = hidden_keys(this.state.prefs, rig?.model);
    set_text(this.customBtn, customise_label(this.customise, hidden.size));

    // head
    const h = head_view(rig, this.target, now);
    set_text(this.freq, h.freq);
    set_class(this.freq, 'is-pending', h.pending);
    set_text(this.offset, h.offset);
    set_attr(this.offset, 'title', h.offset ? offset_tooltip(rig?.freq_offset_hz) : null);
    set_text(this.line, h.line);
    set_class(this.head, 'is-alarm', h.alarm);
    const editable = Boolean(panel) && !panel.read_only;
    set_hidden(this.entryRow, !editable);
    const steps = step_choices(panel?.steps_hz);
    const stepsKey = steps.map((s) => s.hz).join(',');
    if (this.stepSel.dataset.key !== stepsKey) {
      this.stepSel.dataset.key = stepsKey;
      this.stepSel.replaceChildren(
        ...steps.map((s) => el(this.app.doc, 'option', { value: String(s.hz), text: s.label })),
      );
    }
    const step = this.step || Number(reading?.step_hz) || 1000;
    if (this.app.doc.activeElement !== this.stepSel && this.stepSel.value !== String(step))
      this.stepSel.value = String(step);
    for (const n of [this.entry, this.tuneBtn, this.minus, this.plus]) set_disabled(n, !allowed);

    const built = JSON.stringify([this.panelJson, this.customise, [...hidden], output_control(status)]);
    if (built !== this.built) {
      this.built = built;
      this.build_panel(panel, hidden);
    }
    for (const b of this.vfos.querySelectorAll('button')) {
      set_attr(b, 'aria-pressed', b.dataset.name && b.dataset.name === reading?.vfo ? 'true' : 'false');
      set_disabled(b, !allowed);
    }
    set_hidden(this.vfos, this.vfos.childElementCount === 0);
    set_hidden(this.modes, !editable || this.modes.childElementCount === 0);
    for (const g of this.groupCards) set_hidden(g.card, !g.shown);
    for (const b of this.modes.querySelectorAll('button')) {
      set_attr(b, 'aria-pressed', b.dataset.mode === rig?.mode ? 'true' : 'false');
      set_disabled(b, !allowed);
    }

    // meters
    const meters = Array.isArray(panel?.meters) ? panel.meters : [];
    set_hidden(
      this.metersCard,
      meters.length === 0 || meters.every((m) => hidden.has(`m:${m.name}`) && !this.customise),
    );
    set_text(this.metersChip, meters_chip(status, reading, Number(status?.t) || now / 1000));
    const transmitting = Boolean(status?.ptt) || Boolean(reading?.radio_tx);
    for (const row of this.meterRows.children) {
      const m = meters.find((x) => x.name === row.dataset.name);
      if (!m) continue;
      const v = reading?.meters?.[m.name];
      let d = meter_display(m.kind, v);
      // an implausible reading marks the meter odd until the next panel
      if (d.odd) this.odd.add(`m:${m.name}`);
      if (this.odd.has(`m:${m.name}`) && typeof v === 'number' && !d.odd)
        d = { ...meter_display('swr', -1), text: `${v.toFixed(2)} (raw)` };
      set_style(row.fillEl, 'width', `${(d.fill * 100).toFixed(1)}%`);
      set_text(row.valueEl, d.text);
      set_meter(row.bar, d.fill, d.text);
      set_attr(row, 'title', d.odd ? d.title : null);
      set_class(row, 'is-dim', hidden.has(`m:${m.name}`) || d.none || Boolean(m.tx) !== transmitting);
    }
    const txMeter = meters.some((m) => m.tx);
    set_text(
      this.meterHelp,
      txMeter
        ? "The transmit meters read while the radio transmits: keyed at the radio, or a tune (a 1500 Hz tone with PTT, for the radio's ALC and power)."
        : "The radio's meters, read four times a second while this view is open and the modem is idle.",
    );
    set_hidden(this.meterTune, !txMeter);
    set_disabled(this.meterTune, !(status?.tuning || (status?.state === 'idle' && !status?.busy)));

    // audio levels
    const rxShown = Boolean(this.rxCard) && this.state.has_feature('rx_audio');
    set_hidden(this.audioCard, !this.audioKeys.some((k) => k !== 'a:hear' || rxShown));
    set_chip(
      this.audioChip,
      status?.ptt ? (status.tuning ? 'Tuning' : 'Transmitting') : 'Receiving',
      status?.ptt ? 'tx' : '',
    );
    for (const c of this.controls) c.sync(status, reading, allowed, now);
    this.rxCard?.update();
  }

  // Builds the rows the panel describes: VFOs, modes, meters, audio and group controls.
  build_panel(panel, hidden) {
    const { doc } = this.app;
    this.controls = [];
    const shown = (key) => this.customise || !hidden.has(key);
    const wrap = (key, node) => {
      set_class(node, 'is-dim', hidden.has(key));
      if (this.customise) node.appendChild(this.hide_button(key, hidden.has(key)));
      return node;
    };
    this.vfos.replaceChildren(
      ...vfo_buttons(panel).map((v) =>
        el(doc, 'button', {
          type: 'button',
          text: v.label,
          dataset: { name: v.name ?? '' },
          onclick: () => this.rig_control(v.fields, 'vfo'),
        }),
      ),
    );
    this.modes.replaceChildren(
      ...(Array.isArray(panel?.modes) ? panel.modes : []).map((m) => {
        const l = mode_label(m);
        return el(doc, 'button', {
          type: 'button',
          text: l.label,
          title: l.title,
          dataset: { mode: m },
          onclick: () => this.rig_control({ mode: m }, 'mode'),
        });
      }),
    );
    this.meterRows.replaceChildren(
      ...(Array.isArray(panel?.meters) ? panel.meters : [])
        .filter((m) => shown(`m:${m.name}`))
        .map((m) => {
          const fillEl = el(doc, 'div');
          const valueEl = el(doc, 'span', { class: 'mono' });
          const bar = el(doc, 'div', { class: 'meter-bar', role: 'meter', 'aria-label': m.label }, [fillEl]);
          const scale =
            m.kind === 's'
              ? el(
                  doc,
                  'div',
                  { class: 'meter-scale is-placed' },
                  s_scale().map((t) => {
                    const mark = el(doc, 'span', { text: t.label });
                    set_style(mark, 'left', `${(t.pos * 100).toFixed(1)}%`);
                    return mark;
                  }),
                )
              : null;
          const row = el(doc, 'div', { class: 'meter-row', dataset: { name: m.name } }, [
            el(doc, 'span', { text: m.label }),
            scale ? el(doc, 'div', {}, [bar, scale]) : bar,
            valueEl,
          ]);
          row.fillEl = fillEl;
          row.valueEl = valueEl;
          row.bar = bar;
          return wrap(`m:${m.name}`, row);
        }),
    );
    const audio = this.audio_controls().filter((c) => shown(c.key));
    this.audioKeys = audio.map((c) => c.key);
    this.audioRows.replaceChildren(...audio.map((c) => wrap(c.key, c.node)));
    for (const g of this.groupCards) {
      const items = group_items(panel, g.group).filter((x) => shown(x.key));
      g.body.replaceChildren(...items.map((x) => wrap(x.key, this.group_control(x))));
      g.shown = items.length > 0;
      set_hidden(g.card, !g.shown);
    }
    const visible = this.groupCards.filter((g) => g.shown);
    for (const g of visible) for (const n of [4, 6, 12]) set_class(g.card, `span-${n}`, n === 12 / visible.length);
  }

  slider(label, { min, max, step, key, read, text, onInput, onChange }) {
    const { doc } = this.app;
    const input = el(doc, 'input', {
      type: 'range',
      min: String(min),
      max: String(max),
      step: String(step),
      'aria-label': label,
    });
    const value = el(doc, 'span', { class: 'mono small' });
    input.addEventListener('input', () => {
      this.touch(key);
      set_value_text(input, value, text(Number(input.value)));
      onInput?.(Number(input.value));
    });
    input.addEventListener('change', () => {
      this.touch(key);
      onChange?.(Number(input.value));
    });
    const node = el(doc, 'div', { class: 'control-row', dataset: { key } }, [
      el(doc, 'span', { text: label }),
      input,
      value,
    ]);
    const show = (v) => {
      input.value = String(v);
      set_value_text(input, value, text(v));
    };
    this.controls.push({
      sync: (status, reading, allowed, now) => {
        const v = read(status, reading);
        if (typeof v === 'number' && !this.recently_touched(key, now) && doc.activeElement !== input) {
          input.value = String(v);
          set_value_text(input, value, text(v));
        }
        return allowed;
      },
      input,
    });
    return { node, input, value, show };
  }

  // A level meter row: its bar, peak and floor marks, and the value.
  level_meter(label, key, view) {
    const { doc } = this.app;
    const fill = el(doc, 'div', { class: 'meter-fill' });
    const peak = el(doc, 'div', { class: 'meter-peak' });
    const floor = el(doc, 'div', { class: 'meter-floor' });
    const value = el(doc, 'span', { class: 'mono small' });
    const bar = el(doc, 'div', { class: 'meter', role: 'meter', 'aria-label': label }, [fill, floor, peak]);
    const node = el(doc, 'div', { class: 'control-row', dataset: { key } }, [
      el(doc, 'span', { text: label }),
      bar,
      value,
    ]);
    this.controls.push({
      sync: (status) => {
        const v = view(status);
        set_style(fill, 'width', `${(v.fill * 100).toFixed(1)}%`);
        set_hidden(peak, v.peak == null);
        if (v.peak != null) set_style(peak, 'left', `${(v.peak * 100).toFixed(1)}%`);
        set_hidden(floor, v.floor == null);
        if (v.floor != null) set_style(floor, 'left', `${(v.floor * 100).toFixed(1)}%`);
        set_text(value, v.text);
        set_meter(bar, v.fill, v.text);
      },
    });
    return node;
  }

  audio_controls() {
    const s = () => this.state.model.status;
    const out = [];
    const { doc } = this.app;
    const inMeter = this.level_meter('Input (receive)', 'a:in', input_meter_view);
    const gain = this.slider('Input gain', {
      min: -20,
      max: 20,
      step: 0.5,
      key: 'a:in',
      read: (st) => st?.input_gain_db,
      text: (v) => `${v.toFixed(1)} dB`,
      onInput: (db) => this.engine_msg({ cmd: 'input_gain', db }),
      onChange: (db) => this.save_config_key('audio', 'input_gain_db', db),
    });
    out.push({ key: 'a:in', node: el(doc, 'div', { class: 'radio-item' }, [inMeter, gain.node]) });
    const outMeter = this.level_meter('Output (transmit)', 'a:out', output_meter_view);
    if (s()?.mode === 'fm') {
      const drive = this.slider('Drive level', {
        min: -30,
        max: 0,
        step: 1,
        key: 'a:out',
        read: (st) => st?.drive,
        text: (v) => `${v} dB`,
        onChange: (db) => {
          this.engine_msg({ cmd: 'drive', db });
          this.save_config_key('modem', 'fm_drive', db);
        },
      });
      out.push({ key: 'a:out', node: el(doc, 'div', { class: 'radio-item' }, [outMeter, drive.node]) });
    } else if (typeof s()?.amp === 'number') {
      const amp = this.slider('Output level', {
        min: 0.01,
        max: 1,
        step: 0.01,
        key: 'a:out',
        read: (st) => st?.amp,
        text: (v) => `${v.toFixed(2)} (${(20 * Math.log10(v)).toFixed(1)} dBFS)`,
        onInput: (a) => this.engine_msg({ cmd: 'amp', amp: a }),
        onChange: (a) => this.save_config_key('modem', 'amp', a),
      });
      out.push({ key: 'a:out', node: el(doc, 'div', { class: 'radio-item' }, [outMeter, amp.node]) });
    } else out.push({ key: 'a:out', node: outMeter });
    // the received-audio card, shown with the feature as in the other engine views
    if (this.app.player && !this.rxCard) this.rxCard = this.app.player.card('rad-rx', true);
    // the card itself lives on; each build holds it in a new row of its own
    if (this.rxCard) out.push({ key: 'a:hear', node: el(doc, 'div', { class: 'radio-item' }, [this.rxCard.root]) });
    return out;
  }

  group_control(x) {
    const { doc } = this.app;
    const panelRO = Boolean(this.panel?.read_only);
    if (x.kind === 'func') {
      const input = el(doc, 'input', { type: 'checkbox', 'aria-label': x.item.label });
      input.addEventListener('change', () => this.rig_control({ func: x.item.name, on: input.checked }, x.key));
      this.controls.push({
        sync: (st, reading, allowed, now) => {
          const on = reading?.funcs?.[x.item.name];
          if (typeof on === 'boolean' && !this.recently_touched(x.key, now) && doc.activeElement !== input)
            input.checked = on;
          set_disabled(input, !allowed);
        },
      });
      return el(doc, 'div', { class: 'control-row' }, [
        el(doc, 'span', { text: x.item.label }),
        el(doc, 'label', { class: 'switch' }, [input, el(doc, 'span')]),
        el(doc, 'span'),
      ]);
    }
    if (x.kind === 'rit' || x.kind === 'xit') {
      const field = `${x.kind}_hz`;
      const range = offset_range(x.item.max);
      const sl = this.slider(x.item.label, {
        min: range.min,
        max: range.max,
        step: 10,
        key: x.key,
        read: (st, r) => r?.[field],
        text: (v) => `${v > 0 ? '+' : ''}${Math.round(v)} Hz`,
        onChange: (v) => this.rig_control({ [field]: v }, x.key),
      });
      const clear = el(doc, 'button', {
        class: 'btn btn-small',
        type: 'button',
        text: 'Clear',
        onclick: () => {
          sl.show(0);
          this.rig_control({ [field]: 0 }, x.key);
        },
      });
      const last = this.controls[this.controls.length - 1];
      const sync = last.sync;
      last.sync = (st, r, allowed, now) => {
        if (offset_odd(x.item.max, r?.[field])) this.odd.add(x.key);
        sync(st, r, allowed, now);
        const odd = this.odd.has(x.key);
        set_disabled(sl.input, !allowed || odd);
        set_disabled(clear, !allowed || odd);
      };
      sl.node.appendChild(clear);
      sl.node.classList.add('has-clear');
      return sl.node;
    }
    const l = x.item;
    if (l.kind === 'choice') {
      const press = (value) => {
        for (const b of seg.querySelectorAll('button'))
          set_attr(b, 'aria-pressed', String(value) === b.dataset.value ? 'true' : 'false');
      };
      const seg = el(
        doc,
        'div',
        { class: 'segmented' },
        (l.choices ?? []).map((c) =>
          el(doc, 'button', {
            type: 'button',
            text: c.label,
            dataset: { value: String(c.value) },
            onclick: () => {
              press(c.value);
              this.rig_control({ level: l.name, value: c.value }, x.key);
            },
          }),
        ),
      );
      this.controls.push({
        sync: (st, r, allowed, now) => {
          // the operator's choice stands until the radio had time to report it
          if (!this.recently_touched(x.key, now)) press(r?.levels?.[l.name]);
          for (const b of seg.querySelectorAll('button')) set_disabled(b, !allowed);
        },
      });
      return el(doc, 'div', { class: 'control-row' }, [el(doc, 'span', { text: l.label }), seg, el(doc, 'span')]);
    }
    const sl = this.slider(l.label, {
      min: l.min,
      max: l.max,
      step: level_step(l),
      key: x.key,
      read: (st, r) => r?.levels?.[l.name],
      text: (v) => level_text(l, v),
      onChange: (v) => this.rig_control({ level: l.name, value: v }, x.key),
    });
    const last = this.controls[this.controls.length - 1];
    const sync = last.sync;
    last.sync = (st, r, allowed, now) => {
      const v = r?.levels?.[l.name];
      if (level_odd(l, v)) this.odd.add(x.key);
      if (this.odd.has(x.key) && typeof v === 'number') {
        set_disabled(sl.input, true);
        set_attr(
          sl.input,
          'title',
          `This radio's Hamlib backend reports ${v} for a range of ${l.min} to ${l.max}: not set from here.`,
        );
        set_value_text(sl.input, sl.value, `${v.toFixed(2)} (raw)`);
        return;
      }
      sync(st, r, allowed, now);
      const linkOrTx = (st?.state && st.state !== 'idle') || Boolean(st?.ptt);
      set_disabled(sl.input, !level_enabled(l, { allowed, readOnly: panelRO, linkOrTx, reading: v }));
    };
    return sl.node;
  }

  // Whether a message of `type` changes what this view shows on screen: only its scope.
  draws(type) {
    return (type === 'spectrum' || type === 'redraw') && this.available() && on_screen(this.scope.root);
  }

  draw(force = false) {
    if (this.available()) this.scope.draw(force);
  }
}

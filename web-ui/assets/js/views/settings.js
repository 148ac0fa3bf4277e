// The Settings view: the configuration form (built from settings_fields.js), its
// checks (ours, then the program's own through config_check), the TOML preview,
// saving with the radio-change question, and the engine and interface sections.
// It draws when its data changes (an input, a command answer, a change of the
// engine link), never from the frame's clock.

import { el, set_attr, set_class, set_disabled, set_hidden, set_result, set_text, set_value_text } from '../dom.js';
import { error_text } from '../host.js';
import { khz_field_text, parse_frequency } from '../formats.js';
import { find_program } from '../find_program.js';
import { ConfirmStrip } from './cards.js';
import { FIELDS, METHOD_HELP, SECTIONS, backend_options } from '../settings_fields.js';
import {
  canonical,
  config_error_field,
  engine_buttons_why,
  get_key,
  on_backend_change,
  radio_changes_on_save,
  read_form,
  record_on,
  set_key,
  validate_radio_control,
} from '../settings_rules.js';
import { DeviceLists } from './settings_devices.js';
import { RadioControl } from './settings_radio.js';
import { AudioTests } from './settings_tests.js';
import { EngineFiles } from './settings_files.js';
import { AudioMeters } from './settings_meter.js';

const CHECK_MS = 250;
const DIGIRIG_LEVELS = {
  section: 'audio',
  key: 'audio.digirig_levels',
  type: 'bool',
  control: 'switch',
  label: "Set the Digirig's mixer at start",
  help: 'Its sound card: speaker (output) -20 dB, microphone capture +9 dB, Auto Gain Control off, microphone monitor muted (pairs with input gain -16 dB). Off: the mixer is left as set by hand.',
};
const NAV_TOP_PX = 140;
const ENGINE_LINES_SHOWN = 200;

export const field_id = (key) => `set-f-${key.replace(/[._]/g, '-')}`;

const clone = (v) => JSON.parse(JSON.stringify(v ?? {}));

export class SettingsView {
  constructor(app) {
    this.app = app;
    this.id = 'settings';
    this.config = null;
    this.saved = null;
    this.savedText = '';
    this.exists = false;
    this.path = '';
    this.errors = {};
    this.message = { text: '', error: false };
    this.saves = 0;
    this.startedAt = { saves: -1, saved: null };
    this.pendingRestart = false;
    this.controls = new Map();
    this.checkTimer = null;
    this.checkSeq = 0;
    this.updateKey = '';
    this.recordMemory = '';
    this.saveRestarted = false;
    // Heard before the view is first built too: a save after it compares with it.
    app.doc.addEventListener('engine-started', () => {
      this.startedAt = { saves: this.saves, saved: this.saved };
    });
  }

  get state() {
    return this.app.state;
  }
  get doc() {
    return this.app.doc;
  }
  get platform() {
    return this.app.root.dataset.platform || 'web';
  }
  get method() {
    return this.config?.ptt?.method ?? 'host';
  }
  dirty() {
    return this.config != null && canonical(this.config) !== this.savedText;
  }

  build(section) {
    const { doc } = this;
    const D = (cls, props = {}, kids = []) => el(doc, 'div', { class: cls, ...props }, kids);
    this.section = section;
    this.confirm = new ConfirmStrip(doc);
    this.msg = el(doc, 'span', { class: 'set-message', id: 'set-message', role: 'status' });
    this.restartBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-restart',
      text: 'Restart engine to apply',
      onclick: () => this.restart_to_apply(),
    });
    this.revertBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-revert',
      text: 'Revert',
      onclick: () => this.revert(),
    });
    this.saveBtn = el(doc, 'button', {
      class: 'btn btn-primary btn-small',
      type: 'button',
      id: 'set-save',
      text: 'Save',
      onclick: () => this.save_settings(false),
    });
    this.saveBar = D('set-savebar', { id: 'set-savebar', hidden: true }, [
      this.confirm.root,
      D('set-savebar-row', {}, [this.msg, this.restartBtn, this.revertBtn, this.saveBtn]),
    ]);

    // Until a configuration is read the form has nothing to show: the place of the
    // form says it is being read, or why it could not be, with a retry.
    this.loadText = el(doc, 'span', { class: 'set-reading-text', id: 'set-reading-text' });
    this.retryBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-reading-retry',
      text: 'Retry',
      hidden: true,
      onclick: () => this.load_settings(),
    });
    this.loadState = D('card set-reading', { id: 'set-reading', role: 'status' }, [this.loadText, this.retryBtn]);

    this.nav = el(doc, 'nav', { class: 'settings-nav', id: 'set-nav', 'aria-label': 'Settings sections' });
    this.body = D('set-body', { id: 'set-body' });
    this.cards = new Map();
    for (const s of SECTIONS) {
      if (s.android && this.platform !== 'android') continue;
      const b = el(doc, 'button', { class: 'set-nav-btn', type: 'button', text: s.title, dataset: { section: s.id } });
      // the section opened takes the focus, so that the keyboard carries on from there
      b.addEventListener('click', () => {
        const c = this.cards.get(s.id);
        c?.scrollIntoView({ block: 'start' });
        c?.focus({ preventScroll: true });
      });
      this.nav.appendChild(b);
      const card = el(
        doc,
        'div',
        {
          class: 'card set-card',
          id: `set-${s.id}`,
          tabindex: '-1',
          role: 'region',
          'aria-labelledby': `set-${s.id}-title`,
        },
        [
          el(doc, 'div', { class: 'card-head' }, [
            el(doc, 'span', { class: 'card-icon', icon: s.icon }),
            el(doc, 'h2', { text: s.title, id: `set-${s.id}-title` }),
          ]),
          s.text ? el(doc, 'p', { class: 'muted small set-desc', text: s.text }) : null,
        ],
      );
      card.fields = D('field-grid');
      card.appendChild(card.fields);
      this.cards.set(s.id, card);
      this.body.appendChild(card);
    }
    section.appendChild(D('set-layout', {}, [this.nav, D('set-main', {}, [this.loadState, this.saveBar, this.body])]));
    this.show_load('loading');

    this.devices = new DeviceLists(this);
    this.tests = new AudioTests(this);
    for (const f of FIELDS) {
      if (f.desktop && (this.state.web || this.platform === 'android')) continue;
      // A browser page is served by this Linux program's engine, so PulseAudio is on offer.
      const field =
        f.key === 'audio.backend'
          ? { ...f, options: backend_options(this.platform === 'web' ? 'linux' : this.platform) }
          : f;
      this.cards.get(f.section)?.fields.appendChild(this.bind(field));
    }
    this.methodHelp = el(doc, 'p', { class: 'muted small', id: 'set-ptt-method-help' });
    this.cards.get('ptt').insertBefore(this.methodHelp, this.cards.get('ptt').fields.nextSibling);
    this.meters = new AudioMeters(this);
    this.cards.get('audio').appendChild(this.meters.inBlock);
    this.tests.toneBlock.insertBefore(this.meters.outBlock, this.tests.toneBlock.children[1]);
    this.devices.digirigBlock.insertBefore(this.bind(DIGIRIG_LEVELS), this.devices.digirigNote);
    this.cards.get('audio').appendChild(this.devices.digirigBlock);
    this.cards.get('audio').appendChild(this.tests.toneBlock);
    this.cards.get('ptt').appendChild(this.tests.pttBlock);
    this.radio = new RadioControl(this);
    this.cards.get('rig').appendChild(this.radio.root);
    if (this.cards.get('usb')) this.cards.get('usb').appendChild(this.devices.usbBlock);
    this.build_engine(this.cards.get('engine'));
    this.files = new EngineFiles(this);
    this.cards.get('engine').appendChild(this.files.root);
    this.build_interface(this.cards.get('interface'));
    this.build_toml(this.cards.get('toml'));

    section.addEventListener('input', (e) => {
      if (!e.target.closest?.('[data-bound]')) return;
      this.on_form_change();
      if (e.target.type === 'range') this.tests.live_level(this.key_of(e.target), Number(e.target.value), false);
    });
    section.addEventListener('change', (e) => {
      if (!e.target.closest?.('[data-bound]')) return;
      // A new backend brings its keying and level with it before the form is checked.
      if (this.config && this.key_of(e.target) === 'audio.backend') {
        this.read_all();
        this.after_backend();
      }
      this.on_form_change();
      if (e.target.type === 'range') this.tests.live_level(this.key_of(e.target), Number(e.target.value), true);
    });
    // The frame owns the scrolling; the navigation follows it.
    this.app.$('views').addEventListener(
      'scroll',
      () => {
        if (this.app.state.view === 'settings') this.mark_nav();
      },
      { passive: true },
    );
    this.doc.addEventListener('engine-hello', () => {
      if (this.config && !this.dirty() && this.state.configPath() !== this.path && this.app.state.view === 'settings')
        this.load_settings();
    });
    // The frame only redraws the view shown; the status link is heard here too, after
    // the frame's own handler has taken the message into the model.
    this.app.host
      .on('status-msg', () => {
        if (this.pendingRestart) this.app.win.setTimeout(() => this.check_pending(), 0);
      })
      .catch(() => {});
  }

  // ---- bound controls ----

  bind(f) {
    const { doc } = this;
    const id = f.id ?? field_id(f.key);
    const row = el(doc, 'div', { class: 'set-field', dataset: { key: f.key } });
    const label = el(doc, 'label', { class: 'set-label', for: id, text: f.label });
    row.appendChild(label);
    const c = { field: f, row, id };
    const line = el(doc, 'div', { class: 'set-control' });
    switch (f.control) {
      case 'switch': {
        c.input = el(doc, 'input', { type: 'checkbox', id, 'data-bound': true });
        line.appendChild(el(doc, 'label', { class: 'switch' }, [c.input, el(doc, 'span')]));
        break;
      }
      case 'select':
      case 'device': {
        c.input = el(doc, 'select', { class: 'input', id, 'data-bound': true });
        line.appendChild(c.input);
        if (f.list === 'input') {
          line.appendChild(
            el(doc, 'button', {
              class: 'btn btn-small',
              type: 'button',
              id: 'set-devices-refresh',
              text: 'Refresh',
              onclick: () => this.devices.list_all(),
            }),
          );
        }
        if (f.control === 'select') this.set_options(c, f.options);
        break;
      }
      case 'buttons': {
        c.input = el(doc, 'div', { class: 'segmented', id, role: 'group', 'aria-label': f.label, 'data-bound': true });
        c.buttons = f.options.map((o) => {
          const b = el(doc, 'button', {
            type: 'button',
            text: o.label,
            'aria-pressed': 'false',
            dataset: { value: String(o.value) },
          });
          b.addEventListener('click', () => this.choose(c, o.value));
          c.input.appendChild(b);
          return b;
        });
        line.appendChild(c.input);
        break;
      }
      case 'range': {
        c.input = el(doc, 'input', {
          type: 'range',
          id,
          min: String(f.min),
          max: String(f.max),
          step: String(f.step),
          'data-bound': true,
        });
        c.valueText = el(doc, 'span', { class: 'mono set-range-value' });
        line.append(c.input, c.valueText);
        break;
      }
      case 'record': {
        c.toggle = el(doc, 'input', {
          type: 'checkbox',
          id: `${id}-on`,
          'data-bound': true,
          'aria-label': 'Record audio',
        });
        c.input = el(doc, 'input', {
          class: 'input',
          type: 'text',
          id,
          placeholder: f.placeholder,
          'data-bound': true,
        });
        // The switch follows the folder typed, as it follows the key loaded.
        c.input.addEventListener('input', () => {
          c.toggle.checked = record_on(c.input.value);
        });
        c.toggle.addEventListener('change', () => {
          if (c.toggle.checked) c.input.value = this.recordMemory || 'auto';
          else {
            this.recordMemory = c.input.value.trim();
            c.input.value = '';
          }
        });
        line.append(
          el(doc, 'label', { class: 'switch-label' }, [
            el(doc, 'span', { class: 'switch' }, [c.toggle, el(doc, 'span')]),
            'Record audio',
          ]),
          c.input,
        );
        break;
      }
      case 'secret': {
        c.input = el(doc, 'input', {
          class: 'input mono',
          type: 'password',
          id,
          placeholder: f.placeholder,
          autocomplete: 'off',
          spellcheck: 'false',
          'data-bound': true,
        });
        c.show = el(doc, 'button', {
          class: 'btn btn-small',
          type: 'button',
          id: `${id}-show`,
          text: 'Show',
          'aria-pressed': 'false',
        });
        c.show.addEventListener('click', () => {
          const shown = c.input.type === 'password';
          c.input.type = shown ? 'text' : 'password';
          set_text(c.show, shown ? 'Hide' : 'Show');
          set_attr(c.show, 'aria-pressed', shown ? 'true' : 'false');
        });
        line.append(c.input, c.show);
        break;
      }
      default: {
        const numeric = f.control === 'number';
        c.input = el(doc, 'input', {
          class: `input${numeric ? ' set-number' : ''}`,
          type: 'text',
          id,
          placeholder: f.placeholder,
          'data-bound': true,
          inputmode: numeric ? 'decimal' : null,
          spellcheck: 'false',
          'data-upper': f.upper ? true : null,
        });
        line.appendChild(c.input);
        if (f.unit) line.appendChild(el(doc, 'span', { class: 'muted small', text: f.unit }));
        if (f.beside) line.appendChild((c.beside = el(doc, 'span', { class: 'muted small mono', id: `${id}-beside` })));
        if (f.picker) this.devices.attach_picker(c, line);
        if (f.check) this.tests.attach_check(c, line);
      }
    }
    row.appendChild(line);
    if (f.picker) row.appendChild(c.pickLine);
    if (f.help) row.appendChild((c.help = el(doc, 'p', { class: 'muted small set-help', text: f.help })));
    if (c.checkLine) row.appendChild(c.checkLine);
    c.error = el(doc, 'p', { class: 'set-error', id: `${id}-error`, role: 'alert', hidden: true });
    row.appendChild(c.error);
    this.controls.set(f.key, c);
    return row;
  }

  key_of(node) {
    for (const [key, c] of this.controls) if (c.input === node) return key;
    return '';
  }

  set_options(c, options) {
    const sel = c.input;
    const key = JSON.stringify(options);
    if (sel.dataset.options === key) return;
    sel.dataset.options = key;
    const v = sel.value;
    sel.replaceChildren(...options.map((o) => el(this.doc, 'option', { value: String(o.value), text: o.label })));
    sel.value = v;
  }

  choose(c, value) {
    set_key(this.config, c.field.key, value);
    if (c.field.key === 'modem.fm_busy') this.tests.live_level('modem.fm_busy', value, true);
    this.show_value(c, value);
    if (c.field.key === 'audio.backend') this.after_backend();
    this.on_form_change();
  }

  after_backend() {
    on_backend_change(this.config, this.config.audio.backend);
    this.fill_form();
    this.devices.list_all();
  }

  show_value(c, v) {
    const f = c.field;
    switch (f.control) {
      case 'switch':
        c.input.checked = Boolean(v);
        break;
      case 'buttons':
        for (const b of c.buttons)
          set_attr(b, 'aria-pressed', b.dataset.value === String(v ?? f.start) ? 'true' : 'false');
        break;
      case 'select':
      case 'device': {
        const value = String(v ?? '');
        if (![...c.input.options].some((o) => o.value === value)) {
          const label = f.control === 'device' ? (value === '' ? 'Default device' : `${value} (not found)`) : value;
          c.input.appendChild(el(this.doc, 'option', { value, text: label }));
        }
        c.input.value = value;
        break;
      }
      case 'range':
        c.input.value = String(v ?? f.start ?? f.min);
        set_value_text(c.input, c.valueText, f.value(c.input.value));
        break;
      case 'record': {
        const r = String(v ?? '');
        c.toggle.checked = record_on(r);
        c.input.value = c.toggle.checked ? r : '';
        if (c.toggle.checked) this.recordMemory = r;
        break;
      }
      default: {
        let t;
        if (f.type === 'list') t = Array.isArray(v) ? v.join(' ') : String(v ?? '');
        else if (f.type === 'khz' || f.type === 'khzs') {
          // The operator's own text stays while it says the same frequency.
          if (
            this.doc.activeElement === c.input &&
            parse_frequency(c.input.value, f.type === 'khzs').hz === (Number(v) || 0)
          )
            return;
          t = khz_field_text(v);
        } else t = v == null ? '' : String(v);
        if (c.input.value !== t) c.input.value = t;
      }
    }
  }

  fill_form() {
    for (const c of this.controls.values()) this.show_value(c, get_key(this.config, c.field.key));
    this.visibility();
  }

  control_inputs() {
    const out = [];
    for (const c of this.controls.values()) {
      const f = c.field;
      if (f.control === 'buttons') continue; // written when pressed
      let input;
      if (f.control === 'switch') input = c.input.checked;
      else if (f.control === 'range') input = c.input.value;
      else input = c.input.value;
      out.push({ field: f, input });
    }
    return out;
  }

  read_all() {
    const errors = read_form(this.config, this.control_inputs());
    for (const c of this.controls.values())
      if (c.valueText) set_value_text(c.input, c.valueText, c.field.value(c.input.value));
    return { ...errors, ...validate_radio_control(this.config, this.method, this.radio.model) };
  }

  visibility() {
    const cfg = this.config ?? {};
    for (const c of this.controls.values()) {
      const show = c.field.show ? c.field.show(cfg) : true;
      set_hidden(c.row, !show);
      if (c.beside) set_text(c.beside, c.field.beside(get_key(cfg, c.field.key)));
    }
    const m = this.controls.get('ptt.method');
    const trusdx = cfg.audio?.backend === 'trusdx';
    for (const b of m.buttons) set_disabled(b, trusdx ? b.dataset.value !== 'trusdx' : b.dataset.value === 'trusdx');
    set_text(this.methodHelp, METHOD_HELP[this.method] ?? '');
    this.devices.render();
    this.tests.render();
    this.radio.render();
    this.meters.render(this.app.clock());
  }

  show_errors() {
    for (const [key, c] of this.controls) {
      const e = this.errors[key] ?? '';
      set_text(c.error, e);
      set_hidden(c.error, !e);
      set_class(c.row, 'is-invalid', Boolean(e));
      set_attr(c.input, 'aria-invalid', e ? 'true' : null);
    }
    this.radio.show_errors(this.errors);
  }

  // ---- the form's life ----

  on_form_change() {
    if (!this.config) return;
    this.errors = this.read_all();
    this.checkError = null;
    this.show_errors();
    this.visibility();
    const n = Object.keys(this.errors).length;
    if (n > 0) this.set_message(`${n} ${n === 1 ? 'field' : 'fields'} to fix`, true);
    else this.set_message(this.quiet_message());
    // A check of an earlier form still on its way must not overwrite what this one says.
    this.drop_check();
    if (n > 0) return;
    const seq = ++this.checkSeq;
    this.checkTimer = this.app.win.setTimeout(() => this.config_check(seq), CHECK_MS);
  }

  // A check still pending or on its way must not overwrite the TOML box with the
  // text of a form that has been saved, loaded or replaced since.
  drop_check() {
    this.win_clear();
    this.checkSeq++;
  }

  win_clear() {
    this.app.win.clearTimeout(this.checkTimer);
    this.checkTimer = null;
  }

  quiet_message() {
    if (this.dirty()) return 'Unsaved changes';
    return this.exists ? 'Saved' : 'Not saved yet: the engine runs on its defaults';
  }

  async config_check(seq) {
    try {
      const toml = await this.app.host.call('config_check', { config: this.config });
      if (seq !== this.checkSeq) return;
      if (this.doc.activeElement !== this.toml) this.toml.value = String(toml ?? '');
    } catch (e) {
      if (seq !== this.checkSeq) return;
      const text = error_text(e);
      const at = config_error_field(text, new Set(this.controls.keys()));
      if (at) {
        this.errors = { ...this.errors, [at.key]: at.text };
        this.show_errors();
      }
      this.set_message(at?.radio ? `Radio control: ${at.text}` : text, true);
    }
  }

  set_message(text, error = false) {
    this.message = { text, error };
    this.render_bar();
  }

  // 'loading', 'failed' (with the reason) or 'ready'; the form shows once a
  // configuration was read, and stays through a later failed Load.
  show_load(state, reason = '') {
    const ready = this.config != null;
    set_hidden(this.loadState, ready);
    set_hidden(this.body, !ready);
    set_hidden(this.nav, !ready);
    if (ready) return this.render_bar();
    const failed = state === 'failed';
    set_text(this.loadText, failed ? `could not read the configuration: ${reason}` : 'Reading the configuration…');
    set_class(this.loadText, 'is-error', failed);
    set_hidden(this.retryBtn, !failed);
    this.render_bar();
  }

  render_bar() {
    if (!this.config) return set_hidden(this.saveBar, true);
    const dirty = this.dirty();
    set_text(this.msg, this.message.text);
    set_class(this.msg, 'is-error', this.message.error);
    const restart = this.restart_offered();
    set_hidden(this.restartBtn, !restart);
    set_hidden(this.revertBtn, !dirty);
    set_hidden(this.saveBtn, !(dirty || !this.exists));
    const hide = !dirty && !this.message.error && !restart && this.exists;
    set_hidden(this.saveBar, hide && this.confirm.root.hidden);
    set_class(this.saveBar, 'is-highlight', dirty || this.message.error);
  }

  restart_offered() {
    return this.state.ownEngineRunning && this.startedAt.saves >= 0 && this.saves > this.startedAt.saves;
  }

  async load_settings() {
    const st = this.state;
    this.path = st.configPath();
    this.pathInput.value = this.path;
    this.show_load('loading');
    try {
      const answer = await this.app.host.call('config_get', { path: this.path });
      this.config = clone(answer?.config);
      this.exists = answer?.exists === true;
      this.drop_check();
      this.toml.value = String(answer?.toml ?? '');
      this.fill_form();
      this.read_all();
      this.saved = clone(this.config);
      this.savedText = canonical(this.config);
      this.errors = {};
      this.show_errors();
      this.visibility();
      this.set_message(this.exists ? 'Saved' : 'Not saved yet: the engine runs on its defaults');
      this.show_load('ready');
      this.devices.list_all();
    } catch (e) {
      if (this.config) this.set_message(error_text(e), true);
      else this.show_load('failed', error_text(e));
    }
  }

  revert() {
    if (!this.saved) return;
    this.config = clone(this.saved);
    this.errors = {};
    this.fill_form();
    this.show_errors();
    this.set_message(this.quiet_message());
  }

  async save_settings(confirmed) {
    if (!this.config) return false;
    this.errors = this.read_all();
    this.show_errors();
    if (Object.keys(this.errors).length > 0) {
      this.set_message('Fix the marked fields first', true);
      return false;
    }
    const path = this.pathInput.value.trim();
    if (!path) {
      this.set_message('No config file path', true);
      return false;
    }
    if (!confirmed) {
      const changes = radio_changes_on_save(
        this.saved?.rig,
        this.saved?.modem?.mode === 'fm',
        this.config.rig,
        this.config.modem?.mode === 'fm',
        this.method,
      );
      if (changes.length > 0) {
        this.confirm.ask(
          `Saving restarts the engine, which then sets the radio: ${changes.join('; ')}. It does so at every start.`,
          'Save and set the radio',
          () => this.save_settings(true),
        );
        this.render_bar();
        return false;
      }
    }
    const host = this.app.host;
    const st = this.state;
    try {
      const toml = String((await host.call('config_put', { path, config: this.config })) ?? '');
      if (!String(this.config.host?.status_token ?? '').trim()) {
        const parsed = await host.call('config_parse', { text: toml });
        const token = String(parsed?.host?.status_token ?? '');
        if (token) {
          this.config.host.status_token = token;
          this.show_value(this.controls.get('host.status_token'), token);
        }
      }
      this.drop_check();
      this.toml.value = toml;
      this.saved = clone(this.config);
      this.savedText = canonical(this.config);
      this.exists = true;
      this.saves++;
      this.path = path;
      if (!st.web) {
        st.prefs.configPath = path;
        st.savePrefs();
      }
      st.toast(`Saved ${path}`);
      const m = st.model;
      this.saveRestarted = false;
      if (st.ownEngineRunning && !m.demo) {
        if (!m.status || m.status.state === 'idle') {
          this.set_message('Saved. Restarting the engine to apply.');
          this.saveRestarted = true;
          await st.restart_engine();
        } else {
          this.pendingRestart = true;
          this.set_message('Saved. The engine restarts to apply it when the link ends.');
        }
      } else if (st.ownEngineRunning || (m.connected && !m.demo))
        this.set_message('Saved. Restart the engine to apply.');
      else this.set_message('Saved');
      const calls = this.config.station?.mycalls ?? [];
      if (calls.length > 0 && m.connected && !m.demo && !(m.status?.mycalls?.length > 0)) {
        await st.send_host_line(`MYCALL ${calls.join(' ')}`);
      }
      return true;
    } catch (e) {
      this.set_message(error_text(e), true);
      return false;
    }
  }

  // A save with the engine idle restarts it already: a second restart straight
  // after would stop the engine that has just started. A save that left the
  // restart for the link's end is restarted now, as asked, and not again later.
  async restart_to_apply() {
    if (this.dirty()) {
      if (!(await this.save_settings(false)) || this.saveRestarted) return;
    }
    if (this.dirty()) return;
    this.pendingRestart = false;
    await this.state.restart_engine();
  }

  // ---- the engine section ----

  build_engine(card) {
    const { doc } = this;
    const st = this.state;
    const D = (cls, props = {}, kids = []) => el(doc, 'div', { class: cls, ...props }, kids);
    const row = (label, forId, kids, help) =>
      D('set-field', {}, [
        el(doc, 'label', { class: 'set-label', for: forId, text: label }),
        D('set-control', {}, kids),
        help ? el(doc, 'p', { class: 'muted small set-help', text: help }) : null,
      ]);
    this.engVersion = el(doc, 'p', { class: 'small', id: 'set-eng-version' });
    this.engLocal = el(doc, 'p', { class: 'small', id: 'set-eng-local' });
    this.engMismatch = el(doc, 'p', {
      class: 'small set-warn',
      id: 'set-eng-mismatch',
      hidden: true,
      text: 'The engine runs a different version: restart it (or the computer it runs on) after an upgrade.',
    });
    this.pathInput = el(doc, 'input', {
      class: 'input mono',
      type: 'text',
      id: 'set-path',
      spellcheck: 'false',
      readonly: st.web ? true : null,
    });
    const load = el(doc, 'button', { class: 'btn btn-small', type: 'button', id: 'set-load', text: 'Load' });
    load.addEventListener('click', () => {
      if (!st.web) {
        st.prefs.configPath = this.pathInput.value.trim();
        st.savePrefs();
      }
      this.load_settings();
    });
    const fields = D('field-grid', {}, [
      D('set-field', {}, [
        el(doc, 'span', { class: 'set-label', text: 'Version' }),
        this.engVersion,
        this.engLocal,
        this.engMismatch,
      ]),
      row('Config file', 'set-path', [this.pathInput, load]),
    ]);
    if (!st.web) {
      this.binInput = el(doc, 'input', {
        class: 'input mono',
        type: 'text',
        id: 'set-engine-path',
        placeholder: 'auto: next to this app, then PATH',
        value: st.prefs.enginePath,
      });
      this.binFound = el(doc, 'span', { class: 'small set-found', id: 'set-engine-found' });
      this.binInput.addEventListener('change', () => {
        st.prefs.enginePath = this.binInput.value.trim();
        st.savePrefs();
        this.find_engine();
      });
      const port = el(doc, 'input', {
        class: 'input set-number',
        type: 'text',
        inputmode: 'numeric',
        id: 'set-status-port',
        value: String(st.prefs.statusPort),
      });
      port.addEventListener('change', () => {
        const n = Number(port.value);
        if (Number.isInteger(n) && n >= 1 && n <= 65535) {
          st.prefs.statusPort = n;
          st.savePrefs();
        } else port.value = String(st.prefs.statusPort);
      });
      this.addrInput = el(doc, 'input', {
        class: 'input mono',
        type: 'text',
        id: 'set-connect-addr',
        value: st.prefs.addr,
      });
      this.addrInput.addEventListener('change', () => {
        st.prefs.addr = this.addrInput.value.trim();
        st.savePrefs();
      });
      const auto = el(doc, 'input', { type: 'checkbox', id: 'set-autostart' });
      auto.checked = st.prefs.autoStart;
      auto.addEventListener('change', () => {
        st.prefs.autoStart = auto.checked;
        st.prefs.autoStartChosen = true;
        st.savePrefs();
      });
      this.engOutput = el(doc, 'pre', { class: 'mono small set-engine-output', id: 'set-engine-output' });
      fields.append(
        row('corvane binary', 'set-engine-path', [this.binInput, this.binFound]),
        row('Status port for a started engine', 'set-status-port', [port]),
        row(
          'Connect to',
          'set-connect-addr',
          [this.addrInput],
          "A running engine's status port as host:port, or the web address of the engine's page with its token query parameter.",
        ),
        row(
          'Start the engine when the app opens',
          'set-autostart',
          [el(doc, 'label', { class: 'switch' }, [auto, el(doc, 'span')])],
          'Otherwise connect to the address above.',
        ),
        D('set-field set-wide', {}, [
          el(doc, 'span', { class: 'set-label', text: "The engine's output" }),
          this.engOutput,
        ]),
      );
    }
    this.startBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-engine-start',
      text: 'Start engine',
      onclick: () => st.start_engine(),
    });
    this.stopBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-engine-stop',
      text: 'Stop engine',
      onclick: () => st.stop_engine(),
    });
    this.restartEngBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-engine-restart',
      text: 'Restart engine',
      onclick: () => st.restart_engine(),
    });
    const connect = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-engine-connect',
      text: 'Connect',
    });
    connect.addEventListener('click', () =>
      st.connect_engine(st.web ? '' : this.addrInput?.value.trim() || st.prefs.addr),
    );
    this.engState = el(doc, 'span', { class: 'small', id: 'set-engine-state' });
    card.fields.replaceWith(fields);
    card.fields = fields;
    card.appendChild(D('set-actions', {}, [this.startBtn, this.stopBtn, this.restartEngBtn, connect, this.engState]));
    this.engWhy = el(doc, 'p', { class: 'muted small', id: 'set-engine-why', hidden: true });
    card.appendChild(this.engWhy);
  }

  async find_engine() {
    if (!this.binFound || !this.app.host.has('engine_find')) return;
    const p = await find_program(() => this.app.host.call('engine_find', { binary: this.state.prefs.enginePath }));
    set_text(this.binFound, p ? `Found: ${p}` : 'corvane not found — set its path');
    set_class(this.binFound, 'set-bad', !p);
  }

  render_engine() {
    const st = this.state;
    const m = st.model;
    const v = st.versions();
    let line = 'not connected';
    if (m.connected)
      line = m.appVersion
        ? `Engine: Corvane ${v.engine}${m.appTarget ? ` ${m.appTarget}` : ''}`
        : 'version not reported';
    set_text(this.engVersion, line);
    set_class(this.engVersion, 'set-warn', m.connected && !m.appVersion);
    set_text(
      this.engLocal,
      `${m.connected && !m.appVersion ? `an engine older than this ${v.localName} · ` : ''}This ${v.localName}: Corvane ${v.local}${this.app.ownBuild ? ` (interface build ${this.app.ownBuild})` : ` (interface ${this.app.state.uiVersion})`}`,
    );
    set_hidden(this.engMismatch, !v.mismatch);
    const running = st.web ? st.engine.running === true : st.ownEngineRunning;
    const why = engine_buttons_why({
      web: st.web,
      running,
      connected: m.connected,
      canRestart: this.app.host.has('engine_restart'),
    });
    for (const [b, w] of [
      [this.startBtn, why.start],
      [this.stopBtn, why.stop],
      [this.restartEngBtn, why.restart],
    ]) {
      set_disabled(b, w != null);
      set_attr(b, 'title', w);
    }
    const said = st.web ? [...new Set([why.start, why.stop, why.restart].filter(Boolean))].join(' ') : '';
    set_text(this.engWhy, said);
    set_hidden(this.engWhy, !said);
    if (st.web)
      set_text(
        this.engState,
        m.connected && st.engine.pid != null ? `Serving this page (pid ${st.engine.pid})` : 'Not connected',
      );
    else set_text(this.engState, st.ownEngineRunning ? `Running (pid ${st.engine.pid})` : 'Not started by this app');
    if (this.engOutput) set_text(this.engOutput, st.engineLines.slice(-ENGINE_LINES_SHOWN).join('\n'));
  }

  // ---- the interface section ----

  build_interface(card) {
    const { doc } = this;
    const st = this.state;
    const D = (cls, props = {}, kids = []) => el(doc, 'div', { class: cls, ...props }, kids);
    const theme = el(
      doc,
      'select',
      { class: 'input', id: 'set-theme' },
      [
        ['system', 'System'],
        ['dark', 'Dark'],
        ['light', 'Light'],
      ].map(([v, t]) => el(doc, 'option', { value: v, text: t })),
    );
    theme.value = st.prefs.theme;
    theme.addEventListener('change', () => this.app.fire('set-theme', theme.value));
    this.themeSelect = theme;
    const rows = [
      D('set-field', {}, [
        el(doc, 'label', { class: 'set-label', for: 'set-theme', text: 'Theme' }),
        D('set-control', {}, [theme]),
      ]),
    ];
    if (!st.web && this.platform !== 'android') {
      const tray = el(doc, 'input', { type: 'checkbox', id: 'set-tray', disabled: st.tray ? null : true });
      tray.checked = st.prefs.closeToTray && st.tray;
      tray.addEventListener('change', async () => {
        st.prefs.closeToTray = tray.checked;
        st.savePrefs();
        try {
          await this.app.host.call('set_close_to_tray', { on: tray.checked });
        } catch (e) {
          st.toast(error_text(e), true);
        }
      });
      rows.push(
        D('set-field', {}, [
          el(doc, 'label', { class: 'set-label', for: 'set-tray', text: 'Close to tray' }),
          D('set-control', {}, [el(doc, 'label', { class: 'switch' }, [tray, el(doc, 'span')])]),
          el(doc, 'p', {
            class: 'muted small set-help',
            id: 'set-tray-help',
            text: st.tray
              ? 'Closing the window keeps Corvane running in the tray.'
              : 'No system tray is available on this desktop.',
          }),
        ]),
      );
    }
    if (this.platform === 'android') {
      const alerts = el(doc, 'input', { type: 'checkbox', id: 'set-alerts' });
      alerts.checked = st.prefs.alerts;
      alerts.addEventListener('change', async () => {
        st.prefs.alerts = alerts.checked;
        st.savePrefs();
        try {
          await this.app.host.call('set_alerts', { on: alerts.checked });
        } catch (e) {
          st.toast(error_text(e), true);
        }
      });
      rows.push(
        D('set-field', {}, [
          el(doc, 'label', { class: 'set-label', for: 'set-alerts', text: 'Notify calls and broadcasts' }),
          D('set-control', {}, [el(doc, 'label', { class: 'switch' }, [alerts, el(doc, 'span')])]),
          el(doc, 'p', {
            class: 'muted small set-help',
            text: 'A quiet notification for each incoming call and each KISS broadcast heard while the engine runs.',
          }),
        ]),
      );
    }
    const grid = D('field-grid', {}, rows);
    card.fields.replaceWith(grid);
    card.fields = grid;
  }

  // ---- the TOML section ----

  build_toml(card) {
    const { doc } = this;
    const st = this.state;
    this.toml = el(doc, 'textarea', {
      class: 'input mono set-toml',
      id: 'set-toml-text',
      spellcheck: 'false',
      rows: '16',
      'aria-label': 'TOML',
    });
    const apply = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-toml-apply',
      text: 'Apply TOML to the form',
      onclick: () => this.apply_toml(),
    });
    const exp = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-export',
      text: 'Export…',
      onclick: () => this.export_config(),
    });
    const imp = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-import',
      text: 'Import…',
      onclick: () => this.import_config(),
    });
    this.tomlResult = el(doc, 'span', { class: 'result', id: 'set-toml-result' });
    this.saveNow = el(doc, 'button', {
      class: 'btn btn-primary btn-small',
      type: 'button',
      id: 'set-save-now',
      text: 'Save now',
      hidden: true,
      onclick: () => this.save_settings(false),
    });
    const how = st.web
      ? 'Export downloads the form\'s configuration as "corvane.toml"'
      : this.platform === 'android'
        ? "Export saves the form's configuration through the system's picker"
        : "Export writes the form's configuration to a file you choose";
    const help = `${how}, as Save would write it. Import reads one into the form, checked first, for you to review and Save. It is the same file the headless engine reads with --config; this interface's own preferences are not in it, and device names may need picking again on another computer.`;
    card.fields.replaceWith(this.toml);
    card.append(
      el(doc, 'div', { class: 'set-actions' }, [apply, exp, imp, this.tomlResult, this.saveNow]),
      el(doc, 'p', { class: 'muted small set-help', id: 'set-toml-help', text: help }),
    );
  }

  async apply_toml() {
    try {
      const cfg = await this.app.host.call('config_parse', { text: this.toml.value });
      this.config = clone(cfg);
      this.fill_form();
      this.on_form_change();
    } catch (e) {
      this.set_message(error_text(e), true);
    }
  }

  async export_config() {
    this.errors = this.read_all();
    this.show_errors();
    if (Object.keys(this.errors).length > 0) {
      set_result(this.tomlResult, 'Fix the marked fields first.', 'error');
      return;
    }
    try {
      const answer = await this.app.host.call('config_export', { config: this.config });
      if (answer) set_result(this.tomlResult, `Exported to ${answer}`, 'ok');
    } catch (e) {
      set_result(this.tomlResult, `Not exported: ${error_text(e)}`, 'error');
    }
  }

  async import_config() {
    try {
      const answer = await this.app.host.call('config_import', {});
      if (answer == null) return;
      this.config = clone(answer.config);
      this.toml.value = String(answer.toml ?? '');
      this.fill_form();
      this.on_form_change();
      // Only an engine of this window is restarted by a save; a served page's is not.
      const restarts = this.state.ownEngineRunning && !this.state.model.demo;
      set_result(
        this.tomlResult,
        `Imported ${answer.path}: review it, then Save${restarts ? ' (the engine restarts to apply it)' : ''}.`,
        'ok',
      );
      set_hidden(this.saveNow, false);
      this.devices.list_all();
    } catch (e) {
      set_result(this.tomlResult, `Not imported (the form is unchanged): ${error_text(e)}`, 'error');
    }
  }

  // ---- navigation ----

  mark_nav() {
    const top = this.app.$('views').getBoundingClientRect().top;
    const ids = [...this.cards.keys()];
    let current = ids[0];
    const scroller = this.app.$('views');
    if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) current = ids[ids.length - 1];
    else for (const id of ids) if (this.cards.get(id).getBoundingClientRect().top - top < NAV_TOP_PX) current = id;
    for (const b of this.nav.children) set_class(b, 'is-current', b.dataset.section === current);
  }

  // ---- the frame's turns ----

  enter() {
    this.load_settings();
    this.devices.start_usb();
    this.meters.enter();
    this.files.read();
    this.find_engine();
    this.render_engine();
  }

  leave() {
    this.tests.leave();
    this.devices.stop_usb();
    this.meters.leave();
  }

  // A restart saved during a link waits for the state to return to idle, in
  // whichever view the operator is by then.
  check_pending() {
    const st = this.state;
    const s = st.model.status;
    if (!this.pendingRestart || !st.ownEngineRunning || (s && s.state !== 'idle')) return;
    this.pendingRestart = false;
    st.toast('Link ended: restarting the engine to apply the saved settings');
    st.restart_engine();
  }

  // Called by the frame on every redraw: only the link and the engine can have
  // changed what this view shows, so it compares those before drawing.
  update(now) {
    const st = this.state;
    const m = st.model;
    const s = m.status;
    if (this.config) this.meters.render(now);
    this.check_pending();
    const key = JSON.stringify([
      m.connected,
      m.demo,
      m.appVersion,
      st.engine.running,
      st.engine.pid,
      st.engineLines.length,
      s?.state ?? null,
      s?.ptt_method ?? null,
      s?.busy ?? null,
      s?.rig ?? null,
      m.features,
      st.prefs.theme,
    ]);
    if (key === this.updateKey) return;
    this.updateKey = key;
    if (this.themeSelect && this.themeSelect.value !== st.prefs.theme) this.themeSelect.value = st.prefs.theme;
    this.render_engine();
    this.render_bar();
    this.files.shown();
    if (this.config) {
      this.tests.render();
      this.radio.render();
    }
    this.mark_nav();
  }

  draw() {}
}

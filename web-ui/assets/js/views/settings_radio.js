// The "Radio control (CAT)" section: six numbered steps, shown by the PTT method
// and the control level: the radio and its check, keying, what Corvane may
// control, mode and frequency per protocol, split, and the built-in rigctld server.
// Checks and settings go through the running engine when it holds the radio.

import { el, set_attr, set_class, set_disabled, set_hidden, set_result, set_text } from '../dom.js';
import { error_text } from '../host.js';
import { check_frequency, format_frequency } from '../formats.js';
import { ConfirmStrip } from './cards.js';
import {
  CONTROL_LEVELS,
  DEMO_NO_KEYING,
  control_config_for,
  control_level_of,
  explain_cat_failure,
  parse_cat_answer,
  speed_menu,
  split_result,
  split_serve_bind,
} from '../settings_rules.js';
import {
  current_reading,
  mode_choices,
  model_order,
  model_search,
  rig_info_line,
  split_echoes,
  split_test_help,
} from '../settings_radio_rules.js';

const PTT_TEST_HELP =
  'Keys the radio as the engine will (held to Max PTT) and shows how long the key and release took. Only while idle. Lead, tail and Max PTT are under PTT.';

const SPEEDS = [1200, 4800, 9600, 19200, 38400, 57600, 115200];
const LINE_CHOICES = [
  { value: 'low', label: 'Low (default)' },
  { value: 'high', label: 'High' },
  { value: 'leave', label: 'As the system leaves it' },
];
const PTT_BY = {
  vox: 'VOX',
  host: 'the client',
  serial: "a serial port's RTS / DTR",
  cm108: "a CM108 sound card's GPIO",
  trusdx: "the (tr)uSDX's own CAT",
};

export class RadioControl {
  constructor(view) {
    this.view = view;
    this.rigs = null; // {available, version, models}
    this.rigsLoading = false;
    this.model = null;
    this.modelFor = 0;
    this.reading = null;
    const { doc } = view;
    const D = (cls, props = {}, kids = []) => el(doc, 'div', { class: cls, ...props }, kids);
    const P = (cls, id, text = '') => el(doc, 'p', { class: cls, id, text });
    const B = (id, text, fn) => el(doc, 'button', { class: 'btn btn-small', type: 'button', id, text, onclick: fn });
    const bind = (f) => view.bind({ section: 'rig', ...f });
    this.confirm = new ConfirmStrip(doc);

    // banners
    this.banner = D('banner banner-info', { id: 'set-rig-banner', hidden: true });
    this.bannerText = el(doc, 'span', { class: 'banner-text' });
    this.bannerBtn = B('set-rig-use', '', () => this.banner_action());
    this.banner.append(this.bannerText, this.bannerBtn);

    // step 1
    this.mfg = el(doc, 'select', { class: 'input', id: 'set-rig-mfg', 'aria-label': 'Manufacturer' });
    this.modelSel = el(doc, 'select', { class: 'input', id: 'set-rig-model', 'aria-label': 'Model' });
    this.search = el(doc, 'input', {
      class: 'input',
      type: 'search',
      id: 'set-rig-search',
      placeholder: 'Search: FT-897, IC-9700, TS-590…',
    });
    this.mfg.addEventListener('change', () => {
      const first = this.models_of(this.mfg.value)[0];
      this.set_model(first ? first.id : 0);
    });
    this.modelSel.addEventListener('change', () => this.set_model(Number(this.modelSel.value) || 0));
    this.search.addEventListener('input', () => {
      const m = model_search(this.rigs?.models ?? [], this.search.value);
      if (m) this.set_model(m.id);
    });
    this.info = P('small', 'set-rig-info');
    this.modelError = P('set-error', 'set-f-rig-model-error');
    this.modelError.hidden = true;
    this.port = bind({
      key: 'rig.port',
      type: 'str',
      control: 'text',
      picker: 'serial',
      label: 'CAT port',
      placeholder: '/dev/ttyUSB0, COM3 or usb:0403:6001',
    });
    this.baud = bind({
      key: 'rig.baud',
      type: 'int',
      control: 'select',
      label: 'Speed',
      options: [],
      help: `Must equal ${speed_menu('')}.`,
    });
    this.civ = bind({
      key: 'rig.civaddr',
      type: 'str',
      control: 'text',
      label: 'CI-V address',
      help: "Icom: the radio's CI-V Address menu, hex (0xA2) or decimal. Empty: the model's default.",
    });
    this.checkBtn = B('set-rig-check', 'Check connection', () => this.check());
    this.checkVia = el(doc, 'span', {
      class: 'muted small',
      id: 'set-rig-check-via',
      text: 'through the running engine (it holds the port)',
    });
    this.checkOut = D('set-rig-check-out', { id: 'set-rig-check-result' });
    this.step1 = this.step('The radio', 'Its model, the port its CAT cable is on, and the speed set in the radio.', [
      D('set-field', {}, [
        el(doc, 'label', { class: 'set-label', for: 'set-rig-mfg', text: 'Model' }),
        D('set-control', {}, [this.mfg, this.modelSel, this.search]),
        this.info,
        this.modelError,
      ]),
      this.port,
      this.baud,
      this.civ,
      D('set-actions', {}, [this.checkBtn, this.checkVia]),
      P(
        'muted small',
        '',
        'Reads the frequency and mode and times the round trip. It never keys or changes the radio.',
      ),
      this.checkOut,
    ]);

    // step 2
    this.pttBy = bind({
      key: 'ptt.hamlib_ptt',
      type: 'str',
      control: 'buttons',
      label: 'PTT by',
      options: [
        { value: 'cat', label: 'CAT command' },
        { value: 'rts', label: 'RTS line' },
        { value: 'dtr', label: 'DTR line' },
      ],
    });
    this.pttByHelp = P('muted small', 'set-rig-ptt-help');
    this.source = bind({
      key: 'ptt.hamlib_source',
      type: 'str',
      control: 'select',
      label: 'Transmit audio from',
      options: [
        { value: 'data', label: 'The data (rear) input' },
        { value: 'mic', label: 'The microphone input' },
      ],
      help: "This radio's PTT command chooses the audio input.",
    });
    this.dtr = el(
      doc,
      'select',
      { class: 'input', id: 'set-rig-dtr', 'aria-label': 'DTR' },
      LINE_CHOICES.map((o) => el(doc, 'option', { value: o.value, text: o.label })),
    );
    this.rts = el(
      doc,
      'select',
      { class: 'input', id: 'set-rig-rts', 'aria-label': 'RTS' },
      LINE_CHOICES.map((o) => el(doc, 'option', { value: o.value, text: o.label })),
    );
    for (const [sel, key] of [
      [this.dtr, 'rig.dtr'],
      [this.rts, 'rig.rts'],
    ]) {
      sel.addEventListener('change', () => {
        view.config.rig[key.slice(4)] = sel.value;
        view.show_value(view.controls.get(key), sel.value);
        view.on_form_change();
      });
    }
    this.linesHelp = P('muted small', 'set-rig-lines-help');
    this.lines = D('set-field', {}, [
      el(doc, 'span', { class: 'set-label', text: 'Serial lines (DTR and RTS)' }),
      D('set-control', {}, [
        el(doc, 'label', { class: 'small', for: 'set-rig-dtr', text: 'DTR' }),
        this.dtr,
        el(doc, 'label', { class: 'small', for: 'set-rig-rts', text: 'RTS' }),
        this.rts,
      ]),
      this.linesHelp,
    ]);
    this.pttConfirm = new ConfirmStrip(doc);
    this.testOut = el(doc, 'p', { class: 'result', id: 'set-rig-test-result' });
    const tests = view.tests;
    this.step2 = this.step(
      'Keying the transmitter',
      "Corvane keys the radio by its CAT PTT command, or by the RTS or DTR line of the same port where the radio's interface wires PTT to one. For a separate serial port or a CM108 sound card's GPIO, choose that method under PTT.",
      [
        this.pttBy,
        this.pttByHelp,
        this.source,
        this.lines,
        D('set-actions', {}, [
          (this.pttTestBtn = B('set-rig-ptt-test', 'Test PTT (1 s)', () =>
            this.pttConfirm.ask('This transmits: the radio is keyed for 1 s (no audio).', 'Transmit', () =>
              tests.run_ptt(this.testOut),
            ),
          )),
          (this.toneTestBtn = B('set-rig-tone-test', 'Test PTT with tone (3 s)', () =>
            tests.tone_click(3, true, this.testOut, this.pttConfirm),
          )),
        ]),
        this.pttConfirm.root,
        this.testOut,
        (this.pttTestHelp = P('muted small', 'set-rig-ptt-test-help', PTT_TEST_HELP)),
      ],
    );

    // step 3
    this.levelRadios = CONTROL_LEVELS.map((l) => {
      const input = el(doc, 'input', {
        type: 'radio',
        name: 'set-rig-level',
        value: l.level,
        id: `set-rig-level-${l.level}`,
      });
      input.addEventListener('change', () => this.choose_level(l.level));
      const row = el(doc, 'label', { class: 'set-choice', for: input.id }, [
        input,
        el(doc, 'span', {}, [
          el(doc, 'strong', { text: l.title }),
          el(doc, 'span', { class: 'muted small', text: ` ${l.help}` }),
        ]),
      ]);
      return { ...l, input, row };
    });
    this.poll = bind({
      key: 'rig.poll',
      type: 'float',
      control: 'number',
      min: 0,
      max: 60,
      step: 0.5,
      unit: 's',
      label: 'Read every',
      help: 'Also while transmitting; never right next to a key or release, and on a slow radio only in the gaps of a link.',
      show: (c) => control_level_of(c.rig, c.ptt?.method) !== 'ptt',
    });
    this.offset = bind({
      key: 'rig.freq_offset_hz',
      type: 'float',
      control: 'number',
      unit: 'Hz',
      label: 'Frequency offset',
      help: "Added to every frequency set on the radio (Corvane's and other programs' through the rigctld server) and taken off every frequency read from it, so the frequencies shown and entered are the true ones. A radio that is 60 Hz high takes -60. 0: none.",
    });
    this.step3 = this.step(
      'What Corvane may control',
      'One choice. Nothing is changed on the radio until you save or press a Set button.',
      [
        D(
          'set-choices',
          { role: 'radiogroup' },
          this.levelRadios.map((l) => l.row),
        ),
        this.poll,
        this.offset,
      ],
    );

    // step 4
    this.blocks = ['hf', 'fm'].map((p) => this.mode_block(p));
    this.noFreq = P('muted small', 'set-rig-no-freq', 'No frequency entered: only the mode is set.');
    this.step4 = this.step(
      'Mode and frequency',
      'Each protocol has its own: the one in use is applied at every start, and switching between HF and FM (Modem › Protocol, then Save) applies the other.',
      [
        D(
          'set-mode-blocks',
          {},
          this.blocks.map((b) => b.root),
        ),
        this.noFreq,
      ],
    );

    // step 5
    const freqF = (key, label, type = 'khz', extra = {}) => bind({ key, type, control: 'text', label, ...extra });
    this.split = bind({
      key: 'rig.split',
      type: 'str',
      control: 'select',
      label: 'Split',
      options: [
        { value: 'off', label: 'Off' },
        { value: 'rig', label: "The radio's own split (set up at start)" },
        { value: 'vfo', label: 'Retune one VFO around each transmission' },
      ],
    });
    this.splitHelp = P('muted small', 'set-rig-split-help');
    const on = (c) => (c.rig?.split ?? 'off') !== 'off';
    this.splitVfo = bind({
      key: 'rig.split_vfo',
      type: 'str',
      control: 'select',
      label: 'VFO',
      options: [
        { value: 'auto', label: 'Auto' },
        { value: 'A', label: 'A' },
        { value: 'B', label: 'B' },
      ],
      show: on,
    });
    this.rx = freqF('rig.rx_freq_hz', 'Receive frequency', 'khz', { show: on });
    this.tx = freqF('rig.tx_freq_hz', 'Transmit frequency', 'khz', { show: on });
    this.txOff = freqF('rig.tx_offset_hz', 'Or transmit offset', 'khzs', { show: on, placeholder: 'e.g. -600' });
    this.splitResult = P('small mono', 'set-rig-split-result');
    this.splitOut = el(doc, 'p', { class: 'result', id: 'set-rig-split-test-result' });
    this.splitTestHelp = P('muted small', 'set-rig-split-test-help');
    this.step5 = this.step('Split', 'Receive and transmit on different frequencies.', [
      this.split,
      this.splitHelp,
      this.splitVfo,
      this.rx,
      this.tx,
      this.txOff,
      this.splitResult,
      D('set-actions', {}, [B('set-rig-split-test', 'Test split', () => this.test_split())]),
      this.splitOut,
      this.splitTestHelp,
    ]);

    // step 6
    this.serve = bind({
      key: 'rig.serve',
      type: 'bool',
      control: 'switch',
      label: 'rigctld server',
      help: 'Off: no other program can reach the radio while Corvane holds its port.',
    });
    this.serveAddr = el(doc, 'select', { class: 'input', id: 'set-rig-serve-addr', 'aria-label': 'Listen on' });
    this.servePort = el(doc, 'input', {
      class: 'input set-number',
      type: 'text',
      inputmode: 'numeric',
      id: 'set-rig-serve-port',
      'aria-label': 'Port',
    });
    for (const n of [this.serveAddr, this.servePort]) n.addEventListener('input', () => this.write_serve());
    this.serveError = P('set-error', 'set-rig-serve-port-error');
    this.serveError.hidden = true;
    this.serveRow = D('set-field', {}, [
      el(doc, 'label', { class: 'set-label', for: 'set-rig-serve-addr', text: 'Listen on' }),
      D('set-control', {}, [
        this.serveAddr,
        el(doc, 'label', { class: 'small', for: 'set-rig-serve-port', text: 'Port' }),
        this.servePort,
      ]),
      P('muted small', '', "rigctld's is 4532."),
      this.serveError,
    ]);
    this.share = el(doc, 'input', { type: 'checkbox', id: 'set-rig-share' });
    this.share.addEventListener('change', () => {
      const rig = view.config.rig;
      const level = control_level_of(rig, view.method);
      rig.control = control_config_for(level, view.method, rig, this.share.checked).control;
      view.on_form_change();
    });
    this.shareRow = D('set-field', {}, [
      el(doc, 'label', { class: 'set-label', for: 'set-rig-share', text: 'They may change the frequency and mode' }),
      D('set-control', {}, [el(doc, 'label', { class: 'switch' }, [this.share, el(doc, 'span')])]),
      P('muted small', '', 'Off: the radio is read only for the other programs too (rig.control "read").'),
    ]);
    this.serverChip = el(doc, 'span', { class: 'chip', id: 'set-rig-server' });
    this.serveOut = el(doc, 'p', { class: 'result', id: 'set-rig-serve-test-result' });
    this.serveTest = B('set-rig-serve-test', 'Test', () => this.test_serve());
    this.step6 = this.step(
      'Share the radio with other programs',
      'While Corvane owns the radio, other programs such as Pat, WSJT-X or a logger reach it as Hamlib "NET rigctl" (model 2) at this address. Their PTT goes through Corvane\'s own (held to Max PTT, released when they disconnect); their changes are refused while Corvane transmits or is in a link. There is no password, as with rigctld.',
      [
        this.serve,
        this.serveRow,
        this.shareRow,
        D('set-actions', {}, [el(doc, 'span', { class: 'small', text: 'Server' }), this.serverChip, this.serveTest]),
        this.serveOut,
      ],
    );

    this.steps = [this.step1, this.step2, this.step3, this.step4, this.step5, this.step6];
    this.root = D('set-rig', { id: 'set-rig-steps' }, [this.banner, this.confirm.root, ...this.steps]);
  }

  step(title, text, kids) {
    const { doc } = this.view;
    const num = el(doc, 'span', { class: 'set-step-num' });
    const node = el(doc, 'div', { class: 'set-step' }, [
      el(doc, 'h3', { class: 'set-subhead' }, [num, title]),
      el(doc, 'p', { class: 'muted small', text }),
      ...kids,
    ]);
    node.num = num;
    return node;
  }

  mode_block(p) {
    const { doc } = this.view;
    const v = this.view;
    const fm = p === 'fm';
    const P = fm ? 'FM' : 'HF';
    const tag = el(doc, 'span', { class: 'chip chip-accent', text: 'in use' });
    const freq = v.bind({
      section: 'rig',
      key: `rig.${p}_freq_hz`,
      type: 'khz',
      control: 'text',
      label: 'Frequency',
      placeholder: fm ? 'kHz, e.g. 145850' : 'kHz, e.g. 14105',
    });
    const useFreq = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: `set-rig-${p}-use-freq`,
      text: 'Use current',
    });
    useFreq.addEventListener('click', () => {
      if (!this.current()?.freqHz) return;
      v.config.rig[`${p}_freq_hz`] = this.current().freqHz;
      v.fill_form();
      v.on_form_change();
    });
    freq.querySelector('.set-control').appendChild(useFreq);
    const echo = el(doc, 'p', { class: 'small', id: `set-rig-${p}-freq-echo` });
    freq.appendChild(echo);
    const mode = v.bind({
      section: 'rig',
      key: `rig.${p}_mode`,
      type: 'str',
      control: 'select',
      label: 'Mode',
      options: [],
    });
    const useMode = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: `set-rig-${p}-use-mode`,
      text: 'Use current',
    });
    useMode.addEventListener('click', () => {
      v.config.rig[`${p}_mode`] = this.current()?.mode;
      v.fill_form();
      v.on_form_change();
    });
    mode.querySelector('.set-control').appendChild(useMode);
    const note = el(doc, 'p', { class: 'muted small', id: `set-rig-${p}-mode-note` });
    mode.appendChild(note);
    const width = v.bind({
      section: 'rig',
      key: `rig.${p}_width`,
      type: 'int',
      control: 'number',
      min: 0,
      max: 50000,
      step: 50,
      unit: 'Hz',
      label: 'Passband',
      help: "0: the radio's normal filter for the mode.",
    });
    const setNow = el(doc, 'button', { class: 'btn btn-small', type: 'button', id: `set-rig-${p}-set` });
    const out = el(doc, 'p', { class: 'result', id: `set-rig-${p}-set-result` });
    setNow.addEventListener('click', () => this.set_now(p, out));
    const root = el(doc, 'div', { class: 'set-mode-block', id: `set-rig-${p}` }, [
      el(doc, 'h4', {}, [P, ' ', tag]),
      freq,
      mode,
      width,
      setNow,
      out,
    ]);
    return { p, fm, root, tag, freq, echo, mode, useFreq, useMode, note, setNow };
  }

  // ---- data ----

  async load_rigs() {
    if (this.rigs || this.rigsLoading) return;
    this.rigsLoading = true;
    try {
      // A server that offers no radio list (a browser against the demo) has no Hamlib here.
      if (!this.view.app.host.has('list_rigs')) throw new Error('no radio list');
      const r = await this.view.app.host.call('list_rigs', {});
      this.rigs = {
        available: r?.available === true,
        version: String(r?.version ?? ''),
        models: Array.isArray(r?.models) ? r.models : [],
      };
    } catch {
      this.rigs = { available: false, version: '', models: [] };
    }
    this.rigsLoading = false;
    this.render();
  }

  async load_model(id) {
    if (this.modelFor === id) return;
    this.modelFor = id;
    this.model = null;
    if (!id || !this.view.app.host.has('rig_info')) return;
    try {
      const m = await this.view.app.host.call('rig_info', { model: id });
      if (this.modelFor !== id) return;
      this.model = m;
      const cfg = this.view.config;
      if (m && m.cat_ptt === false && this.view.method === 'hamlib' && (cfg.ptt.hamlib_ptt ?? 'cat') === 'cat') {
        cfg.ptt.hamlib_ptt = 'rts';
        this.view.fill_form();
      }
      this.view.on_form_change();
    } catch {
      this.model = null;
    }
    this.render();
  }

  models_of(mfg) {
    return model_order((this.rigs?.models ?? []).filter((m) => m.mfg === mfg));
  }

  set_model(id) {
    this.view.config.rig.model = id;
    this.view.on_form_change();
  }

  engine_holds() {
    return this.view.tests.engine_holds('hamlib', ['rig.model', 'rig.port']);
  }

  current() {
    return current_reading(this.view.state.model.status, this.engine_holds(), this.reading);
  }

  choose_level(level) {
    const rig = this.view.config.rig;
    Object.assign(rig, control_config_for(level, this.view.method, rig, rig.control !== 'read'));
    this.view.fill_form();
    this.view.on_form_change();
  }

  write_serve() {
    const addr = this.serveAddr.value || '0.0.0.0';
    this.view.config.rig.serve_bind = `${addr}:${this.servePort.value.trim()}`;
    this.view.on_form_change();
  }

  banner_action() {
    const cfg = this.view.config;
    cfg.ptt.method = 'hamlib';
    if (this.bannerBtn.dataset.direct === 'true') cfg.rig.control = 'full';
    this.view.fill_form();
    this.view.on_form_change();
  }

  // ---- actions ----

  async check() {
    const v = this.view;
    const out = this.checkOut;
    set_disabled(this.checkBtn, true);
    out.replaceChildren(el(v.doc, 'p', { class: 'result', text: 'Asking the radio…' }));
    let ok = false;
    let text = '';
    try {
      if (this.engine_holds()) {
        const r = await v.state.engine_request({ cmd: 'rig_check' }, 35);
        ok = r?.ok === true;
        text = ok ? `${r.text} (through the running engine)` : String(r?.text ?? '');
      } else {
        text = String(await v.app.host.call('test_rig', { config: v.config }));
        ok = true;
      }
    } catch (e) {
      text = error_text(e);
    }
    set_disabled(this.checkBtn, false);
    this.show_check(ok, text);
  }

  show_check(ok, text) {
    const { doc } = this.view;
    const out = this.checkOut;
    if (ok) {
      const r = parse_cat_answer(text);
      if (!r) {
        out.replaceChildren(el(doc, 'p', { class: 'result is-ok', text }));
        return;
      }
      this.reading = { freqHz: r.freqHz, mode: r.mode };
      const via = text.includes('(through the running engine)') ? ' (through the running engine)' : '';
      const line = `The radio answers: frequency and mode read in ${r.readMs == null ? '?' : r.readMs} ms${r.rtMs >= 1 ? `, CAT round trip ${r.rtMs} ms` : ''}${via}.`;
      out.replaceChildren(
        el(doc, 'div', { class: 'set-actions' }, [
          el(doc, 'strong', { class: 'mono', text: format_frequency(r.freqHz) }),
          el(doc, 'span', { class: 'chip chip-mode', text: r.mode }),
          r.vfo ? el(doc, 'span', { class: 'chip', text: `VFO ${r.vfo}` }) : null,
        ]),
        el(doc, 'p', { class: 'result is-ok', text: line }),
      );
      this.render();
      return;
    }
    const rig = this.view.config.rig;
    const why = explain_cat_failure(text, {
      mfg: this.model?.mfg,
      baud: rig.baud,
      modelBaud: this.model?.baud,
      civ: this.model?.civaddr != null,
      port: rig.port,
      android: this.view.platform === 'android',
    });
    out.replaceChildren(
      el(doc, 'p', { class: 'result is-error', text: why.title }),
      ...why.tips.map((t) => el(doc, 'p', { class: 'small', text: `• ${t}` })),
      el(doc, 'p', { class: 'muted small mono', text }),
    );
  }

  set_now(p, out) {
    const v = this.view;
    const rig = v.config.rig;
    const level = control_level_of(rig, v.method);
    const freq = level === 'freq' ? Number(rig[`${p}_freq_hz`]) || 0 : 0;
    const mode = String(rig[`${p}_mode`] ?? (p === 'fm' ? 'PKTFM' : 'PKTUSB'));
    const width = Number(rig[`${p}_width`]) || 0;
    const cur = this.current();
    const parts = [];
    if (freq)
      parts.push(
        `the frequency to ${format_frequency(freq)}${cur?.freqHz ? ` (now ${format_frequency(cur.freqHz)})` : ''}`,
      );
    parts.push(`the mode to ${mode}${width ? ` ${width} Hz` : ''}${cur?.mode ? ` (now ${cur.mode})` : ''}`);
    this.confirm.ask(`This changes the radio now: ${parts.join(' and ')}.`, 'Set', async () => {
      set_result(out, 'Setting…');
      try {
        if (this.engine_holds()) {
          const req = { cmd: 'rig_set', mode, width_hz: width };
          if (freq) req.freq_hz = freq;
          const r = await v.state.engine_request(req, 20);
          let t = String(r?.text ?? '');
          if (!r?.ok && (t.includes('off (rig.set_') || t.includes('read-only')))
            t += '. The running engine has the saved settings: Save first.';
          set_result(out, t, r?.ok ? 'ok' : 'error');
        } else {
          const fm = p === 'fm';
          const answers = [String(await v.app.host.call('rig_apply', { config: v.config, what: 'mode', fm }))];
          if (freq) answers.push(String(await v.app.host.call('rig_apply', { config: v.config, what: 'freq', fm })));
          set_result(out, answers.join('; '), 'ok');
        }
      } catch (e) {
        set_result(out, error_text(e), 'error');
      }
    });
  }

  test_split() {
    const v = this.view;
    const rig = v.config.rig;
    const vfo = rig.split === 'vfo';
    this.confirm.ask(
      `This changes the radio's VFOs now (no keying): ${split_result(rig).text}${vfo ? ', then back to receive' : ''}.`,
      'Test split',
      async () => {
        set_result(this.splitOut, 'Working…');
        try {
          let ok = true;
          let text;
          if (this.engine_holds()) {
            const r = await v.state.engine_request({ cmd: 'rig_split_test' }, 30);
            ok = r?.ok === true;
            text = String(r?.text ?? '');
          } else text = String(await v.app.host.call('rig_apply', { config: v.config, what: 'split' }));
          set_result(this.splitOut, text, ok && !text.includes('too slow') ? 'ok' : 'error');
        } catch (e) {
          set_result(this.splitOut, error_text(e), 'error');
        }
      },
    );
  }

  async test_serve() {
    set_result(this.serveOut, 'Asking…');
    const r = await this.view.state
      .engine_request({ cmd: 'rig_serve_test' }, 15)
      .catch((e) => ({ ok: false, text: error_text(e) }));
    set_result(this.serveOut, String(r?.text ?? ''), r?.ok ? 'ok' : 'error');
  }

  // ---- drawing ----

  show_errors(errors) {
    const e = errors['rig.model'] ?? '';
    set_text(this.modelError, e);
    set_hidden(this.modelError, !e);
    const s = errors['rig.serve_port'] ?? errors['rig.serve_bind'] ?? '';
    set_text(this.serveError, s);
    set_hidden(this.serveError, !s);
  }

  render() {
    const v = this.view;
    const cfg = v.config;
    if (!cfg) return;
    const rig = cfg.rig ?? (cfg.rig = {});
    const method = v.method;
    const hamlib = method === 'hamlib';
    const level = control_level_of(rig, method);
    if (hamlib) this.load_rigs();
    this.load_model(Number(rig.model) || 0);

    // banners
    if (!hamlib && method !== 'rigctld') {
      set_text(
        this.bannerText,
        method === 'trusdx'
          ? 'Off. The (tr)uSDX is controlled over its own port (Audio).'
          : `Off. Corvane does not use the radio's CAT port: PTT is by ${PTT_BY[method] ?? method}. Use it to key the radio by CAT (or RTS / DTR on the CAT port) and, if you like, show and set the frequency and mode.`,
      );
      set_text(this.bannerBtn, "Use the radio's CAT port");
      if (this.bannerBtn.dataset.direct !== 'false') this.bannerBtn.dataset.direct = 'false';
      set_disabled(this.bannerBtn, method === 'trusdx');
    } else if (method === 'rigctld') {
      set_text(
        this.bannerText,
        `Through rigctld. Another program's rigctld owns the radio (PTT: rigctld at ${cfg.ptt?.rigctld || '127.0.0.1:4532'}). Corvane keys it there and can show its frequency and mode.`,
      );
      set_text(this.bannerBtn, 'Talk to the radio directly instead');
      if (this.bannerBtn.dataset.direct !== 'true') this.bannerBtn.dataset.direct = 'true';
      set_disabled(this.bannerBtn, false);
    }
    set_hidden(this.banner, hamlib);

    const shown = [
      hamlib,
      hamlib,
      hamlib || method === 'rigctld',
      hamlib && (level === 'mode' || level === 'freq'),
      hamlib && level === 'freq',
      hamlib,
    ];
    let n = 0;
    this.steps.forEach((s, i) => {
      set_hidden(s, !shown[i]);
      if (shown[i]) set_text(s.num, `${++n} `);
    });

    // step 1
    const models = this.rigs?.models ?? [];
    const id = Number(rig.model) || 0;
    const chosen = models.find((m) => m.id === id);
    const mfgs = [...new Set(models.map((m) => m.mfg))];
    v.set_options({ input: this.mfg }, [
      { value: '', label: 'Manufacturer…' },
      ...mfgs.map((m) => ({ value: m, label: m })),
    ]);
    this.mfg.value = chosen?.mfg ?? '';
    const list = chosen ? this.models_of(chosen.mfg) : [];
    v.set_options({ input: this.modelSel }, [
      { value: '0', label: chosen ? 'Model…' : '—' },
      ...list.map((m) => ({ value: String(m.id), label: m.status === 'Stable' ? m.name : `${m.name} (${m.status})` })),
    ]);
    this.modelSel.value = String(chosen ? id : 0);
    const info = rig_info_line({
      loading: this.rigsLoading || (hamlib && !this.rigs),
      rigs: this.rigs,
      id,
      chosen,
      model: this.model,
    });
    set_text(this.info, info.text);
    set_class(this.info, 'set-warn', info.warn);
    const kind = this.model?.port;
    set_attr(
      v.controls.get('rig.port').input,
      'placeholder',
      kind === 'network'
        ? 'host:port, e.g. 192.0.2.20:4532'
        : kind === 'none'
          ? 'not needed for this model'
          : '/dev/ttyUSB0, COM3 or usb:0403:6001',
    );
    const baudC = v.controls.get('rig.baud');
    v.set_options(baudC, [
      { value: '0', label: `The model's default${this.model?.baud ? ` (${this.model.baud} baud)` : ''}` },
      ...SPEEDS.map((s) => ({ value: String(s), label: `${s} baud` })),
    ]);
    v.show_value(baudC, rig.baud ?? 0);
    set_hidden(this.baud, !(this.model == null || kind === 'serial'));
    set_text(baudC.help, `Must equal ${speed_menu(this.model?.mfg ?? chosen?.mfg)}.`);
    set_hidden(this.civ, !(this.model?.civaddr != null));
    set_attr(v.controls.get('rig.civaddr').input, 'placeholder', this.model?.civaddr ?? '');
    set_hidden(this.checkVia, !this.engine_holds());

    // step 2
    // The demo transmits nothing: a test here would key the form's radio.
    const demo = v.state.model.demo && v.state.model.connected;
    set_disabled(this.pttTestBtn, demo);
    set_disabled(this.toneTestBtn, demo);
    set_text(this.pttTestHelp, demo ? DEMO_NO_KEYING : PTT_TEST_HELP);
    const catPtt = this.model?.cat_ptt !== false;
    const by = cfg.ptt?.hamlib_ptt ?? 'cat';
    const pb = v.controls.get('ptt.hamlib_ptt');
    for (const b of pb.buttons) set_disabled(b, b.dataset.value === 'cat' && !catPtt);
    set_text(
      this.pttByHelp,
      !catPtt && this.model
        ? `${this.model.mfg} ${this.model.name}: Hamlib has no PTT command for it, so it is keyed by RTS or DTR (the line its interface wires to PTT).`
        : by === 'cat'
          ? "The radio's PTT command over CAT; its round trip is measured at start and added to the lead."
          : `The ${by.toUpperCase()} line of the CAT port keys the radio; CAT still reads and sets it.`,
    );
    set_hidden(this.source, !(this.model?.ptt_source === true && by === 'cat'));
    set_hidden(this.lines, !(this.model == null || kind === 'serial'));
    this.dtr.value = rig.dtr ?? 'low';
    this.rts.value = rig.rts ?? 'low';
    for (const [sel, line] of [
      [this.dtr, 'dtr'],
      [this.rts, 'rts'],
    ]) {
      set_disabled(sel, by === line);
      set_attr(sel, 'title', by === line ? `${line.toUpperCase()} keys PTT` : null);
    }
    const keying = by === 'cat' ? '' : `${by.toUpperCase()} keys PTT: PTT drives it, released when the port opens. `;
    set_text(
      this.linesHelp,
      `${keying}Set each time the CAT port opens. Linux and macOS raise both lines when a port opens, which keys a radio whose interface wires PTT to either: Low keeps it receiving. High for an interface powered from a line; "As the system leaves it" for a port without these lines.`,
    );

    // step 3
    for (const l of this.levelRadios) {
      l.input.checked = l.level === level;
      set_hidden(l.row, method === 'rigctld' && (l.level === 'mode' || l.level === 'freq'));
    }

    // step 4
    let anyFreq = false;
    for (const b of this.blocks) {
      set_hidden(b.tag, (cfg.modem?.mode === 'fm') !== b.fm);
      set_hidden(b.freq, level !== 'freq');
      const hz = Number(rig[`${b.p}_freq_hz`]) || 0;
      if (hz) anyFreq = true;
      const bad = hz
        ? check_frequency(hz, this.model?.tx_ranges ?? null, this.model ? `${this.model.mfg} ${this.model.name}` : '')
        : null;
      set_text(
        b.echo,
        hz ? `${format_frequency(hz)}${bad ? ` — ${bad}` : ''}` : 'Empty: the frequency is left as it is.',
      );
      set_class(b.echo, 'set-warn', Boolean(bad));
      const cur = this.current();
      set_disabled(b.useFreq, !cur?.freqHz);
      set_attr(
        b.useFreq,
        'title',
        cur?.freqHz
          ? `The radio's current frequency (${format_frequency(cur.freqHz)})`
          : 'Check connection first (or start the engine) to read the radio',
      );
      const modes = mode_choices(this.model, rig[`${b.p}_mode`], b.fm);
      const mc = v.controls.get(`rig.${b.p}_mode`);
      v.set_options(mc, modes.options);
      v.show_value(mc, modes.mode);
      set_disabled(b.useMode, !(cur?.mode && modes.options.some((o) => o.value === cur.mode)));
      set_text(b.note, modes.note);
      set_text(b.setNow, level === 'freq' ? 'Set frequency and mode now' : 'Set mode now');
      set_attr(
        b.setNow,
        'title',
        level === 'freq' ? 'Set the radio to this frequency and mode now' : 'Set the radio to this mode now',
      );
    }
    set_hidden(this.noFreq, !(level === 'freq' && !anyFreq));

    // step 5
    const split = rig.split ?? 'off';
    set_text(
      this.splitHelp,
      split === 'rig'
        ? 'The radio itself receives on one VFO and transmits on the other: nothing to do per transmission, preferred where the radio has it.'
        : split === 'vfo'
          ? "Corvane retunes one VFO to the transmit frequency before each transmission and back after it. Each turnaround pays the retune twice: over ~50 ms the start of a station's answer is lost; over 250 ms the transmission is skipped rather than sent on the receive frequency."
          : 'Receive and transmit on one frequency.',
    );
    const vfoHelp = v.controls.get('rig.split_vfo');
    if (vfoHelp.help)
      set_text(vfoHelp.help, split === 'rig' ? 'The transmit VFO. Auto: B.' : 'The VFO retuned. Auto: the one in use.');
    else
      vfoHelp.row.appendChild(
        (vfoHelp.help = el(v.doc, 'p', {
          class: 'muted small set-help',
          text: split === 'rig' ? 'The transmit VFO. Auto: B.' : 'The VFO retuned. Auto: the one in use.',
        })),
      );
    const echoes = split_echoes(rig);
    for (const [key, text] of [
      ['rig.rx_freq_hz', echoes.rx],
      ['rig.tx_freq_hz', echoes.tx],
      ['rig.tx_offset_hz', echoes.offset],
    ]) {
      const c = v.controls.get(key);
      if (!c.help)
        c.row.insertBefore((c.help = el(v.doc, 'p', { class: 'muted small set-help', id: `${c.id}-echo` })), c.error);
      set_text(c.help, text);
    }
    set_text(this.splitResult, split === 'off' ? '' : `Result: ${split_result(rig).text}`);
    set_text(this.splitTestHelp, split_test_help(split, v.state.model.status));

    // step 6
    const serveOn = rig.serve !== false;
    const { address, port } = split_serve_bind(rig.serve_bind);
    const addrs = [
      { value: '0.0.0.0', label: 'Every interface (0.0.0.0): other computers too' },
      { value: '127.0.0.1', label: 'This machine only (127.0.0.1)' },
    ];
    if (!addrs.some((a) => a.value === address)) addrs.push({ value: address, label: address });
    v.set_options({ input: this.serveAddr }, addrs);
    this.serveAddr.value = address;
    if (v.doc.activeElement !== this.servePort) this.servePort.value = port;
    set_hidden(this.serveRow, !serveOn);
    set_hidden(this.shareRow, !(serveOn && (level === 'ptt' || level === 'read')));
    this.share.checked = rig.control !== 'read';
    const st = v.state;
    const sr = st.model.status?.rig;
    let chip = ['The engine is not running', ''];
    if (!serveOn) chip = ['Off', ''];
    else if (v.tests.engine_tests() && sr) {
      const srv = sr.serve;
      if (!srv) chip = ['Not started', 'warn'];
      else if (srv.on) chip = [`Listening on ${srv.bind} · ${srv.clients ?? 0} client(s)`, 'ok'];
      else chip = [`Not listening on ${srv.bind}: ${srv.error ?? ''}`, 'bad'];
    } else if (v.tests.engine_tests()) chip = ['Not running: the engine does not hold the radio', 'warn'];
    set_text(this.serverChip, chip[0]);
    for (const k of ['ok', 'warn', 'bad']) set_class(this.serverChip, `chip-${k}`, chip[1] === k);
    set_disabled(this.serveTest, !serveOn);
  }
}

// The Observer view: starts and stops the observer, follows its messages into the
// model (observer_compute.js) and shows its sessions, the transcript of one, the
// input spectrum, the broadcasts heard and the log of frames and control bursts.

import { el, set_attr, set_class, set_disabled, set_hidden, set_text } from '../dom.js';
import { error_text } from '../host.js';
import { ScopeView } from '../scope.js';
import { find_program } from '../find_program.js';
import { card, set_chip } from './cards.js';
import {
  DEFAULT_BACKEND,
  EVENT_ROWS_MAX,
  ObserverModel,
  accept_batch,
  begin_run,
  broadcast_rows,
  event_rows,
  observer_backend,
  scope_band,
  session_rows,
  sessions_heading,
  shown_session,
  start_options,
  station_data,
  status_chips,
  transcript_text,
  transcript_view,
} from './observer_compute.js';

const SOURCES = [
  ['device', 'Sound card'],
  ['wav', 'WAV file'],
  ['remote', 'Network'],
  ['demo', 'Demo'],
];
const BANDWIDTHS = [
  ['monitor', 'All (monitor)', 'Session after session in 500, 2300 and 2750 Hz'],
  ['500', '500'],
  ['2300', '2300'],
  ['2750', '2750'],
];
const SPEEDS = [
  ['0', 'As fast as it decodes'],
  ['1', 'Real time'],
  ['2', '2× real time'],
  ['4', '4× real time'],
];
const FILTERS = [
  ['all', 'All'],
  ['frames', 'Frames'],
  ['control', 'Control'],
  ['bytes', 'Bytes'],
  ['sessions', 'Sessions'],
  ['broadcasts', 'Broadcasts'],
];

// A checkbox drawn as the theme's switch.
export function switch_of(doc, input) {
  input.classList.remove('switch');
  return el(doc, 'label', { class: 'switch' }, [input, el(doc, 'span')]);
}

export class ObserverView {
  constructor(app) {
    this.app = app;
    this.id = 'observer';
    this.model = new ObserverModel({ browser: app.state.web });
    this.selected = null;
    this.filter = 'all';
    this.selectedOnly = false;
    this.starting = false;
    this.startHeld = [];
    this.drawnKeys = {};
    this.drawnEv = null;
    // The observer's runs are followed whether or not the view was ever shown.
    this.follow();
    app.doc.addEventListener('engine-hello', (e) => this.on_engine_hello(e.detail));
    app.doc.addEventListener('leave-demo', () => {
      if (this.model.running && this.model.source === 'demo') this.stop();
    });
  }

  get prefs() {
    return this.app.state.prefs.observer;
  }

  save(key, value) {
    this.prefs[key] = value;
    this.app.state.savePrefs();
    this.app.state.dirty = true;
  }

  build(section) {
    const { doc, win } = this.app;
    const seg = (list, current, on) =>
      el(
        doc,
        'div',
        { class: 'segmented', role: 'group' },
        list.map(([v, label]) =>
          el(doc, 'button', {
            type: 'button',
            text: label,
            dataset: { value: v },
            'aria-pressed': v === current ? 'true' : 'false',
            onclick: () => on(v),
          }),
        ),
      );

    // form and status
    this.chips = el(doc, 'div', { class: 'chips', id: 'obs-chips' });
    this.sourceSeg = seg(SOURCES, this.prefs.source, (v) => {
      this.save('source', v);
      if (v === 'device') this.list_devices();
    });
    this.sourceSeg.querySelector('[data-value="remote"]').title = 'An observer running elsewhere (its --http address)';
    this.bwSelect = el(
      doc,
      'select',
      { class: 'input', id: 'obs-bw', 'aria-label': 'Bandwidth' },
      BANDWIDTHS.map(([v, label, title]) => el(doc, 'option', { value: v, text: label, title })),
    );
    this.bwSelect.value = this.prefs.mode;
    this.bwSelect.addEventListener('change', () => this.save('mode', this.bwSelect.value));
    this.remote = el(doc, 'input', {
      class: 'input',
      id: 'obs-remote',
      placeholder: '127.0.0.1:8321 or its web address',
      'aria-label': 'Observer address',
    });
    this.remote.value = this.prefs.remote;
    this.remote.addEventListener('change', () => this.save('remote', this.remote.value));
    this.wav = el(doc, 'input', {
      class: 'input',
      id: 'obs-wav',
      placeholder: 'A 16-bit WAV (any sample rate)',
      'aria-label': 'Recording',
    });
    this.wav.value = this.prefs.wav;
    this.wav.addEventListener('change', () => this.save('wav', this.wav.value));
    this.speed = el(
      doc,
      'select',
      { class: 'input', id: 'obs-speed', 'aria-label': 'Speed' },
      SPEEDS.map(([v, label]) => el(doc, 'option', { value: v, text: label })),
    );
    this.speed.value = String(this.prefs.speed);
    this.speed.addEventListener('change', () => this.save('speed', Number(this.speed.value)));
    this.transcript = el(doc, 'input', { type: 'checkbox', class: 'switch', id: 'obs-transcript' });
    this.transcript.checked = this.prefs.transcript !== false;
    this.transcript.addEventListener('change', () => this.save('transcript', this.transcript.checked));
    this.startBtn = el(doc, 'button', {
      class: 'btn btn-primary',
      type: 'button',
      id: 'obs-start',
      text: 'Start',
      onclick: () => this.start_or_stop(),
    });
    const field = (label, node, id) =>
      el(doc, 'label', { class: 'field', id }, [el(doc, 'span', { class: 'field-label', text: label }), node]);
    this.remoteField = field('Observer address', this.remote, 'obs-remote-field');
    this.wavField = field('Recording', this.wav, 'obs-wav-field');
    this.speedField = field('Speed', this.speed, 'obs-speed-field');
    this.transcriptField = el(doc, 'div', { class: 'field', id: 'obs-transcript-field' }, [
      el(doc, 'span', { class: 'field-label', text: 'Transcript' }),
      el(doc, 'div', { class: 'switch-row' }, [
        switch_of(doc, this.transcript),
        el(doc, 'span', { class: 'muted small', text: 'Who sent what, line by line' }),
      ]),
    ]);
    this.demoBtn = this.sourceSeg.querySelector('[data-value="demo"]');
    this.sourceSeg.querySelector('[data-value="wav"]').classList.add('desktop-only');
    this.build_device(field);
    this.browseWav = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'obs-wav-browse',
      text: 'Browse…',
      onclick: () => this.browse('wav', 'wav', this.wav),
    });
    this.wavField.appendChild(this.browseWav);
    const form = el(doc, 'div', { class: 'observer-form', id: 'obs-form' }, [
      field('Source', this.sourceSeg),
      this.deviceField,
      this.remoteField,
      this.wavField,
      this.speedField,
      field('Bandwidth', this.bwSelect),
      this.transcriptField,
      el(doc, 'div', { class: 'tune-row' }, [this.startBtn]),
    ]);
    form.appendChild(this.build_more(field));
    const formCard = card(doc, {
      cls: 'span-12',
      id: 'obs-form-card',
      icon: 'ear',
      title: 'Observer',
      tools: [this.chips],
      body: [form],
    });

    // sessions
    this.sessHead = el(doc, 'span', { class: 'chip', id: 'obs-sessions-count' });
    this.sessBody = el(doc, 'tbody');
    const th = (t, title) => el(doc, 'th', { text: t, title });
    // rows to choose from: a grid whose rows carry their selected state
    this.sessTable = el(doc, 'table', { class: 'table', id: 'obs-sessions', role: 'grid', 'aria-label': 'Sessions' }, [
      el(doc, 'thead', {}, [
        el(doc, 'tr', {}, [
          th('#'),
          th('Start'),
          th('BW'),
          th('Caller → listener'),
          th('Levels'),
          th('S/N'),
          th('Bytes →/←', 'DATA bytes: caller → listener / listener → caller'),
          th('State'),
        ]),
      ]),
      this.sessBody,
    ]);
    this.sessEmpty = el(doc, 'p', { class: 'muted', id: 'obs-sessions-empty' });
    const sessCard = card(doc, {
      cls: 'span-7 bp-full-1180',
      id: 'obs-sessions-card',
      icon: 'session',
      title: 'Sessions',
      tools: [this.sessHead],
      body: [el(doc, 'div', { class: 'table-wrap' }, [this.sessTable]), this.sessEmpty],
    });

    // transcript
    this.dataSeg = seg(
      [
        ['text', 'Text'],
        ['hex', 'Hex'],
      ],
      this.prefs.dataView,
      (v) => this.save('dataView', v),
    );
    this.allLines = el(doc, 'input', {
      type: 'checkbox',
      class: 'switch',
      id: 'obs-all-lines',
      'aria-label': 'Routine control',
    });
    this.allLines.checked = this.prefs.allLines === true;
    this.allLines.addEventListener('change', () => this.save('allLines', this.allLines.checked));
    this.tMeta = el(doc, 'div', { class: 'transcript-meta', id: 'obs-transcript-meta' });
    this.tLines = el(doc, 'div', { class: 'transcript mono', id: 'obs-transcript' });
    this.tSave = el(doc, 'div', { class: 'tune-row' }, [
      el(doc, 'button', {
        class: 'btn btn-small',
        type: 'button',
        text: 'Save transcript',
        onclick: () => this.save_transcript(),
      }),
      el(doc, 'button', {
        class: 'btn btn-small',
        type: 'button',
        text: 'Caller bytes',
        onclick: () => this.save_bytes('caller'),
      }),
      el(doc, 'button', {
        class: 'btn btn-small',
        type: 'button',
        text: 'Listener bytes',
        onclick: () => this.save_bytes('listener'),
      }),
    ]);
    this.tCard = card(doc, {
      cls: 'span-5 bp-full-1180',
      id: 'obs-transcript-card',
      icon: 'note',
      title: 'Transcript',
      tools: [
        el(doc, 'span', { class: 'muted small', text: 'DATA as' }),
        this.dataSeg,
        el(doc, 'div', { class: 'switch-row' }, [
          switch_of(doc, this.allLines),
          el(doc, 'span', { class: 'small', text: 'Routine control' }),
        ]),
      ],
      body: [this.tMeta, this.tLines, this.tSave],
    });

    // input scope
    this.scope = new ScopeView(doc, win, 'obs-scope', () => this.scope_source(), { avg: false, marks: 0 });
    this.levels = el(doc, 'div', { class: 'readouts', id: 'obs-levels' });
    const scopeCard = card(doc, {
      cls: 'span-7 bp-full-1180 card-scope',
      id: 'obs-scope-card',
      icon: 'wave',
      title: 'Input',
      tools: [this.scope.chipBw, this.scope.chipFloor],
      body: [this.scope.root, this.levels],
    });

    // broadcasts
    this.bcCount = el(doc, 'span', { class: 'chip', id: 'obs-bcast-count', text: '0' });
    this.bcList = el(doc, 'div', { class: 'event-list', id: 'obs-bcasts' });
    const bcCard = card(doc, {
      cls: 'span-5 bp-full-1180',
      id: 'obs-bcast-card',
      icon: 'antenna',
      title: 'KISS / APRS and CQ frames',
      tools: [this.bcCount],
      body: [this.bcList],
    });

    // frames and control
    this.filterSeg = seg(FILTERS, this.filter, (v) => {
      this.filter = v;
      this.app.state.dirty = true;
    });
    this.onlySel = el(doc, 'input', {
      type: 'checkbox',
      class: 'switch',
      id: 'obs-selected-only',
      'aria-label': 'Selected only',
    });
    this.onlySel.addEventListener('change', () => {
      this.selectedOnly = this.onlySel.checked;
      this.app.state.dirty = true;
    });
    this.evList = el(doc, 'div', { class: 'event-list', id: 'obs-events' });
    const evCard = card(doc, {
      cls: 'span-12',
      id: 'obs-events-card',
      icon: 'list',
      title: 'Frames and control',
      tools: [
        this.filterSeg,
        el(doc, 'div', { class: 'switch-row' }, [
          switch_of(doc, this.onlySel),
          el(doc, 'span', { class: 'small', text: 'Selected only' }),
        ]),
      ],
      body: [this.evList],
    });

    section.appendChild(el(doc, 'div', { class: 'grid' }, [formCard, sessCard, this.tCard, scopeCard, bcCard, evCard]));
  }

  // "Input device": the backend (Linux only) and the sources it lists.
  build_device(field) {
    const { doc } = this.app;
    this.backend = el(
      doc,
      'select',
      { class: 'input', id: 'obs-backend', 'aria-label': 'Audio backend' },
      [
        ['pulse', 'PulseAudio'],
        [DEFAULT_BACKEND, DEFAULT_BACKEND],
      ].map(([v, label]) => el(doc, 'option', { value: v, text: label })),
    );
    this.backend.value = this.prefs.backend === 'pulse' ? 'pulse' : DEFAULT_BACKEND;
    this.backend.addEventListener('change', () => {
      this.save('backend', this.backend.value);
      this.list_devices();
    });
    this.device = el(doc, 'select', { class: 'input', id: 'obs-device', 'aria-label': 'Input device' });
    this.device.addEventListener('change', () => this.save('device', this.device.value));
    const refresh = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Refresh',
      onclick: () => this.list_devices(),
    });
    this.backendWrap = el(doc, 'span', { class: 'desktop-only' }, [this.backend]);
    this.deviceField = field(
      'Input device',
      el(doc, 'div', { class: 'switch-row' }, [this.backendWrap, this.device, refresh]),
      'obs-device-field',
    );
    this.fill_devices([]);
  }

  get platform() {
    return this.app.root.getAttribute('data-platform');
  }

  backend_used() {
    return observer_backend(this.platform, this.prefs.backend);
  }

  fill_devices(names) {
    const saved = this.prefs.device;
    const list = [...names];
    if (saved && !list.includes(saved)) list.push(saved);
    this.device.replaceChildren(
      el(this.app.doc, 'option', { value: '', text: 'Default input' }),
      ...list.map((n) => el(this.app.doc, 'option', { value: n, text: n })),
    );
    this.device.value = saved;
  }

  async list_devices() {
    if (!this.app.host.has('list_devices') || this.app.state.web) return;
    try {
      const list = await this.app.host.call('list_devices', { backend: this.backend_used() });
      this.fill_devices(
        (Array.isArray(list) ? list : []).filter((d) => d?.kind === 'source').map((d) => String(d.name)),
      );
    } catch {
      // the list stays as it was; Refresh asks again
    }
  }

  // Entering the view lists the sound cards of its source.
  enter() {
    if (this.prefs.source === 'device') this.list_devices();
  }

  async browse(kind, key, input) {
    try {
      const path = await this.app.host.call('pick_file', { kind });
      if (path) {
        input.value = String(path);
        this.save(key, input.value);
      }
    } catch (e) {
      this.app.toast(error_text(e), true);
    }
  }

  // "More options": each field is saved as it changes.
  build_more(field) {
    const { doc } = this.app;
    const p = this.prefs;
    const text = (key, attrs, help) => {
      const input = el(doc, 'input', { class: 'input', ...attrs });
      input.value = String(p[key] ?? '');
      input.addEventListener('change', () => this.save(key, input.value));
      this.moreInputs.push(input);
      return { input, help: el(doc, 'p', { class: 'muted small', text: help }) };
    };
    const select = (key, options, help, id) => {
      const sel = el(
        doc,
        'select',
        { class: 'input', id },
        options.map(([v, label]) => el(doc, 'option', { value: v, text: label })),
      );
      sel.value = String(p[key] ?? '');
      sel.addEventListener('change', () => this.save(key, sel.value));
      this.moreInputs.push(sel);
      return { input: sel, help: el(doc, 'p', { class: 'muted small', text: help }) };
    };
    this.moreInputs = [];
    const calls = text(
      'calls',
      { id: 'obs-calls', 'data-upper': true, 'aria-label': 'Known callsigns' },
      "The listener's call shows only when its connect request fits one of these (--call).",
    );
    const callsFile = text('callsFile', { id: 'obs-calls-file', 'aria-label': 'Callsign file' }, '--calls');
    const browse = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Browse…',
      onclick: () => this.browse('calls', 'callsFile', callsFile.input),
    });
    const station = select(
      'station',
      [
        ['mixed', 'Both stations (off the air)'],
        ['caller', "The caller's own recording"],
        ['listener', "The listener's own recording"],
      ],
      'One bandwidth only (--station).',
      'obs-station',
    );
    const modes = select(
      'modes',
      [
        ['', 'All three (500, 2300, 2750)'],
        ['2300', '2300 only'],
        ['500', '500 only'],
        ['2750', '2750 only'],
        ['500,2300', '500 and 2300'],
      ],
      'All (monitor): which bandwidths are watched. Each one costs CPU (--modes).',
      'obs-modes',
    );
    const http = text(
      'http',
      { id: 'obs-http', placeholder: 'off (e.g. 8080, or 0.0.0.0:8080)', 'aria-label': 'Web page' },
      "The observer's own read-only page for a browser (--http): 127.0.0.1:PORT on this device only, 0.0.0.0:PORT from the network.",
    );
    const jobs = text(
      'jobs',
      {
        id: 'obs-jobs',
        type: 'number',
        min: '1',
        max: '64',
        placeholder: 'auto (half the cores)',
        'aria-label': 'Decoding threads',
      },
      '--jobs',
    );
    const binary = text(
      'binary',
      {
        id: 'obs-binary',
        placeholder: 'corvane-observer next to this app, else on PATH',
        'aria-label': 'Observer program',
      },
      '',
    );
    this.binaryLine = binary.help;
    binary.help.id = 'obs-binary-line';
    binary.input.addEventListener('change', () => this.find_binary());
    this.stationField = field('Whose audio', el(doc, 'div', {}, [station.input, station.help]), 'obs-station-field');
    const more = el(doc, 'details', { class: 'observer-more', id: 'obs-more' }, [
      el(doc, 'summary', { text: 'More options' }),
      el(doc, 'div', { class: 'observer-form' }, [
        field('Known callsigns', el(doc, 'div', {}, [calls.input, calls.help])),
        field(
          'Callsign file',
          el(doc, 'div', {}, [el(doc, 'div', { class: 'switch-row' }, [callsFile.input, browse]), callsFile.help]),
        ),
        this.stationField,
        field('Monitor bandwidths', el(doc, 'div', {}, [modes.input, modes.help])),
        field('Web page', el(doc, 'div', {}, [http.input, http.help])),
        field('Decoding threads', el(doc, 'div', {}, [jobs.input, jobs.help])),
        field('Observer program', el(doc, 'div', {}, [binary.input, binary.help]), 'obs-binary-field'),
      ]),
    ]);
    more.addEventListener('toggle', () => {
      if (more.open) this.find_binary();
    });
    return more;
  }

  async find_binary() {
    if (!this.app.host.has('observer_find') || this.app.state.web) return;
    const path = await find_program(() => this.app.host.call('observer_find', { binary: this.prefs.binary }));
    set_text(this.binaryLine, path ? `Runs ${path}` : 'corvane-observer was not found next to this app or on PATH');
  }

  // Messages are held back until the observer's state is known, then taken by run.
  async follow() {
    const host = this.app.host;
    const held = [];
    let ready = false;
    await host.on('observer-msg', (batch) => {
      if (!ready) {
        held.push(batch);
        return;
      }
      this.take(batch);
    });
    if (host.has('observer_state')) {
      try {
        const st = await host.call('observer_state', {});
        if (this.app.state.web) this.model.reset('remote', 'monitor');
        else if (st?.running && st.run !== this.model.run) this.model.reset('device', this.prefs.mode);
        this.model.run = Number(st?.run) || 0;
        this.model.running = st?.running === true;
      } catch {
        // no state: messages of run 0 only
      }
    }
    ready = true;
    for (const b of held.splice(0)) this.take(b);
    this.app.state.dirty = true;
  }

  take(batch) {
    // The observer's first messages can come before the answer that gives their
    // run number: while a start waits, a newer run's batches wait with it.
    if (this.starting && Number(batch?.run) > this.model.run) {
      this.startHeld.push(batch);
      return;
    }
    if (accept_batch(this.model, batch)) this.app.state.dirty = true;
  }

  on_engine_hello(m) {
    if (!this.app.host.has('observer_start')) return;
    if (m?.demo === true && !this.model.running) this.start('demo');
    else if (m?.demo !== true && this.model.running && this.model.source === 'demo') this.stop();
  }

  start_or_stop() {
    if (this.model.running) this.stop();
    else this.start(this.prefs.source);
  }

  async start(source) {
    if (this.starting) return;
    this.starting = true;
    const opts = start_options({ ...this.prefs, source, platform: this.platform });
    try {
      const answer = await this.app.host.call('observer_start', { opts });
      begin_run(this.model, opts, answer);
      this.selected = null;
    } catch (e) {
      this.app.toast(`Observer: ${error_text(e)}`, true);
    } finally {
      this.starting = false;
      for (const b of this.startHeld.splice(0)) this.take(b);
      this.app.state.dirty = true;
    }
  }

  async stop() {
    try {
      await this.app.host.call('observer_stop', {});
    } catch (e) {
      this.app.toast(error_text(e), true);
    }
    this.app.state.dirty = true;
  }

  async save_file(name, bytes) {
    try {
      const answer = await this.app.host.call('save_file', { name, bytes });
      if (answer) this.app.toast(`Saved ${answer}`);
    } catch (e) {
      this.app.toast(`Not saved: ${error_text(e)}`, true);
    }
  }

  save_transcript() {
    const s = shown_session(this.model, this.selected);
    const text = s ? transcript_text(s) : null;
    if (!text) {
      this.app.toast('No transcript lines in this session yet', true);
      return;
    }
    this.save_file(`observer-session-${s.sid || 1}.txt`, [...new TextEncoder().encode(text)]);
  }

  save_bytes(station) {
    const s = shown_session(this.model, this.selected);
    const bytes = s ? station_data(s, station) : [];
    if (bytes.length === 0) {
      this.app.toast(`No DATA from the ${station} in this session`, true);
      return;
    }
    this.save_file(`observer-session-${s.sid || 1}-${station}.bin`, bytes);
  }

  scope_source() {
    const m = this.model;
    const band = scope_band(m, shown_session(m, this.selected));
    const filled = m.spectrum.bins > 0;
    return { spectrum: m.spectrum, bw: band.bw, floor: filled ? m.spectrum.floor : null, tx: false, label: band.label };
  }

  update() {
    const { doc } = this.app;
    const m = this.model;
    const p = this.prefs;
    const running = m.running;

    // form
    const key = status_chips(m)
      .map((c) => `${c.kind}:${c.text}`)
      .join('\n');
    if (this.chips.dataset.key !== key) {
      this.chips.dataset.key = key;
      this.chips.replaceChildren(
        ...status_chips(m).map((c) => {
          const n = el(doc, 'span', { class: 'chip' });
          set_chip(n, c.text, c.kind);
          return n;
        }),
      );
    }
    const source = running ? m.source : p.source;
    for (const b of this.sourceSeg.querySelectorAll('button')) {
      set_attr(b, 'aria-pressed', b.dataset.value === source ? 'true' : 'false');
      set_disabled(b, running);
    }
    // Offered while the engine is the demo; the chosen or running source stays in sight.
    const em = this.app.state.model;
    set_hidden(this.demoBtn, !((em.connected && em.demo) || p.source === 'demo' || (running && m.source === 'demo')));
    set_hidden(this.remoteField, source !== 'remote');
    set_hidden(this.wavField, source !== 'wav');
    set_hidden(this.speedField, source !== 'wav');
    set_hidden(this.transcriptField, source === 'remote');
    set_hidden(this.deviceField, source !== 'device');
    set_hidden(this.backendWrap, this.platform !== 'linux');
    set_hidden(this.stationField, p.mode === 'monitor');
    for (const n of [this.device, this.backend]) set_disabled(n, running);
    set_disabled(this.bwSelect, running || source === 'demo' || source === 'remote');
    for (const n of [this.remote, this.wav, this.browseWav, this.speed, this.transcript]) set_disabled(n, running);
    set_text(this.startBtn, running ? 'Stop' : 'Start');
    set_class(this.startBtn, 'btn-danger', running);

    // sessions
    set_text(this.sessHead, sessions_heading(m));
    const rows = session_rows(m);
    const shown = shown_session(m, this.selected);
    const rowsKey = JSON.stringify([rows, shown?.sid]);
    if (rowsKey !== this.drawnKeys.rows) {
      this.drawnKeys.rows = rowsKey;
      const focused = this.sessBody.contains(doc.activeElement) ? doc.activeElement.dataset.sid : null;
      this.sessBody.replaceChildren(
        ...rows.map((r) => {
          const chip = el(doc, 'span', {
            class: `chip chip-${r.state === 'live' ? 'ok' : r.state === 'noise' ? '' : 'accent'}`,
            text: r.state,
            title: r.stateTitle,
          });
          const tr = el(
            doc,
            'tr',
            {
              tabindex: '0',
              class: r.sid === shown?.sid ? 'is-current' : '',
              'aria-selected': r.sid === shown?.sid ? 'true' : 'false',
              dataset: { sid: String(r.sid) },
            },
            [r.n, r.start, r.bw, r.peers, r.levels, r.snr, r.bytes]
              .map((t) => el(doc, 'td', { text: String(t) }))
              .concat([el(doc, 'td', {}, [chip])]),
          );
          const pick = () => {
            this.selected = r.sid;
            this.app.state.dirty = true;
          };
          tr.addEventListener('click', pick);
          tr.addEventListener('keydown', (e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              pick();
            }
          });
          return tr;
        }),
      );
      // a row chosen from the keyboard keeps the focus through the redraw
      if (focused != null) this.sessBody.querySelector(`tr[data-sid="${focused}"]`)?.focus();
    }
    set_hidden(this.sessTable, rows.length === 0);
    set_hidden(this.sessEmpty, rows.length > 0);
    set_text(
      this.sessEmpty,
      running
        ? 'Listening… sessions show here as the observer hears them.'
        : 'Start the observer on a sound card or a recording; each session it hears is listed here.',
    );

    this.update_transcript(shown);

    // input levels
    const filled = m.spectrum.bins > 0;
    const db = (v) => (filled && v >= -140 ? `${v.toFixed(1)} dB` : '—');
    const lv = [
      ['RMS', db(m.rms)],
      ['Peak', `${db(m.peak)}${filled && m.peak > -1 ? ' · clipping' : ''}`],
      ['Floor', filled ? db(m.spectrum.floor) : '—'],
    ];
    const lvKey = JSON.stringify(lv);
    if (this.levels.dataset.key !== lvKey) {
      this.levels.dataset.key = lvKey;
      this.levels.replaceChildren(
        ...lv.map(([k, v]) =>
          el(doc, 'div', { class: 'readout' }, [
            el(doc, 'span', { class: 'readout-label', text: k }),
            el(doc, 'span', { class: 'mono', text: v }),
          ]),
        ),
      );
    }
    this.scope.update();

    // broadcasts
    const bc = broadcast_rows(m);
    set_text(this.bcCount, String(m.heard.length));
    const bcKey = JSON.stringify(bc);
    if (bcKey !== this.drawnKeys.bc) {
      this.drawnKeys.bc = bcKey;
      this.bcList.replaceChildren(
        ...(bc.length
          ? bc.map((b) =>
              el(doc, 'div', { class: 'event-row' }, [
                el(doc, 'span', { class: 'event-time mono', text: b.time }),
                el(doc, 'span', { class: 'chip chip-accent', text: b.tag }),
                el(doc, 'span', { class: 'event-text', text: b.text, title: b.text }),
                el(doc, 'span', { class: 'muted small', text: b.sig }),
              ]),
            )
          : [el(doc, 'p', { class: 'muted small', text: 'KISS / APRS broadcasts and CQ frames heard show here.' })]),
      );
    }

    // frames and control
    for (const b of this.filterSeg.querySelectorAll('button'))
      set_attr(b, 'aria-pressed', b.dataset.value === this.filter ? 'true' : 'false');
    this.update_events(shown);
  }

  // The log grows by appending the rows of new events and trimming its oldest; a
  // new run, filter or selection, a changed clock or dropped events draw it afresh.
  update_events(shown) {
    const { doc } = this.app;
    const m = this.model;
    const sid = this.selectedOnly ? (shown?.sid ?? null) : null;
    const key = `${m.resets}|${m.eventsBase}|${m.wall0}|${m.liveSrc}|${this.filter}|${sid}`;
    const d = this.drawnEv;
    if (d?.key === key && d.count === m.events.length) return;
    const row = (e) =>
      el(doc, 'div', { class: `event-row obs-${e.type}` }, [
        el(doc, 'span', { class: 'event-time mono', text: e.time }),
        el(doc, 'span', { class: 'muted small mono', text: e.sid }),
        el(doc, 'span', { class: 'event-text', text: e.text, title: e.text }),
      ]);
    if (d?.key === key) {
      const rows = event_rows(m, this.filter, sid, d.count);
      d.count = m.events.length;
      if (rows.length === 0) return;
      if (d.rows === 0) this.evList.replaceChildren();
      this.evList.append(...rows.map(row));
      d.rows += rows.length;
      for (; d.rows > EVENT_ROWS_MAX; d.rows--) this.evList.firstElementChild.remove();
      return;
    }
    const rows = event_rows(m, this.filter, sid);
    this.drawnEv = { key, count: m.events.length, rows: rows.length };
    this.evList.replaceChildren(
      ...(rows.length
        ? rows.map(row)
        : [el(doc, 'p', { class: 'muted small', text: 'Frames, control bursts and sessions show here.' })]),
    );
  }

  update_transcript(session) {
    const { doc } = this.app;
    for (const b of this.dataSeg.querySelectorAll('button'))
      set_attr(b, 'aria-pressed', b.dataset.value === this.prefs.dataView ? 'true' : 'false');
    const v = transcript_view(this.model, session, {
      view: this.prefs.dataView,
      allLines: this.prefs.allLines === true,
    });
    set_text(this.tCard.title_el, v.title);
    const key = JSON.stringify(v);
    if (key === this.drawnKeys.t) return;
    this.drawnKeys.t = key;
    const atEnd = this.tLines.scrollHeight - this.tLines.scrollTop - this.tLines.clientHeight < 8;
    this.tMeta.replaceChildren(
      ...(v.meta
        ? [
            el(doc, 'span', { class: 'who-caller', text: v.meta.caller }),
            el(doc, 'span', { class: 'who-listener', text: v.meta.listener }),
            v.meta.mode ? el(doc, 'span', { class: 'chip chip-mode', text: v.meta.mode }) : null,
          ]
        : []),
    );
    const nodes = v.lines.map((l) =>
      el(
        doc,
        'div',
        { class: `t-line who-${l.station}${l.muted ? ' is-muted' : ''}${l.routine ? ' is-routine' : ''}` },
        [
          el(doc, 'span', { class: 't-clock', text: l.clock }),
          el(doc, 'span', { class: 't-label', text: l.label }),
          el(doc, 'span', { class: 't-kind', text: l.kind }),
          l.body ? el(doc, 'pre', { class: `t-body${l.body.hex ? ' is-hex' : ''}`, text: l.body.body }) : null,
        ],
      ),
    );
    if (v.summary.length)
      nodes.push(
        el(
          doc,
          'div',
          { class: 't-summary' },
          v.summary.map((s) => el(doc, 'div', { text: s })),
        ),
      );
    if (v.empty) nodes.unshift(el(doc, 'p', { class: 'muted small', text: v.empty }));
    this.tLines.replaceChildren(...nodes);
    if (atEnd) this.tLines.scrollTop = this.tLines.scrollHeight;
  }

  draw(force = false) {
    this.scope.draw(force);
  }
}

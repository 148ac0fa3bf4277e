// The Audio view: the large scope, the input level and constellation, received
// audio, the level of the last two minutes, drive and tune, the HF bandwidth and
// the audio analysis. The texts come from audio_compute.js; this only paints them.

import { engine_scope_source } from '../engine_readings.js';
import { el, on_screen, set_attr, set_class, set_disabled, set_hidden, set_text, set_value_text } from '../dom.js';
import { error_text } from '../host.js';
import { line_chart } from '../chart.js';
import { colours } from '../theme.js';
import { ScopeView } from '../scope.js';
import { ConstellationCard, InputLevelCard, card } from './cards.js';
import { engine_now } from '../model.js';
import {
  analysis,
  bandwidth_view,
  drive_line,
  drive_view,
  level_chart,
  level_samples,
  tools_view,
  tune_secs,
  tune_view,
} from './audio_compute.js';

const set_pressed = (b, on) => set_attr(b, 'aria-pressed', on ? 'true' : 'false');

export class AudioView {
  constructor(app) {
    this.app = app;
    this.id = 'audio';
    this.touch = null;
    this.chartKey = '';
  }

  build(section) {
    const { doc, win, state } = this.app;
    const D = (cls, props = {}, kids = []) => el(doc, 'div', { class: cls, ...props }, kids);

    this.scope = new ScopeView(doc, win, 'aud-scope', () => engine_scope_source(state), { avg: true, marks: 3 });
    const scopeCard = card(doc, {
      cls: 'span-9 bp-full-1180 card-scope audio-scope',
      id: 'aud-scope-card',
      icon: 'wave',
      title: 'Spectrum and waterfall',
      tools: [this.scope.chipBw, this.scope.chipFloor],
      body: [this.scope.root],
    });
    this.input = new InputLevelCard(doc, state, 'aud-input', '');
    this.constellation = new ConstellationCard(doc, win, state, 'aud-constellation', '');
    this.rx = this.app.player ? this.app.player.card('aud-rx', true) : null;

    this.levelCanvas = el(doc, 'canvas', {
      class: 'chart',
      id: 'aud-level-chart',
      role: 'img',
      'aria-label': 'Input level, last 2 minutes',
    });
    const levelCard = card(doc, {
      id: 'aud-level',
      icon: 'gauge',
      title: 'Level, last 2 minutes',
      body: [this.levelCanvas],
    });

    // drive and tune
    this.drive = el(doc, 'input', {
      type: 'range',
      id: 'aud-drive',
      min: '-30',
      max: '0',
      step: '1',
      'aria-label': 'Drive level',
    });
    this.drive.value = '-5';
    this.driveText = el(doc, 'span', { class: 'mono', id: 'aud-drive-value', text: '-5 dB' });
    this.drive.addEventListener('input', () => {
      this.touch = { at: this.app.clock(), value: Number(this.drive.value) };
      set_value_text(this.drive, this.driveText, `${this.drive.value} dB`);
    });
    this.drive.addEventListener('change', () => {
      this.touch = { at: this.app.clock(), value: Number(this.drive.value) };
      state.send_host_line(drive_line(this.drive.value));
    });
    this.tune = el(doc, 'button', { class: 'btn btn-primary', type: 'button', id: 'aud-tune', icon: 'tune' }, [
      el(doc, 'span', { text: 'Tune' }),
    ]);
    this.tuneLabel = this.tune.lastChild;
    this.tune.addEventListener('click', () => this.do_tune());
    this.lengths = tune_view(null, state.prefs.tuneSecs).lengths.map((l) => {
      const b = el(doc, 'button', {
        type: 'button',
        text: l.text,
        'aria-pressed': 'false',
        dataset: { secs: String(l.secs) },
      });
      b.addEventListener('click', () => {
        state.prefs.tuneSecs = l.secs;
        state.savePrefs();
        state.dirty = true;
        this.update_tune();
      });
      return b;
    });
    const driveCard = card(doc, {
      id: 'aud-drive-card',
      icon: 'tune',
      title: 'Drive and tune',
      body: [
        D('field-row', {}, [el(doc, 'label', { for: 'aud-drive', text: 'Drive level' }), this.driveText]),
        this.drive,
        el(doc, 'p', { class: 'muted small', text: 'Reported to clients as TUNE.' }),
        D('tune-row', {}, [this.tune, D('segmented', { role: 'group', 'aria-label': 'Tune length' }, this.lengths)]),
        el(doc, 'p', {
          class: 'muted small',
          text: "Sends a 1500 Hz tone at the modem's level with PTT, for setting the radio's ALC. Only while idle.",
        }),
      ],
    });

    // bandwidth
    this.bwButtons = bandwidth_view(null).buttons.map((b) => {
      const node = el(doc, 'button', {
        type: 'button',
        text: b.text,
        'aria-pressed': 'false',
        dataset: { line: b.line },
      });
      node.addEventListener('click', () => state.send_host_line(b.line));
      return node;
    });
    this.bwGroup = D('segmented', { id: 'aud-bw', role: 'group', 'aria-label': 'Bandwidth' }, this.bwButtons);
    this.bwHelp = el(doc, 'p', { class: 'muted small', id: 'aud-bw-help' });
    const bwCard = card(doc, {
      id: 'aud-bw-card',
      icon: 'signal',
      title: 'Bandwidth',
      body: [this.bwGroup, this.bwHelp],
    });

    // analysis
    const tool = (id, on) => {
      const b = el(doc, 'button', { class: 'btn btn-small', type: 'button', id, 'aria-pressed': 'false' });
      b.addEventListener('click', on);
      return b;
    };
    this.tAvg = tool('aud-avg', () =>
      this.set_option(() => {
        this.scope.opts.avg = !this.scope.opts.avg;
      }),
    );
    this.tPeaks = tool('aud-peaks', () =>
      this.set_option(() => {
        this.scope.opts.marks = this.scope.opts.marks ? 0 : 3;
      }),
    );
    this.tHold = tool('aud-hold', () =>
      this.set_option(() => {
        this.scope.paused = !this.scope.paused;
      }),
    );
    this.tReset = tool('aud-reset', () => this.set_option(() => state.spectrum.resetPeak()));
    this.cellNodes = new Map();
    const sections = analysis(null, null, [], null).sections.map((s) =>
      D('analysis-section', {}, [
        el(doc, 'h3', { text: s.name }),
        D(
          'analysis-cells',
          {},
          s.cells.map((c) => {
            const v = el(doc, 'span', { class: 'analysis-value mono', text: '—' });
            this.cellNodes.set(c.name, v);
            return D('analysis-cell', { title: c.title, dataset: { cell: c.name } }, [
              el(doc, 'span', { class: 'analysis-name', text: c.name }),
              v,
            ]);
          }),
        ),
      ]),
    );
    this.peakList = D('analysis-peaks', { id: 'aud-peaks-list' });
    sections.splice(2, 0, D('analysis-section', {}, [el(doc, 'h3', { text: 'Strongest frequencies' }), this.peakList]));
    const analysisCard = card(doc, {
      cls: 'span-12',
      id: 'aud-analysis',
      icon: 'gauge',
      title: 'Audio analysis',
      tools: [this.tAvg, this.tPeaks, this.tHold, this.tReset],
      body: [D('analysis-grid', {}, sections)],
    });

    // Everything for judging the path sits beside the scope; the analysis runs
    // across the width below.
    const side = D('span-3 bp-full-1180 side-col', {}, [
      this.input.root,
      this.constellation.root,
      this.rx?.root,
      levelCard,
      driveCard,
      bwCard,
    ]);
    section.appendChild(D('grid', {}, [scopeCard, side, analysisCard]));
    this.update_tools();
  }

  async do_tune() {
    const { state, host } = this.app;
    try {
      await host.call('tune', { secs: tune_secs(state.prefs.tuneSecs) });
    } catch (e) {
      state.toast(`Tune: ${error_text(e)}`, true);
    }
  }

  set_option(change) {
    change();
    this.update_tools();
    this.scope.draw(true);
  }

  update_tools() {
    const t = tools_view(this.scope.opts, this.scope.paused);
    for (const [node, v] of [
      [this.tAvg, t.avg],
      [this.tPeaks, t.peaks],
      [this.tHold, t.hold],
      [this.tReset, t.reset],
    ]) {
      set_text(node, v.text);
      if (v.pressed != null) set_pressed(node, v.pressed);
      if (v.title) set_attr(node, 'title', v.title);
    }
  }

  update_tune() {
    const { state } = this.app;
    const v = tune_view(state.model.status, state.prefs.tuneSecs);
    set_text(this.tuneLabel, v.text);
    set_class(this.tune, 'is-active', v.tuning);
    set_disabled(this.tune, !v.enabled);
    v.lengths.forEach((l, i) => set_pressed(this.lengths[i], l.pressed));
  }

  update(now) {
    const { state } = this.app;
    const m = state.model;
    this.scope.update();
    this.input.update(now);
    this.constellation.update(now);
    this.rx?.update();

    const d = drive_view(m.status, this.touch, now);
    // Focus is no touch: a slider left focused after its release follows too.
    if (d.follow && this.drive.value !== String(d.value)) this.drive.value = String(d.value);
    if (d.follow) set_value_text(this.drive, this.driveText, d.text);
    this.update_tune();

    const bw = bandwidth_view(m.status);
    set_hidden(this.bwGroup, bw.hidden);
    bw.buttons.forEach((b, i) => set_pressed(this.bwButtons[i], b.pressed));
    set_text(this.bwHelp, bw.help);

    const a = analysis(m.status, state.spectrum, level_samples(m), m.system);
    for (const s of a.sections) for (const c of s.cells) set_text(this.cellNodes.get(c.name), c.value);
    this.render_peaks(a);
    this.draw_level_chart(false, now);
  }

  render_peaks(a) {
    const key = JSON.stringify(a.peaks);
    if (this.peakList.dataset.key === key) return;
    this.peakList.dataset.key = key;
    const { doc } = this.app;
    if (!a.peaks.length) {
      this.peakList.replaceChildren(el(doc, 'p', { class: 'muted small', text: a.noPeaks }));
      return;
    }
    this.peakList.replaceChildren(
      ...a.peaks.map((p) =>
        el(doc, 'div', { class: 'analysis-peak' }, [
          el(doc, 'span', { class: 'mono', text: p.hz }),
          el(doc, 'span', { class: 'mono', text: p.db }),
          el(doc, 'span', { class: 'muted', text: p.over }),
        ]),
      ),
    );
  }

  draw_level_chart(force, now) {
    const { state, win } = this.app;
    const m = state.model;
    const c = level_chart(m, engine_now(m, now));
    const key = `${c.t1}|${m.levelHist.length}|${this.levelCanvas.clientWidth}|${this.levelCanvas.clientHeight}|${win.document.documentElement.getAttribute('data-theme')}`;
    if (!force && key === this.chartKey) return;
    this.chartKey = key;
    const col = colours(win);
    line_chart(this.levelCanvas, c.points, { ...c, color: col.ok, fill: true, unit: '' }, col);
  }

  next_step(now) {
    return on_screen(this.constellation.canvas) ? this.constellation.next_step(now) : Infinity;
  }

  // Whether a message of `type` changes what this view shows on screen; "redraw":
  // the scope's band and keying follow the status.
  draws(type) {
    if (type === 'constellation') return on_screen(this.constellation.canvas);
    if (type === 'light') return false;
    return on_screen(this.scope.root);
  }

  draw(force, now) {
    this.scope.draw(force);
    this.constellation.draw(force, now);
    if (force) this.draw_level_chart(true, now);
  }
}

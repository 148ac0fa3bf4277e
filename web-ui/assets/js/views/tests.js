// The Tests view: the set-up card that starts and stops link tests, the run card
// with the caller's current or last test, and the tests served as listener. The
// rules, texts and chart figures come from tests_compute.js; the charts are drawn
// when what they show (or their size or the theme) changed.

import { el, set_attr, set_class, set_disabled, set_hidden, set_style, set_text } from '../dom.js';
import { error_text } from '../host.js';
import { icon } from '../icons.js';
import { colours } from '../theme.js';
import { card, set_chip } from './cards.js';
import { draw_level_chart, draw_throughput } from './tests_charts.js';
import {
  DURATIONS,
  KINDS,
  jump_block,
  kind_help,
  level_bar,
  level_changes,
  level_snr_chart,
  limit_view,
  request_for,
  results_text,
  run_mode,
  run_status,
  run_title,
  setup_view,
  suggestion_items,
  test_block,
  throughput_chart,
  timeline_rows,
  way_figures,
} from './tests_compute.js';

export class TestsView {
  constructor(app) {
    this.app = app;
    this.id = 'tests';
    this.pending = false;
    this.runKey = '';
    this.heardKey = '';
    // The canvases of the run card and of the first served test: {canvas, kind, data, key, col}.
    this.runCharts = [];
    this.heardCharts = [];
  }

  get state() {
    return this.app.state;
  }

  build(section) {
    const { doc } = this.app;
    const prefs = this.state.prefs;
    const seg = (list, on, id, name) =>
      el(
        doc,
        'div',
        { class: 'segmented', role: 'group', id, 'aria-label': name },
        list.map(([v, label]) =>
          el(doc, 'button', {
            type: 'button',
            text: label,
            dataset: { value: String(v) },
            onclick: () => on(v),
          }),
        ),
      );
    this.roleSeg = seg(
      [
        ['caller', 'Caller'],
        ['listener', 'Listener'],
      ],
      (v) => this.choose_role(v),
      'tst-role',
      'Role',
    );
    this.kindSeg = seg(KINDS, (v) => this.set_pref('testKind', v), 'tst-kind', 'Test');
    this.secsSeg = seg(DURATIONS, (v) => this.set_pref('testSecs', v), 'tst-secs', 'Duration');
    this.target = el(doc, 'input', {
      class: 'input',
      id: 'tst-target',
      placeholder: 'N1CALL',
      'data-upper': true,
      'aria-label': "Other station's call",
      autocomplete: 'off',
    });
    this.target.value = prefs.testTarget;
    // saved as shown: the page upper-cases the field only after this listener has run
    this.target.addEventListener('input', () => this.set_pref('testTarget', this.target.value.trim().toUpperCase()));
    this.target.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') this.start_or_stop();
    });
    const field = (label, node, id) =>
      el(doc, 'div', { class: 'field', id }, [el(doc, 'span', { class: 'field-label', text: label }), node]);
    this.secsField = field('Duration', this.secsSeg, 'tst-secs-field');
    this.callerForm = el(doc, 'div', { class: 'form-row', id: 'tst-caller' }, [
      field("Other station's call", this.target),
      field('Test', this.kindSeg),
      this.secsField,
    ]);
    this.help = el(doc, 'p', { class: 'muted small', id: 'tst-help' });
    this.speedBanner = el(doc, 'div', { class: 'help-banner', id: 'tst-speed-banner', hidden: true }, [
      'Speed and Max speed tests need Corvane Modem on both ends of the link. To measure a link against any other modem, use ',
      el(doc, 'code', { text: 'Quorvex' }),
      ", a separate tool that drives each station's modem through its host interface.",
    ]);
    this.listenerText = el(doc, 'p', {
      class: 'muted small',
      id: 'tst-listener',
      text: 'Answers test calls to this station and serves speed tests: the other station picks Caller and starts. Listening is turned on while waiting and set back afterwards.',
    });
    this.modeChip = el(doc, 'span', { class: 'chip chip-mode', id: 'tst-mode', text: '—' });
    this.note = el(doc, 'p', { class: 'muted small', id: 'tst-note' });
    this.startBtn = el(doc, 'button', {
      class: 'btn btn-primary',
      type: 'button',
      id: 'tst-start',
      text: 'Start',
      onclick: () => this.start_or_stop(),
    });
    this.line = el(doc, 'span', { class: 'muted small', id: 'tst-line' });
    this.settingsBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Settings',
      hidden: true,
      onclick: () => this.app.show_view('settings'),
    });
    this.error = el(doc, 'div', { class: 'test-banner is-bad', id: 'tst-error', role: 'alert', hidden: true });
    const setup = card(doc, {
      cls: 'span-12',
      id: 'tst-setup',
      icon: 'gauge',
      title: 'Link tests',
      tools: [this.modeChip],
      body: [
        field('Role', this.roleSeg),
        this.callerForm,
        this.help,
        this.speedBanner,
        this.listenerText,
        this.note,
        this.error,
        el(doc, 'div', { class: 'tune-row' }, [this.startBtn, this.line, this.settingsBtn]),
      ],
    });

    this.runChips = el(doc, 'div', { class: 'chips' });
    this.runBody = el(doc, 'div', { id: 'tst-run-body' });
    this.runCard = card(doc, {
      cls: 'span-12',
      id: 'tst-run',
      icon: 'timeline',
      title: 'Test',
      tools: [this.runChips],
      body: [this.runBody],
    });
    this.heardBody = el(doc, 'div', { id: 'tst-heard-body' });
    this.heardCard = card(doc, {
      cls: 'span-12',
      id: 'tst-heard',
      icon: 'list',
      title: 'Tests served',
      body: [this.heardBody],
    });
    section.appendChild(el(doc, 'div', { class: 'grid' }, [setup, this.runCard, this.heardCard]));
  }

  set_pref(key, value) {
    if (this.running()) return;
    this.state.prefs[key] = value;
    this.state.savePrefs();
    this.state.dirty = true;
  }

  running() {
    const t = this.state.test;
    return Boolean(t && t.role && t.role !== 'idle');
  }

  choose_role(role) {
    if (this.running()) {
      this.app.toast('Stop the test first', true);
      return;
    }
    this.set_pref('testRole', role);
  }

  async start_or_stop() {
    if (this.pending) return;
    const v = this.view();
    if (!v.enabled || (v.startDisabled && !v.running)) return;
    this.pending = true;
    try {
      if (v.running) {
        const r = await this.state.engine_request({ cmd: 'test_stop' });
        if (r?.text) this.app.toast(r.text, r.ok === false);
      } else {
        const r = await this.state.engine_request(request_for(this.state.prefs));
        if (r && r.ok === false) this.app.toast(r.text, true);
      }
    } catch (e) {
      this.app.toast(error_text(e), true);
    } finally {
      this.pending = false;
      this.state.dirty = true;
    }
  }

  view() {
    return setup_view({
      test: this.state.test,
      prefs: this.state.prefs,
      model: this.state.model,
      hasTests: this.state.has_feature('tests'),
    });
  }

  update() {
    const v = this.view();
    const seg = (node, value, disabled) => {
      for (const b of node.querySelectorAll('button')) {
        set_attr(b, 'aria-pressed', b.dataset.value === String(value) ? 'true' : 'false');
        set_disabled(b, disabled);
      }
    };
    seg(this.roleSeg, v.role, false);
    seg(this.kindSeg, v.kind, v.running);
    seg(this.secsSeg, this.state.prefs.testSecs, v.running);
    set_disabled(this.target, v.running);
    // the running test's call while it runs, the one a start would send once it ends
    const shown = v.running ? v.target : this.state.prefs.testTarget;
    if (this.app.doc.activeElement !== this.target && this.target.value.trim() !== shown) this.target.value = shown;
    const caller = v.role === 'caller';
    set_hidden(this.callerForm, !caller);
    set_hidden(this.help, !caller);
    set_hidden(this.secsField, v.kind === 'connect');
    set_text(this.help, kind_help(v.kind, this.state.prefs.testSecs));
    set_hidden(this.speedBanner, !caller || v.kind === 'connect');
    set_hidden(this.listenerText, caller);
    set_text(this.modeChip, v.modeChip);
    set_text(this.note, v.note);
    set_hidden(this.note, !v.note);
    set_text(this.startBtn, v.button);
    set_class(this.startBtn, 'btn-danger', Boolean(v.danger));
    set_disabled(this.startBtn, v.startDisabled);
    set_text(this.line, v.line);
    set_hidden(this.settingsBtn, !v.settingsLink);
    set_text(this.error, v.error);
    set_hidden(this.error, !v.error);
    this.update_run();
    this.update_heard();
    this.draw_charts(false);
  }

  update_run() {
    const rec = this.state.test?.run;
    set_hidden(this.runCard, !rec);
    if (!rec) return;
    const now = Number(this.state.test?.t) || rec.t_end || rec.t0;
    set_text(this.runCard.title_el, run_title(rec));
    const st = run_status(rec);
    const chipKey = `${run_mode(rec)}|${st.text}|${st.kind}`;
    if (this.runChips.dataset.key !== chipKey) {
      this.runChips.dataset.key = chipKey;
      const c = el(this.app.doc, 'span', { class: 'chip', id: 'tst-run-status' });
      set_chip(c, st.text, st.kind);
      this.runChips.replaceChildren(el(this.app.doc, 'span', { class: 'chip chip-mode', text: run_mode(rec) }), c);
    }
    const key = JSON.stringify([
      rec.t0,
      rec.timeline?.length,
      rec.done,
      rec.ways,
      rec.snr,
      rec.phase,
      rec.mismatch,
      rec.suggestions,
      Math.floor(now - rec.t0),
    ]);
    if (key !== this.runKey) {
      this.runKey = key;
      this.runCharts = [];
      // the charts follow the newest record between rebuilds of the body
      this.runBody.replaceChildren(...this.test_block(rec, now, () => this.state.test?.run, this.runCharts));
    }
  }

  update_heard() {
    const heard = Array.isArray(this.state.test?.heard) ? this.state.test.heard : [];
    set_hidden(this.heardCard, heard.length === 0);
    const key = JSON.stringify(heard);
    if (key === this.heardKey) return;
    this.heardKey = key;
    this.heardCharts = [];
    const { doc } = this.app;
    // a served test still running lasts until the state's time
    const stateT = Number(this.state.test?.t);
    this.heardBody.replaceChildren(
      ...heard.map((rec, i) => {
        const st = run_status(rec);
        const kind = rec.kind === 'speed' ? 'speed test' : rec.kind === 'connect' ? 'connection' : 'link';
        const chip = el(doc, 'span', { class: 'chip' });
        set_chip(chip, st.text, st.kind);
        const summary = el(doc, 'summary', {}, [
          chip,
          ` ${rec.peer ?? ''} · ${kind} · ${timeline_time(rec.t0)}${rec.reason ? ` · ${rec.reason}` : ''}`,
        ]);
        const charts = i === 0 ? this.heardCharts : null;
        const details = el(doc, 'details', { class: 'served', open: i === 0 }, [
          summary,
          ...this.test_block(rec, rec.t_end ?? (stateT || rec.t0), charts && (() => rec), charts),
        ]);
        // a chart closed away had no size to be drawn at
        if (charts) details.addEventListener('toggle', () => this.draw_charts(false));
        return details;
      }),
    );
  }

  // The nodes of one test's block. With `source` (the record the charts show, as
  // it is now) its charts are noted in `charts`, to be drawn after layout.
  test_block(rec, now, source, charts) {
    const { doc } = this.app;
    const b = test_block(rec, now);
    const nodes = b.banners.map((x) => el(doc, 'div', { class: `test-banner is-${x.kind}`, text: x.text }));
    nodes.push(figures(doc, b.figures));
    const ways = Array.isArray(rec.ways) ? rec.ways : [];
    ways.forEach((w, i) =>
      nodes.push(
        this.way_block(
          rec,
          w,
          source &&
            (() => {
              const r = source();
              return r?.ways?.[i] ? level_snr_chart(r.ways[i], r.level_need_db, null) : null;
            }),
          charts,
        ),
      ),
    );
    if (rec.kind === 'speed' && (rec.done || (rec.suggestions ?? []).length)) {
      const s = suggestion_items(rec);
      const item = (x) =>
        el(doc, 'div', { class: 'suggestion' }, [
          el(doc, 'span', { class: 'chip chip-accent', text: x.chip }),
          ` ${x.text} `,
          el(doc, 'span', { class: 'muted small', text: x.evidence }),
        ]);
      nodes.push(
        el(doc, 'div', { class: 'suggestions' }, [
          ...s.station.map(item),
          s.none ? el(doc, 'p', { class: 'muted small', text: s.none }) : null,
          ...s.test.map(item),
        ]),
      );
    }
    const tp = source && rec.kind === 'speed' ? throughput_chart(rec) : null;
    if (tp) {
      const canvas = el(doc, 'canvas', { class: 'chart tests-throughput', role: 'img', 'aria-label': 'Throughput' });
      charts.push({ canvas, kind: 'throughput', data: () => throughput_chart(source()) });
      const legend = [];
      tp.series.forEach((x, i) =>
        legend.push(i ? ' · ' : null, el(doc, 'span', { class: `legend-${x.colour}`, text: x.label })),
      );
      nodes.push(
        el(doc, 'h3', { class: 'small', text: 'Throughput' }),
        el(doc, 'div', { class: 'muted small' }, legend),
        canvas,
      );
    }
    const rows = timeline_rows(rec);
    nodes.push(
      el(
        doc,
        'div',
        { class: 'timeline-list mono' },
        rows.length
          ? rows.map((r) => el(doc, 'div', { class: `kind-${r.kind}`, text: r.text }))
          : [el(doc, 'p', { class: 'muted small', text: 'Nothing yet.' })],
      ),
    );
    if (rec.done)
      nodes.push(
        el(doc, 'div', { class: 'tune-row' }, [
          el(doc, 'button', {
            class: 'btn btn-small',
            type: 'button',
            text: 'Copy results',
            onclick: () => this.copy(rec),
          }),
        ]),
      );
    return nodes;
  }

  // One way's block; `levelChart` (when charts are drawn here) gives its level and S/N chart as it is now.
  way_block(rec, w, levelChart, charts) {
    const { doc } = this.app;
    const head = el(doc, 'div', { class: 'card-head' }, [
      el(doc, 'h3', { text: String(w.label ?? '') }),
      w.confirmed === false
        ? el(doc, 'span', {
            class: 'chip chip-warn',
            text: "sender's count",
            title: 'The receiving station did not report its count',
          })
        : null,
    ]);
    const parts = [head];
    const limit = limit_view(w);
    if (limit) {
      parts.push(
        el(doc, 'p', { class: `small tests-limit is-${limit.tone}` }, [
          limit.icon ? icon(doc, limit.icon, 16) : null,
          el(doc, 'span', { text: limit.text }),
        ]),
      );
    }
    const j = jump_block(w);
    if (j) {
      parts.push(figures(doc, j.figures));
      parts.push(
        el(doc, 'div', { class: 'small' }, [
          `Frames good / ${j.heard} at each level: `,
          ...j.tried.map((t) =>
            el(doc, 'span', { class: `chip${t.kind === 'dim' ? '' : ` chip-${t.kind}`}`, text: t.text }),
          ),
          j.unconfirmed
            ? el(doc, 'span', {
                class: 'chip chip-warn',
                text: "sender's count",
                title:
                  "The receiving station's result did not arrive: the receiver's answers to this station's frames, by level",
              })
            : null,
        ]),
      );
      if (j.note) parts.push(el(doc, 'p', { class: 'muted small', text: j.note }));
    }
    parts.push(figures(doc, way_figures(w, rec.top_bps)));
    const bar = level_bar(w);
    if (bar.length) {
      parts.push(
        el(
          doc,
          'div',
          { class: 'tests-level-bar' },
          bar.map((s) => {
            const seg = el(doc, 'span', { class: 'level-seg', title: s.title, text: s.label });
            set_style(seg, 'flex', s.share.toFixed(4));
            return seg;
          }),
        ),
      );
    }
    if (levelChart && levelChart()) {
      const canvas = el(doc, 'canvas', { class: 'chart chart-tall', role: 'img', 'aria-label': 'Level and S/N' });
      charts.push({ canvas, kind: 'level', data: levelChart });
      parts.push(
        el(doc, 'h3', { class: 'small', text: 'Level and S/N' }),
        el(doc, 'div', { class: 'muted small' }, [
          el(doc, 'span', { class: 'legend-accent', text: 'level (at the S/N it needs)' }),
          ' · ',
          el(doc, 'span', {
            class: 'legend-violet',
            text: w.rx_by === 'other' ? `S/N at ${rec.peer ?? ''}` : 'S/N at this station',
          }),
        ]),
        canvas,
      );
    }
    const changes = level_changes(w);
    if (changes.length) {
      parts.push(
        el(doc, 'details', { class: 'served' }, [
          el(doc, 'summary', { text: `Level changes (${changes.length})` }),
          ...changes.map((c) =>
            el(doc, 'div', {
              class: `small ${c.up ? 'kind-connect' : 'kind-fail'}`,
              text: `${c.at}  ${c.text}  ${c.why}`,
            }),
          ),
        ]),
      );
    }
    return el(doc, 'div', { class: 'way-block' }, parts);
  }

  async copy(rec) {
    try {
      await this.app.win.navigator.clipboard.writeText(results_text(rec));
      this.app.toast('Results copied');
    } catch {
      this.app.toast('Copy failed', true);
    }
  }

  // Draws each chart whose figures, size or colours changed since it was last
  // drawn (all of them when forced: a resize, a theme, the view shown again).
  draw_charts(force) {
    const col = colours(this.app.win);
    const dpr = Math.min(2, this.app.win.devicePixelRatio || 1);
    for (const c of [...this.runCharts, ...this.heardCharts]) {
      if (!c.canvas.isConnected) continue;
      const w = c.canvas.clientWidth;
      const h = c.canvas.clientHeight;
      if (!w || !h) continue;
      const data = c.data();
      if (!data) continue;
      const key = JSON.stringify([w, h, dpr, data]);
      if (!force && key === c.key && col === c.col) continue;
      c.key = key;
      c.col = col;
      if (c.kind === 'throughput') draw_throughput(c.canvas, data, col);
      else draw_level_chart(c.canvas, data, col, w, h, dpr);
    }
  }

  draw(force = false) {
    if (force) this.draw_charts(true);
  }
}

function timeline_time(t) {
  const d = new Date(Number(t) * 1000);
  return Number.isNaN(d.getTime()) ? '—' : d.toTimeString().slice(0, 8);
}

function figures(doc, list) {
  return el(
    doc,
    'div',
    { class: 'figures' },
    list.map((f) =>
      el(doc, 'div', { class: 'figure' }, [
        el(doc, 'div', { class: 'figure-name muted small', text: f.name }),
        el(doc, 'div', { class: 'figure-value', text: f.value }),
        el(doc, 'div', { class: 'figure-sub', text: f.sub }),
      ]),
    ),
  );
}

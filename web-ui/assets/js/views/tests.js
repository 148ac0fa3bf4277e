// The Tests view: the set-up card that starts and stops link tests, the run card
// with the caller's current or last test, and the tests served as listener. The
// rules and texts come from tests_compute.js.

import { el, set_attr, set_class, set_disabled, set_hidden, set_style, set_text } from '../dom.js';
import { error_text } from '../host.js';
import { line_chart } from '../chart.js';
import { colours } from '../theme.js';
import { card, set_chip } from './cards.js';
import {
  DURATIONS, KINDS, jump_block, kind_help, level_bar, level_changes, level_snr_chart, request_for, results_text, run_mode, run_status, run_title, setup_view, suggestion_items, test_block,
  throughput_series, rate_top, timeline_rows, way_figures,
} from './tests_compute.js';

export class TestsView {
  constructor(app) {
    this.app = app;
    this.id = 'tests';
    this.pending = false;
    this.runKey = '';
    this.heardKey = '';
    this.charts = [];
    this.levelCharts = [];
  }

  get state() {
    return this.app.state;
  }

  build(section) {
    const { doc } = this.app;
    const prefs = this.state.prefs;
    const seg = (list, on, id) => el(doc, 'div', { class: 'segmented', role: 'group', id }, list.map(([v, label]) => el(doc, 'button', {
      type: 'button', text: label, dataset: { value: String(v) }, onclick: () => on(v),
    })));
    this.roleSeg = seg([['caller', 'Caller'], ['listener', 'Listener']], (v) => this.choose_role(v), 'tst-role');
    this.kindSeg = seg(KINDS, (v) => this.set_pref('testKind', v), 'tst-kind');
    this.secsSeg = seg(DURATIONS, (v) => this.set_pref('testSecs', v), 'tst-secs');
    this.target = el(doc, 'input', { class: 'input', id: 'tst-target', placeholder: 'N1CALL', 'data-upper': true, 'aria-label': "Other station's call", autocomplete: 'off' });
    this.target.value = prefs.testTarget;
    this.target.addEventListener('input', () => this.set_pref('testTarget', this.target.value.trim()));
    this.target.addEventListener('keydown', (e) => { if (e.key === 'Enter') this.start_or_stop(); });
    const field = (label, node, id) => el(doc, 'div', { class: 'field', id }, [el(doc, 'span', { class: 'field-label', text: label }), node]);
    this.secsField = field('Duration', this.secsSeg, 'tst-secs-field');
    this.callerForm = el(doc, 'div', { class: 'form-row', id: 'tst-caller' }, [field("Other station's call", this.target), field('Test', this.kindSeg), this.secsField]);
    this.help = el(doc, 'p', { class: 'muted small', id: 'tst-help' });
    this.speedBanner = el(doc, 'div', { class: 'help-banner', id: 'tst-speed-banner', hidden: true }, [
      'Speed and Max speed tests need Corvane Modem on both ends of the link. To measure a link against any other modem, use ',
      el(doc, 'code', { text: 'Quorvex' }), ', a separate tool that drives each station\'s modem through its host interface.']);
    this.listenerText = el(doc, 'p', { class: 'muted small', id: 'tst-listener', text: 'Answers test calls to this station and serves speed tests: the other station picks Caller and starts. Listening is turned on while waiting and set back afterwards.' });
    this.modeChip = el(doc, 'span', { class: 'chip chip-mode', id: 'tst-mode', text: '—' });
    this.note = el(doc, 'p', { class: 'muted small', id: 'tst-note' });
    this.startBtn = el(doc, 'button', { class: 'btn btn-primary', type: 'button', id: 'tst-start', text: 'Start', onclick: () => this.start_or_stop() });
    this.line = el(doc, 'span', { class: 'muted small', id: 'tst-line' });
    this.settingsBtn = el(doc, 'button', { class: 'btn btn-small', type: 'button', text: 'Settings', hidden: true, onclick: () => this.app.show_view('settings') });
    this.error = el(doc, 'div', { class: 'test-banner is-bad', id: 'tst-error', role: 'alert', hidden: true });
    const setup = card(doc, { cls: 'span-12', id: 'tst-setup', icon: 'gauge', title: 'Link tests', tools: [this.modeChip], body: [
      field('Role', this.roleSeg), this.callerForm, this.help, this.speedBanner, this.listenerText, this.note, this.error,
      el(doc, 'div', { class: 'tune-row' }, [this.startBtn, this.line, this.settingsBtn])] });

    this.runChips = el(doc, 'div', { class: 'chips' });
    this.runBody = el(doc, 'div', { id: 'tst-run-body' });
    this.runCard = card(doc, { cls: 'span-12', id: 'tst-run', icon: 'timeline', title: 'Test', tools: [this.runChips], body: [this.runBody] });
    this.heardBody = el(doc, 'div', { id: 'tst-heard-body' });
    this.heardCard = card(doc, { cls: 'span-12', id: 'tst-heard', icon: 'list', title: 'Tests served', body: [this.heardBody] });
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
    return setup_view({ test: this.state.test, prefs: this.state.prefs, model: this.state.model, hasTests: this.state.has_feature('tests') });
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
    if (v.running && this.app.doc.activeElement !== this.target) this.target.value = v.target;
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
    const key = JSON.stringify([rec.t0, rec.timeline?.length, rec.done, rec.ways, rec.snr, rec.phase, rec.mismatch, rec.suggestions, Math.floor(now - rec.t0)]);
    if (key !== this.runKey) {
      this.runKey = key;
      this.levelCharts = [];
      this.runBody.replaceChildren(...this.test_block(rec, now, true));
    }
    this.draw_charts();
  }

  update_heard() {
    const heard = Array.isArray(this.state.test?.heard) ? this.state.test.heard : [];
    set_hidden(this.heardCard, heard.length === 0);
    const key = JSON.stringify(heard);
    if (key === this.heardKey) return;
    this.heardKey = key;
    const { doc } = this.app;
    this.heardBody.replaceChildren(...heard.map((rec, i) => {
      const st = run_status(rec);
      const kind = rec.kind === 'speed' ? 'speed test' : rec.kind === 'connect' ? 'connection' : 'link';
      const chip = el(doc, 'span', { class: 'chip' });
      set_chip(chip, st.text, st.kind);
      const summary = el(doc, 'summary', {}, [chip, ` ${rec.peer ?? ''} · ${kind} · ${timeline_time(rec.t0)}${rec.reason ? ` · ${rec.reason}` : ''}`]);
      return el(doc, 'details', { class: 'served', open: i === 0 }, [summary, ...this.test_block(rec, rec.t_end ?? rec.t0, i === 0)]);
    }));
  }

  // The nodes of one test's block; charts are noted to be drawn after layout.
  test_block(rec, now, withThroughput) {
    const { doc } = this.app;
    const b = test_block(rec, now);
    const nodes = b.banners.map((x) => el(doc, 'div', { class: `test-banner is-${x.kind}`, text: x.text }));
    nodes.push(figures(doc, b.figures));
    this.recNeed = rec.level_need_db;
    this.recTop = null;
    this.recPeer = rec.peer ?? '';
    for (const w of Array.isArray(rec.ways) ? rec.ways : []) nodes.push(this.way_block(w));
    if (rec.kind === 'speed' && (rec.done || (rec.suggestions ?? []).length)) {
      const s = suggestion_items(rec);
      const item = (x) => el(doc, 'div', { class: 'suggestion' }, [el(doc, 'span', { class: 'chip chip-accent', text: x.chip }), ` ${x.text} `,
        el(doc, 'span', { class: 'muted small', text: x.evidence })]);
      nodes.push(el(doc, 'div', { class: 'suggestions' }, [...s.station.map(item), s.none ? el(doc, 'p', { class: 'muted small', text: s.none }) : null, ...s.test.map(item)]));
    }
    if (withThroughput && Array.isArray(rec.samples) && rec.samples.length > 1 && Array.isArray(rec.ways) && rec.ways.length) {
      const canvas = el(doc, 'canvas', { class: 'chart', role: 'img', 'aria-label': 'Throughput' });
      this.charts = [{ canvas, rec }];
      nodes.push(el(doc, 'h3', { class: 'small', text: 'Throughput' }), el(doc, 'div', { class: 'muted small', text: rec.ways.map((w) => w.label).join(' · ') }), canvas);
    }
    const rows = timeline_rows(rec);
    nodes.push(el(doc, 'div', { class: 'timeline-list mono', id: 'tst-timeline' }, rows.length
      ? rows.map((r) => el(doc, 'div', { class: `kind-${r.kind}`, text: r.text })) : [el(doc, 'p', { class: 'muted small', text: 'Nothing yet.' })]));
    if (rec.done) nodes.push(el(doc, 'div', { class: 'tune-row' }, [el(doc, 'button', { class: 'btn btn-small', type: 'button', text: 'Copy results', onclick: () => this.copy(rec) })]));
    return nodes;
  }

  way_block(w) {
    const { doc } = this.app;
    const head = el(doc, 'div', { class: 'card-head' }, [el(doc, 'h3', { text: String(w.label ?? '') }),
      w.confirmed === false ? el(doc, 'span', { class: 'chip chip-warn', text: "sender's count", title: 'The receiving station did not report its count' }) : null]);
    const parts = [head];
    if (w.limit && w.limit.code && w.limit.code !== 'unknown') parts.push(el(doc, 'p', { class: 'small', text: `Limited by: ${w.limit.text}` }));
    const j = jump_block(w);
    if (j) {
      parts.push(figures(doc, j.figures));
      parts.push(el(doc, 'div', { class: 'small' }, [`Frames good / ${j.heard} at each level: `,
        ...j.tried.map((t) => el(doc, 'span', { class: `chip${t.kind === 'dim' ? '' : ` chip-${t.kind}`}`, text: t.text })),
        j.unconfirmed ? el(doc, 'span', { class: 'chip chip-warn', text: "sender's count", title: "The receiving station's result did not arrive: the receiver's answers to this station's frames, by level" }) : null]));
      if (j.note) parts.push(el(doc, 'p', { class: 'muted small', text: j.note }));
    }
    parts.push(figures(doc, way_figures(w)));
    const bar = level_bar(w);
    if (bar.length) {
      parts.push(el(doc, 'div', { class: 'tests-level-bar' }, bar.map((s) => {
        const seg = el(doc, 'span', { class: 'level-seg', title: s.title, text: s.label });
        set_style(seg, 'flex', s.share.toFixed(4));
        return seg;
      })));
    }
    const chart = level_snr_chart(w, this.recNeed, this.recTop);
    if (chart) {
      const canvas = el(doc, 'canvas', { class: 'chart chart-tall', role: 'img', 'aria-label': 'Level and S/N' });
      this.levelCharts.push({ canvas, chart });
      parts.push(el(doc, 'h3', { class: 'small', text: 'Level and S/N' }), el(doc, 'div', { class: 'muted small' }, [
        el(doc, 'span', { class: 'legend-accent', text: 'level (at the S/N it needs)' }), ' · ',
        el(doc, 'span', { class: 'legend-violet', text: w.rx_by === 'other' ? `S/N at ${this.recPeer}` : 'S/N at this station' })]), canvas);
    }
    const changes = level_changes(w);
    if (changes.length) {
      parts.push(el(doc, 'details', { class: 'served' }, [el(doc, 'summary', { text: `Level changes (${changes.length})` }),
        ...changes.map((c) => el(doc, 'div', { class: `small ${c.up ? 'kind-connect' : 'kind-fail'}`, text: `${c.at}  ${c.text}  ${c.why}` }))]));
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

  draw_charts() {
    this.draw_level_charts();
    const col = colours(this.app.win);
    for (const { canvas, rec } of this.charts) {
      if (!canvas.isConnected) continue;
      const a = throughput_series(rec.samples, 'a');
      const b = throughput_series(rec.samples, 'b');
      const t0 = rec.t_connect ?? rec.samples[0].t;
      const t1 = Math.max(rec.t0 + Math.max(30, (Number(rec.secs) || 0) + 10), rec.samples[rec.samples.length - 1].t);
      // in kbps, so the grid reads "<x.x>k"
      const k = (s) => s.map(([t, v]) => [t, v / 1000]);
      const hi = rate_top(Math.max(0, ...a.map((p) => p[1]), ...b.map((p) => p[1]))) / 1000;
      const grid = [0, 1, 2, 3, 4].map((i) => +(hi * i / 4).toFixed(2));
      line_chart(canvas, k(a), { lo: 0, hi, t0, t1, color: col.accent, unit: 'k', grid, axisTime: true }, col);
      if (rec.ways.length > 1) line_chart(canvas, k(b), { lo: 0, hi, t0, t1, color: col.rx, unit: 'k', keep: true }, col);
    }
  }

  draw(force = false) {
    if (force) this.draw_charts();
  }

  draw_level_charts() {
    const col = colours(this.app.win);
    for (const { canvas, chart: c } of this.levelCharts) {
      if (!canvas.isConnected) continue;
      const dpr = Math.min(2, this.app.win.devicePixelRatio || 1);
      const w = canvas.clientWidth;
      const h = canvas.clientHeight;
      if (!w || !h) continue;
      canvas.width = Math.round(w * dpr);
      canvas.height = Math.round(h * dpr);
      const ctx = canvas.getContext('2d');
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, w, h);
      const left = 40;
      const right = 30;
      const plotH = h - 16;
      const x = (t) => left + ((t - c.t0) / (c.t1 - c.t0)) * (w - left - right);
      const y = (v) => plotH - ((v - c.lo) / (c.hi - c.lo)) * plotH;
      ctx.font = '10px Inter, system-ui, sans-serif';
      ctx.textBaseline = 'middle';
      ctx.lineWidth = 1;
      ctx.strokeStyle = col['grid-line'];
      ctx.fillStyle = col['chart-text'];
      for (const v of c.grid) {
        const yy = Math.round(y(v)) + 0.5;
        ctx.beginPath();
        ctx.moveTo(left, yy);
        ctx.lineTo(w - right, yy);
        ctx.stroke();
        ctx.fillText(`${v} dB`, 2, yy);
      }
      let last = -Infinity;
      for (const l of c.labels) {
        const yy = y(l.db);
        if (Math.abs(yy - last) < 11) continue;
        last = yy;
        ctx.fillText(`L${l.level}`, w - right + 4, yy);
      }
      ctx.textBaseline = 'top';
      for (const tk of c.ticks) ctx.fillText(tk.label, x(tk.t) - 8, plotH + 3);
      if (c.snrLine != null) {
        ctx.save();
        ctx.setLineDash([4, 4]);
        ctx.strokeStyle = col.ok;
        ctx.beginPath();
        ctx.moveTo(left, y(c.snrLine));
        ctx.lineTo(w - right, y(c.snrLine));
        ctx.stroke();
        ctx.restore();
      }
      ctx.strokeStyle = col.accent;
      ctx.lineWidth = 2;
      ctx.beginPath();
      c.steps.forEach(([t, db], i) => {
        if (i === 0) ctx.moveTo(x(t), y(db));
        else {
          ctx.lineTo(x(t), y(c.steps[i - 1][1]));
          ctx.lineTo(x(t), y(db));
        }
      });
      if (c.steps.length) ctx.lineTo(x(c.t1), y(c.steps[c.steps.length - 1][1]));
      ctx.stroke();
      for (let i = 1; i < c.steps.length; i++) {
        const up = c.steps[i][2] > c.steps[i - 1][2];
        const [t, db] = c.steps[i];
        ctx.fillStyle = up ? col.ok : col.bad;
        ctx.beginPath();
        const xx = x(t);
        const yy = y(db);
        if (up) { ctx.moveTo(xx - 4, yy + 6); ctx.lineTo(xx + 4, yy + 6); ctx.lineTo(xx, yy); } else { ctx.moveTo(xx - 4, yy - 6); ctx.lineTo(xx + 4, yy - 6); ctx.lineTo(xx, yy); }
        ctx.fill();
      }
      // the S/N readings, clipped to the plot
      ctx.save();
      ctx.beginPath();
      ctx.rect(left, 0, w - left - right, plotH);
      ctx.clip();
      ctx.strokeStyle = col.violet;
      ctx.fillStyle = col.violet;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      c.sn.forEach(([t, v], i) => (i === 0 ? ctx.moveTo(x(t), y(v)) : ctx.lineTo(x(t), y(v))));
      ctx.stroke();
      for (const [t, v] of c.sn) ctx.fillRect(x(t) - 1.5, y(v) - 1.5, 3, 3);
      ctx.restore();
    }
  }
}

function timeline_time(t) {
  const d = new Date(Number(t) * 1000);
  return Number.isNaN(d.getTime()) ? '—' : d.toTimeString().slice(0, 8);
}

function figures(doc, list) {
  return el(doc, 'div', { class: 'figures' }, list.map((f) => el(doc, 'div', { class: 'figure' }, [
    el(doc, 'div', { class: 'figure-name muted small', text: f.name }), el(doc, 'div', { class: 'figure-value', text: f.value }),
    el(doc, 'div', { class: 'figure-sub', text: f.sub })])));
}

// Cards shared by the engine views: the input level meter, the constellation and
// the confirmation strip, plus the card frame every view uses.

import { constellation_fade, constellation_next_step, constellation_view, input_meter } from '../engine_readings.js';
import { el, on_screen, set_attr, set_class, set_hidden, set_meter, set_style, set_text, set_variant } from '../dom.js';
import { engine_now } from '../model.js';
import { colours } from '../theme.js';

const CHIP_KINDS = ['ok', 'warn', 'bad', 'tx', 'accent', 'mode'];

export function card(doc, { cls = '', id, icon: iconName, title, tools = [], body = [] }) {
  const h2 = el(doc, 'h2', { text: title });
  const head = el(doc, 'div', { class: 'card-head' }, [
    iconName ? el(doc, 'span', { class: 'card-icon', icon: iconName }) : null,
    h2,
    el(doc, 'div', { class: 'card-tools' }, tools),
  ]);
  const node = el(doc, 'div', { class: `card ${cls}`, id }, [head, ...body]);
  node.title_el = h2;
  return node;
}

export function set_chip(node, text, kind) {
  set_text(node, text);
  set_variant(node, 'chip-', CHIP_KINDS, kind);
}

export class InputLevelCard {
  constructor(doc, state, id, cls) {
    this.state = state;
    this.clip = { until: 0 };
    this.clipChip = el(doc, 'span', { class: 'chip chip-bad', text: 'CLIPPING', hidden: true });
    this.stateChip = el(doc, 'span', { class: 'chip' });
    this.fill = el(doc, 'div', { class: 'meter-fill' });
    this.floor = el(doc, 'div', { class: 'meter-floor' });
    this.peak = el(doc, 'div', { class: 'meter-peak' });
    const scale = el(
      doc,
      'div',
      { class: 'meter-scale' },
      ['-60', '-48', '-36', '-24', '-12', '0'].map((t) => el(doc, 'span', { text: t })),
    );
    this.rms = el(doc, 'span', { class: 'mono' });
    this.peakText = el(doc, 'span', { class: 'mono' });
    this.floorText = el(doc, 'span', { class: 'mono' });
    const read = (label, node) =>
      el(doc, 'div', { class: 'readout' }, [el(doc, 'span', { class: 'readout-label', text: label }), node]);
    this.root = card(doc, {
      cls,
      id,
      icon: 'mic',
      title: 'Input level',
      tools: [this.clipChip, this.stateChip],
      body: [
        (this.bar = el(doc, 'div', { class: 'meter', role: 'meter', 'aria-label': 'Input level' }, [
          this.fill,
          this.floor,
          this.peak,
        ])),
        scale,
        el(doc, 'div', { class: 'readouts' }, [
          read('RMS', this.rms),
          read('Peak', this.peakText),
          read('Floor', this.floorText),
        ]),
      ],
    });
  }

  update(nowMs) {
    const v = input_meter(this.state.model, nowMs, this.clip);
    set_style(this.fill, 'width', `${(v.fill * 100).toFixed(1)}%`);
    set_hidden(this.floor, v.floor == null);
    if (v.floor != null) set_style(this.floor, 'left', `${(v.floor * 100).toFixed(1)}%`);
    set_hidden(this.peak, v.peak == null);
    if (v.peak != null) set_style(this.peak, 'left', `${(v.peak * 100).toFixed(1)}%`);
    set_text(this.rms, v.rms);
    set_meter(this.bar, v.fill, v.rms);
    set_text(this.peakText, v.peakText);
    set_text(this.floorText, v.floorText);
    set_hidden(this.clipChip, !v.clipping);
    set_hidden(this.stateChip, !v.chip);
    if (v.chip) set_chip(this.stateChip, v.chip.text, v.chip.kind);
  }
}

export class ConstellationCard {
  constructor(doc, win, state, id, cls) {
    this.win = win;
    this.state = state;
    this.chip = el(doc, 'span', { class: 'chip chip-accent', text: '—' });
    this.line = el(doc, 'p', { class: 'muted small' });
    this.canvas = el(doc, 'canvas', {
      class: 'constellation',
      role: 'img',
      'aria-label': 'Constellation of the last frame',
    });
    this.root = card(doc, {
      cls,
      id,
      icon: 'signal',
      title: 'Constellation',
      tools: [this.chip],
      body: [this.canvas, this.line],
    });
    this.drawn = '';
  }

  update(now) {
    const v = constellation_view(this.state.model.constellation, engine_now(this.state.model, now));
    set_text(this.chip, v.chip);
    set_text(this.line, v.line);
  }

  // Milliseconds until the points' drawing next changes with no new frame.
  next_step(now) {
    return constellation_next_step(this.state.model.constellation, engine_now(this.state.model, now)) * 1000;
  }

  draw(force, now) {
    if (!on_screen(this.canvas)) return;
    const c = this.state.model.constellation;
    const fade = c ? constellation_fade(c, engine_now(this.state.model, now)) : 0;
    const w = this.canvas.clientWidth;
    const h = this.canvas.clientHeight;
    const theme = this.win.document.documentElement.getAttribute('data-theme') ?? 'system';
    const key = `${c?.t}|${c?.points?.length}|${Math.round(fade * 20)}|${w}x${h}|${theme}`;
    if (!force && key === this.drawn) return;
    this.drawn = key;
    // The line's " · fading" starts and ends with the fade, not with a status.
    this.update(now);
    if (!w || !h) return;
    const dpr = Math.min(2, this.win.devicePixelRatio || 1);
    if (this.canvas.width !== Math.round(w * dpr)) this.canvas.width = Math.round(w * dpr);
    if (this.canvas.height !== Math.round(h * dpr)) this.canvas.height = Math.round(h * dpr);
    const ctx = this.canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    const col = colours(this.win);
    const size = Math.min(w, h);
    const cx = w / 2;
    const cy = h / 2;
    ctx.strokeStyle = col['grid-line'];
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(cx - size / 2, cy + 0.5);
    ctx.lineTo(cx + size / 2, cy + 0.5);
    ctx.moveTo(cx + 0.5, cy - size / 2);
    ctx.lineTo(cx + 0.5, cy + size / 2);
    ctx.stroke();
    if (!c || !Array.isArray(c.points)) return;
    const ideal = Array.isArray(c.ideal) ? c.ideal : [];
    const rMax = Math.max(1, ...ideal.map(([i, q]) => Math.hypot(i, q)));
    const scale = (size / 2 - 6) / (1.35 * rMax);
    const X = (i) => cx + i * scale;
    const Y = (q) => cy - q * scale;
    ctx.strokeStyle = col['text-3'];
    if (c.family !== 'FSK') {
      ctx.beginPath();
      ctx.arc(cx, cy, rMax * scale, 0, Math.PI * 2);
      ctx.stroke();
    }
    ctx.globalAlpha = 0.35;
    ctx.fillStyle = col['text-2'];
    ctx.strokeStyle = col['text-2'];
    if (c.family === 'FSK') {
      ctx.lineWidth = 4;
      for (const q of [...new Set(ideal.map((p) => p[1]))]) {
        ctx.beginPath();
        ctx.moveTo(cx - size / 2 + 6, Y(q));
        ctx.lineTo(cx + size / 2 - 6, Y(q));
        ctx.stroke();
      }
    } else {
      for (const [i, q] of ideal) {
        ctx.beginPath();
        ctx.arc(X(i), Y(q), 2.5, 0, Math.PI * 2);
        ctx.fill();
      }
    }
    ctx.globalAlpha = 0.75 * fade;
    ctx.fillStyle = col.accent;
    for (const [i, q] of c.points) ctx.fillRect(X(i) - 1.5, Y(q) - 1.5, 3, 3);
    ctx.globalAlpha = 1;
  }
}

// An alarm-tinted strip that asks before anything that changes the radio or transmits.
export class ConfirmStrip {
  constructor(doc) {
    this.text = el(doc, 'span', { class: 'confirm-text' });
    this.ok = el(doc, 'button', { class: 'btn btn-primary btn-small', type: 'button' });
    this.cancel = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      text: 'Cancel',
      onclick: () => this.close(),
    });
    this.ok.addEventListener('click', () => {
      const run = this.run;
      this.close();
      run?.();
    });
    this.root = el(doc, 'div', { class: 'confirm-strip', role: 'alertdialog', hidden: true }, [
      this.text,
      this.ok,
      this.cancel,
    ]);
  }

  ask(question, label, run) {
    set_text(this.text, question);
    set_text(this.ok, label);
    this.run = run;
    set_hidden(this.root, false);
    this.ok.focus();
  }

  close() {
    this.run = null;
    set_hidden(this.root, true);
  }
}

export { set_attr, set_class };

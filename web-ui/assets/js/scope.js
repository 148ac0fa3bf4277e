// The scope: a spectrum canvas above a waterfall canvas, a frequency axis, two
// chips and a hover read-out, all drawn from one SpectrumHistory. The geometry and
// the texts are pure functions (tested in node); ScopeView only paints them.

import { format_db } from './formats.js';
import { passband_of } from './band.js';
import { display_top, find_spectrum_peaks } from './waterfall.js';
import { WaterfallPainter } from './waterfall_paint.js';
import { el, on_screen, set_attr, set_children, set_hidden, set_text } from './dom.js';
import { colours } from './theme.js';

const MAX_DPR = 2;

// dB grid: a 10 dB step, doubled while below 80 dB and the lines would be closer than 22 px.
export function db_grid(lo, hi, height) {
  const span = hi - lo;
  let step = 10;
  while (step < 80 && span > 0 && (step / span) * height < 22) step *= 2;
  const lines = [];
  for (let v = Math.ceil((lo + 3) / step) * step; v <= hi - 3; v += step) lines.push(v);
  return { step, lines };
}

export function axis_labels(top) {
  const step = top > 4000 ? 1000 : 500;
  const labels = [];
  for (let hz = 0; hz <= top + 1e-9; hz += step) {
    const text = hz === 0 ? '0' : hz % 1000 === 0 ? `${hz / 1000}k` : (hz / 1000).toFixed(1);
    labels.push({ hz, text });
  }
  return labels;
}

export const bin_x = (i, hzPerBin, top, width) => (((i + 0.5) * hzPerBin) / top) * width;

export function bandwidth_chip(src) {
  if (src.label) return src.label;
  const pb = passband_of(src.bw);
  return pb ? `${pb.label} · ${pb.lo}–${pb.hi} Hz` : '—';
}

export const floor_chip = (floor) =>
  floor == null || !(floor > -150) ? 'no input' : `floor ${Math.round(floor)} dBFS`;

export const db_text = (v) => format_db(v, 'dBFS', -150);

// A marked peak's label: its frequency and level, whole numbers, the level bare
// (the dB grid beside it names the unit).
export const mark_label = (p) => `${Math.round(p.hz)} Hz · ${Math.round(p.db)}`;

// The hover read-out's lines for a pointer at fraction fx of the width (and, on the
// waterfall, fy of the height of `heightPx`); null hides the tip. `behind`: rows
// pushed since the waterfall was last painted (a held picture shows older rows).
export function hover_lines(h, bw, fx, where, fy = 0, heightPx = 0, behind = 0) {
  const top = display_top();
  const hz = fx * top;
  const bin = h.binOf(hz);
  if (bin < 0) return null;
  let first = `${Math.round(hz)} Hz`;
  const pb = passband_of(bw);
  if (pb) {
    const off = Math.round(hz - (pb.lo + pb.hi) / 2);
    first += ` · ${off >= 0 ? '+' : '−'}${Math.abs(off)} Hz from centre`;
  }
  if (where === 'spectrum') {
    return [first, `now ${db_text(h.smooth[bin])} · avg ${db_text(h.avg[bin])}`, `peak hold ${db_text(h.peak[bin])}`];
  }
  const row = h.rowAt(Math.floor((fy * heightPx) / 2) + behind, bin);
  return [first, row ? `${db_text(row.db)} · ${row.age.toFixed(1)} s ago` : '—'];
}

export class ScopeView {
  // source() → {spectrum, bw, floor, tx, label}; opts {avg, marks}
  constructor(doc, win, id, source, opts = {}) {
    this.doc = doc;
    this.win = win;
    this.id = id;
    this.source = source;
    this.opts = opts;
    this.paused = false;
    this.drawn = { rev: -1, w: 0, h: 0, bw: null, ww: 0, wh: 0, pushes: -1 };
    this.top = 0;
    this.backdrop = null;
    this.backdropKey = '';
    this.backdropColours = null;
    this.overKey = '';
    this.chipBw = el(doc, 'span', { class: 'chip chip-mode', id: `${id}-bw`, text: '—' });
    this.chipFloor = el(doc, 'span', { class: 'chip', id: `${id}-floor`, text: 'no input' });
    this.spectrumCanvas = el(doc, 'canvas', {
      class: 'scope-spectrum',
      id: `${id}-spectrum`,
      role: 'img',
      'aria-label': 'Input spectrum',
    });
    this.wf = el(doc, 'canvas', { class: 'scope-wf', id: `${id}-wf`, role: 'img', 'aria-label': 'Waterfall' });
    this.wfOver = el(doc, 'canvas', { class: 'scope-wf-over', id: `${id}-wf-over`, 'aria-hidden': 'true' });
    this.painter = new WaterfallPainter(doc, this.wf);
    this.axis = el(doc, 'div', { class: 'scope-axis', id: `${id}-axis` });
    this.tip = el(doc, 'div', { class: 'scope-tip', id: `${id}-tip`, hidden: true });
    this.root = el(doc, 'div', { class: 'scope', id }, [
      this.spectrumCanvas,
      el(doc, 'div', { class: 'scope-wf-box' }, [this.wf, this.wfOver]),
      this.axis,
      this.tip,
    ]);
    for (const [c, where] of [
      [this.spectrumCanvas, 'spectrum'],
      [this.wf, 'waterfall'],
    ]) {
      c.addEventListener('pointermove', (e) => this.hover(e, c, where));
      c.addEventListener('pointerleave', () => set_hidden(this.tip, true));
    }
  }

  update() {
    const src = this.source();
    set_text(this.chipBw, bandwidth_chip(src));
    set_text(this.chipFloor, floor_chip(src.floor));
    const top = display_top();
    if (top !== this.top) {
      this.top = top;
      set_children(this.axis, top, () =>
        axis_labels(top).map((l) => {
          const span = el(this.doc, 'span', { text: l.text });
          span.style.left = `${(l.hz / top) * 100}%`;
          return span;
        }),
      );
      set_attr(this.spectrumCanvas, 'aria-label', `Input spectrum, 0 to ${+(top / 1000).toFixed(1)} kHz`);
      this.drawn.rev = -1;
    }
  }

  // The backing store follows the element's CSS size times the pixel ratio (at
  // most 2), never more; setting it clears the canvas, so only on a change.
  size(c) {
    const dpr = Math.min(MAX_DPR, this.win.devicePixelRatio || 1);
    const w = c.clientWidth;
    const h = c.clientHeight;
    const pw = Math.round(w * dpr);
    const ph = Math.round(h * dpr);
    if (c.width !== pw || c.height !== ph) {
      c.width = pw;
      c.height = ph;
    }
    return { w, h, dpr, pw, ph };
  }

  // Nothing is drawn off screen; the rows that come meanwhile are painted when the
  // scope is back (the painter draws every row pushed since its last paint).
  draw(force = false) {
    if (!on_screen(this.root)) return false;
    const src = this.source();
    const h = src.spectrum;
    const d = this.drawn;
    const sw = this.spectrumCanvas.clientWidth;
    const shh = this.spectrumCanvas.clientHeight;
    const ww = this.wf.clientWidth;
    const wh = this.wf.clientHeight;
    // The theme's colours are one object until the theme changes.
    const c = colours(this.win);
    const same =
      d.rev === h.rev &&
      d.w === sw &&
      d.h === shh &&
      d.ww === ww &&
      d.wh === wh &&
      d.bw === src.bw &&
      d.tx === src.tx &&
      d.colours === c;
    if ((this.paused && !force) || (same && !force)) return false;
    Object.assign(d, { rev: h.rev, w: sw, h: shh, ww, wh, bw: src.bw, tx: src.tx, colours: c });
    this.draw_spectrum(src, c);
    this.draw_waterfall(src);
    return true;
  }

  // Grid, dB labels and passband change only with the size, the range's rounded
  // line positions, the top, the band or the theme: they are drawn once into an
  // off-screen canvas and copied under each new trace.
  spectrum_backdrop(src, c, dims, y) {
    const { w, h: H, dpr, pw, ph } = dims;
    const top = display_top();
    const lines = db_grid(src.spectrum.lo, src.spectrum.hi, H).lines.map((v) => [v, Math.round(y(v)) + 0.5]);
    // Labels drawn while the web font still loads are drawn again once it is there.
    const key = `${pw}x${ph}@${dpr}|${top}|${src.bw}|${lines.join(';')}|${this.doc.fonts?.status}`;
    if (this.backdrop && this.backdropKey === key && this.backdropColours === c) return this.backdrop;
    if (!this.backdrop) this.backdrop = this.doc.createElement('canvas');
    const b = this.backdrop;
    if (b.width !== pw || b.height !== ph) {
      b.width = pw;
      b.height = ph;
    }
    this.backdropKey = key;
    this.backdropColours = c;
    const ctx = b.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, H);
    ctx.lineWidth = 1;
    ctx.strokeStyle = c['grid-line'];
    ctx.fillStyle = c['chart-text'];
    ctx.font = '10px Inter, system-ui, sans-serif';
    ctx.textBaseline = 'middle';
    for (const [v, yy] of lines) {
      ctx.beginPath();
      ctx.moveTo(0, yy);
      ctx.lineTo(w, yy);
      ctx.stroke();
      if (yy > 11) ctx.fillText(`${v} dBFS`, 4, yy - 7);
    }
    for (let hz = 500; hz < top; hz += 500) {
      const x = Math.round((hz / top) * w) + 0.5;
      ctx.beginPath();
      ctx.moveTo(x, 0);
      ctx.lineTo(x, H);
      ctx.stroke();
    }
    this.draw_passband(ctx, src.bw, w, H, top, true);
    return b;
  }

  draw_spectrum(src, c) {
    const h = src.spectrum;
    const dims = this.size(this.spectrumCanvas);
    const { w, h: H, dpr, pw, ph } = dims;
    if (!w || !H) return;
    const lo = h.lo;
    const hi = h.hi;
    const y = (v) => H - ((v - lo) / (hi - lo)) * H;
    const back = this.spectrum_backdrop(src, c, dims, y);
    const ctx = this.spectrumCanvas.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, pw, ph);
    ctx.drawImage(back, 0, 0);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const top = display_top();
    const n = h.bins;
    if (n > 0) {
      const hpb = h.hzPerBin;
      const trace = (values) => {
        ctx.beginPath();
        for (let i = 0; i < n; i++) {
          const x = bin_x(i, hpb, top, w);
          if (i === 0) ctx.moveTo(x, y(values[i]));
          else ctx.lineTo(x, y(values[i]));
        }
      };
      trace(h.peak);
      ctx.strokeStyle = c['scope-peak-hold'];
      ctx.lineWidth = 1;
      ctx.stroke();
      trace(h.smooth);
      ctx.save();
      ctx.lineTo(bin_x(n - 1, hpb, top, w), H);
      ctx.lineTo(bin_x(0, hpb, top, w), H);
      ctx.closePath();
      const grad = ctx.createLinearGradient(0, 0, 0, H);
      grad.addColorStop(0, c['scope-trace-top']);
      grad.addColorStop(1, c['scope-trace-bottom']);
      ctx.fillStyle = grad;
      ctx.fill();
      ctx.restore();
      trace(h.smooth);
      ctx.strokeStyle = c['scope-trace'];
      ctx.lineWidth = 1.5;
      ctx.stroke();
      if (this.opts.avg) {
        trace(h.avg);
        ctx.setLineDash([5, 3]);
        ctx.strokeStyle = c['scope-avg'];
        ctx.lineWidth = 1.2;
        ctx.stroke();
        ctx.setLineDash([]);
      }
      if (this.opts.marks && !src.tx) this.draw_marks(ctx, h, w, H, top, y, c);
    }
    if (src.tx) {
      ctx.font = 'bold 12px Inter, system-ui, sans-serif';
      ctx.fillStyle = c.tx;
      ctx.textAlign = 'right';
      ctx.textBaseline = 'top';
      ctx.fillText('● TX', w - 8, 6);
      ctx.textAlign = 'left';
    }
  }

  draw_marks(ctx, h, w, H, top, y, c) {
    ctx.font = '10.5px Inter, system-ui, sans-serif';
    ctx.textBaseline = 'middle';
    for (const p of find_spectrum_peaks(h, this.opts.marks)) {
      const x = (p.hz / top) * w;
      const yy = Math.max(26, y(p.db) - 6);
      ctx.fillStyle = c['scope-mark'];
      ctx.beginPath();
      ctx.moveTo(x - 4, yy - 6);
      ctx.lineTo(x + 4, yy - 6);
      ctx.lineTo(x, yy);
      ctx.closePath();
      ctx.fill();
      const label = mark_label(p);
      const tw = ctx.measureText(label).width + 8;
      const bx = Math.max(0, Math.min(w - tw, x - tw / 2));
      const by = Math.max(0, yy - 22);
      ctx.fillStyle = c['scope-mark-box'];
      ctx.fillRect(bx, by, tw, 14);
      ctx.fillStyle = c['scope-mark'];
      ctx.fillText(label, bx + 4, by + 7);
    }
  }

  draw_passband(ctx, bw, w, H, top, label) {
    const pb = passband_of(bw);
    if (!pb) return;
    const c = colours(this.win);
    const x0 = (pb.lo / top) * w;
    const x1 = (pb.hi / top) * w;
    ctx.fillStyle = c['scope-pass-fill'];
    ctx.fillRect(x0, 0, x1 - x0, H);
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = c['scope-pass-edge'];
    ctx.lineWidth = 1;
    for (const x of [x0, x1]) {
      ctx.beginPath();
      ctx.moveTo(Math.round(x) + 0.5, 0);
      ctx.lineTo(Math.round(x) + 0.5, H);
      ctx.stroke();
    }
    ctx.setLineDash([]);
    if (label) {
      ctx.font = 'bold 10.5px Inter, system-ui, sans-serif';
      ctx.fillStyle = c['scope-pass-edge'];
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      ctx.fillText(pb.label, (x0 + x1) / 2, 4);
      ctx.textAlign = 'left';
    }
  }

  // The rows move on their own canvas; the passband lies on a transparent canvas
  // stacked over them and is drawn again only when the band, the top or the size
  // changes. A held waterfall keeps its picture unless its size changed.
  draw_waterfall(src) {
    const h = src.spectrum;
    const dims = this.size(this.wf);
    if (!dims.w || !dims.h) return;
    const top = display_top();
    if (!this.paused || this.painter.key_changed(h, dims, top)) this.painter.paint(h, dims, top);
    const over = this.size(this.wfOver);
    const key = `${over.pw}x${over.ph}@${over.dpr}|${top}|${src.bw}`;
    // a theme change gives a new colour table, and the band its new colours
    const c = colours(this.win);
    if (key === this.overKey && c === this.overColours) return;
    this.overKey = key;
    this.overColours = c;
    const ctx = this.wfOver.getContext('2d');
    ctx.setTransform(over.dpr, 0, 0, over.dpr, 0, 0);
    ctx.clearRect(0, 0, over.w, over.h);
    this.draw_passband(ctx, src.bw, over.w, over.h, top, false);
  }

  hover(e, canvas, where) {
    const r = canvas.getBoundingClientRect();
    const fx = (e.clientX - r.left) / (r.width || 1);
    const fy = (e.clientY - r.top) / (r.height || 1);
    const src = this.source();
    const h = src.spectrum;
    const behind = this.painter.painted < 0 ? 0 : Math.max(0, h.pushes - this.painter.painted);
    const lines = hover_lines(h, src.bw, fx, where, fy, r.height, behind);
    if (!lines) {
      set_hidden(this.tip, true);
      return;
    }
    const key = lines.join('\n');
    if (this.tip.dataset.key !== key) {
      this.tip.dataset.key = key;
      this.tip.replaceChildren(...lines.map((l) => el(this.doc, 'div', { text: l })));
    }
    set_hidden(this.tip, false);
    const root = this.root.getBoundingClientRect();
    const tw = this.tip.offsetWidth;
    const th = this.tip.offsetHeight;
    const x = Math.min(root.width - tw - 2, e.clientX - root.left + 12);
    const y = Math.min(root.height - th - 2, e.clientY - root.top + 12);
    this.tip.style.left = `${Math.max(0, x)}px`;
    this.tip.style.top = `${Math.max(0, y)}px`;
  }
}

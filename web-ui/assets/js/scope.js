// The scope: a spectrum canvas above a waterfall canvas, a frequency axis, two
// chips and a hover read-out, all drawn from one SpectrumHistory. The geometry and
// the texts are pure functions (tested in node); ScopeView only paints them.

import { passband_of } from './band.js';
import { display_top, find_spectrum_peaks, PALETTE, ROWS } from './waterfall.js';
import { el, set_attr, set_hidden, set_text } from './dom.js';
import { colours } from './theme.js';

const MAX_DPR = 2;
const PASS_FILL = 'rgba(79,184,255,0.07)';
const PASS_EDGE = 'rgba(79,184,255,0.55)';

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

export const bin_x = (i, hzPerBin, top, width) => ((i + 0.5) * hzPerBin / top) * width;

export function bandwidth_chip(src) {
  if (src.label) return src.label;
  const pb = passband_of(src.bw);
  return pb ? `${pb.label} · ${pb.lo}–${pb.hi} Hz` : '—';
}

export const floor_chip = (floor) => (floor == null || !(floor > -150) ? 'no input' : `floor ${Math.round(floor)} dBFS`);

export const db_text = (v) => (v == null || !(v > -150) ? '—' : `${v.toFixed(1)} dBFS`);

// The hover read-out's lines for a pointer at fraction fx of the width (and, on the
// waterfall, fy of the height of `heightPx`); null hides the tip.
export function hover_lines(h, bw, fx, where, fy = 0, heightPx = 0) {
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
  const row = h.rowAt(Math.floor((fy * heightPx) / 2), bin);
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
    this.ring = null;
    this.ringBins = 0;
    this.synced = -1;
    this.chipBw = el(doc, 'span', { class: 'chip chip-mode', id: `${id}-bw`, text: '—' });
    this.chipFloor = el(doc, 'span', { class: 'chip', id: `${id}-floor`, text: 'no input' });
    this.spectrumCanvas = el(doc, 'canvas', { class: 'scope-spectrum', id: `${id}-spectrum`, role: 'img', 'aria-label': 'Input spectrum' });
    this.wf = el(doc, 'canvas', { class: 'scope-wf', id: `${id}-wf`, role: 'img', 'aria-label': 'Waterfall' });
    this.axis = el(doc, 'div', { class: 'scope-axis', id: `${id}-axis` });
    this.tip = el(doc, 'div', { class: 'scope-tip', id: `${id}-tip`, hidden: true });
    this.root = el(doc, 'div', { class: 'scope', id }, [this.spectrumCanvas, this.wf, this.axis, this.tip]);
    for (const [c, where] of [[this.spectrumCanvas, 'spectrum'], [this.wf, 'waterfall']]) {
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
      this.axis.replaceChildren(...axis_labels(top).map((l) => {
        const span = el(this.doc, 'span', { text: l.text });
        span.style.left = `${(l.hz / top) * 100}%`;
        return span;
      }));
      set_attr(this.spectrumCanvas, 'aria-label', `Input spectrum, 0 to ${+(top / 1000).toFixed(1)} kHz`);
      this.drawn.rev = -1;
    }
  }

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
    return { w, h, dpr };
  }

  draw(force = false) {
    const src = this.source();
    const h = src.spectrum;
    const d = this.drawn;
    const sw = this.spectrumCanvas.clientWidth;
    const shh = this.spectrumCanvas.clientHeight;
    const ww = this.wf.clientWidth;
    const wh = this.wf.clientHeight;
    const same = d.rev === h.rev && d.w === sw && d.h === shh && d.ww === ww && d.wh === wh && d.bw === src.bw && d.tx === src.tx;
    if ((this.paused && !force) || (same && !force)) return false;
    Object.assign(d, { rev: h.rev, w: sw, h: shh, ww, wh, bw: src.bw, tx: src.tx });
    const c = colours(this.win);
    this.draw_spectrum(src, c);
    this.draw_waterfall(src);
    return true;
  }

  draw_spectrum(src, c) {
    const h = src.spectrum;
    const { w, h: H, dpr } = this.size(this.spectrumCanvas);
    if (!w || !H) return;
    const ctx = this.spectrumCanvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, H);
    const top = display_top();
    const lo = h.lo;
    const hi = h.hi;
    const y = (v) => H - ((v - lo) / (hi - lo)) * H;
    ctx.lineWidth = 1;
    ctx.strokeStyle = 'rgba(255,255,255,0.06)';
    ctx.fillStyle = c['chart-text'];
    ctx.font = '10px Inter, system-ui, sans-serif';
    ctx.textBaseline = 'middle';
    for (const v of db_grid(lo, hi, H).lines) {
      const yy = Math.round(y(v)) + 0.5;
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
    const n = h.bins;
    if (n > 0) {
      const hpb = h.hzPerBin;
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        const x = bin_x(i, hpb, top, w);
        if (i === 0) ctx.moveTo(x, y(h.peak[i]));
        else ctx.lineTo(x, y(h.peak[i]));
      }
      ctx.strokeStyle = 'rgba(255,255,255,0.18)';
      ctx.lineWidth = 1;
      ctx.stroke();
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        const x = bin_x(i, hpb, top, w);
        if (i === 0) ctx.moveTo(x, y(h.smooth[i]));
        else ctx.lineTo(x, y(h.smooth[i]));
      }
      ctx.save();
      ctx.lineTo(bin_x(n - 1, hpb, top, w), H);
      ctx.lineTo(bin_x(0, hpb, top, w), H);
      ctx.closePath();
      const grad = ctx.createLinearGradient(0, 0, 0, H);
      grad.addColorStop(0, 'rgba(92,200,255,0.55)');
      grad.addColorStop(1, 'rgba(92,200,255,0.02)');
      ctx.fillStyle = grad;
      ctx.fill();
      ctx.restore();
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        const x = bin_x(i, hpb, top, w);
        if (i === 0) ctx.moveTo(x, y(h.smooth[i]));
        else ctx.lineTo(x, y(h.smooth[i]));
      }
      ctx.strokeStyle = '#7fd3ff';
      ctx.lineWidth = 1.5;
      ctx.stroke();
      if (this.opts.avg) {
        ctx.beginPath();
        for (let i = 0; i < n; i++) {
          const x = bin_x(i, hpb, top, w);
          if (i === 0) ctx.moveTo(x, y(h.avg[i]));
          else ctx.lineTo(x, y(h.avg[i]));
        }
        ctx.setLineDash([5, 3]);
        ctx.strokeStyle = 'rgba(255,196,84,0.85)';
        ctx.lineWidth = 1.2;
        ctx.stroke();
        ctx.setLineDash([]);
      }
      if (this.opts.marks && !src.tx) this.draw_marks(ctx, h, w, H, top, y);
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

  draw_marks(ctx, h, w, H, top, y) {
    ctx.font = '10.5px Inter, system-ui, sans-serif';
    ctx.textBaseline = 'middle';
    for (const p of find_spectrum_peaks(h, this.opts.marks)) {
      const x = (p.hz / top) * w;
      const yy = Math.max(26, y(p.db) - 6);
      ctx.fillStyle = '#e7edf3';
      ctx.beginPath();
      ctx.moveTo(x - 4, yy - 6);
      ctx.lineTo(x + 4, yy - 6);
      ctx.lineTo(x, yy);
      ctx.closePath();
      ctx.fill();
      const label = `${Math.round(p.hz)} Hz · ${Math.round(p.db)} dB`;
      const tw = ctx.measureText(label).width + 8;
      const bx = Math.max(0, Math.min(w - tw, x - tw / 2));
      const by = Math.max(0, yy - 22);
      ctx.fillStyle = 'rgba(4,8,14,0.78)';
      ctx.fillRect(bx, by, tw, 14);
      ctx.fillStyle = '#e7edf3';
      ctx.fillText(label, bx + 4, by + 7);
    }
  }

  draw_passband(ctx, bw, w, H, top, label) {
    const pb = passband_of(bw);
    if (!pb) return;
    const x0 = (pb.lo / top) * w;
    const x1 = (pb.hi / top) * w;
    ctx.fillStyle = PASS_FILL;
    ctx.fillRect(x0, 0, x1 - x0, H);
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = PASS_EDGE;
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
      ctx.fillStyle = PASS_EDGE;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      ctx.fillText(pb.label, (x0 + x1) / 2, 4);
      ctx.textAlign = 'left';
    }
  }

  // Copies rows written since the last draw into an offscreen ring canvas, newest
  // row stored at index ROWS-1-head so that the visible rows are at most two copies.
  sync_ring(h) {
    const n = h.bins;
    if (!this.ring || this.ringBins !== n) {
      this.ring = this.doc.createElement('canvas');
      this.ring.width = Math.max(1, n);
      this.ring.height = ROWS;
      this.ringBins = n;
      this.synced = h.pushes - h.filled;
      const ctx = this.ring.getContext('2d');
      ctx.fillStyle = `rgb(${PALETTE[0]},${PALETTE[1]},${PALETTE[2]})`;
      ctx.fillRect(0, 0, this.ring.width, ROWS);
    }
    if (n === 0) return;
    const fresh = Math.min(h.filled, h.pushes - this.synced);
    const ctx = this.ring.getContext('2d');
    for (let k = fresh - 1; k >= 0; k--) {
      const row = (h.head - k + ROWS) % ROWS;
      const img = new ImageData(h.image.slice(row * n * 4, (row + 1) * n * 4), n, 1);
      ctx.putImageData(img, 0, ROWS - 1 - row);
    }
    this.synced = h.pushes;
  }

  draw_waterfall(src) {
    const h = src.spectrum;
    const { w, h: H, dpr } = this.size(this.wf);
    if (!w || !H) return;
    const ctx = this.wf.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = `rgb(${PALETTE[0]},${PALETTE[1]},${PALETTE[2]})`;
    ctx.fillRect(0, 0, w, H);
    this.sync_ring(h);
    const top = display_top();
    const n = h.bins;
    if (n > 0 && h.filled > 0) {
      const visible = Math.min(ROWS, Math.ceil(H / 2), h.filled);
      const imgW = ((n * h.hzPerBin) / top) * w;
      const r0 = ROWS - 1 - h.head;
      const first = Math.min(visible, ROWS - r0);
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(this.ring, 0, r0, n, first, 0, 0, imgW, first * 2);
      if (visible > first) ctx.drawImage(this.ring, 0, 0, n, visible - first, 0, first * 2, imgW, (visible - first) * 2);
    }
    this.draw_passband(ctx, src.bw, w, H, top, false);
  }

  hover(e, canvas, where) {
    const r = canvas.getBoundingClientRect();
    const fx = (e.clientX - r.left) / (r.width || 1);
    const fy = (e.clientY - r.top) / (r.height || 1);
    const src = this.source();
    const lines = hover_lines(src.spectrum, src.bw, fx, where, fy, r.height);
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

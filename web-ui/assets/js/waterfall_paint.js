// Paints a SpectrumHistory's waterfall rows onto a canvas, newest at the top. Per
// new spectrum the picture moves down by copying the canvas onto itself and only
// the new rows are drawn, so a frame costs one copy and one row whatever the
// canvas's height. Everything is painted afresh when the canvas, the bin count or
// the display top changed, or when more rows came than the canvas shows.

import { PALETTE, ROWS } from './waterfall.js';

export const ROW_PX = 2;
const BACKGROUND = `rgb(${PALETTE[0]},${PALETTE[1]},${PALETTE[2]})`;

export class WaterfallPainter {
  constructor(doc, canvas) {
    this.doc = doc;
    this.canvas = canvas;
    // Every pixel is painted opaque: told so, the page copies the canvas into its
    // paint instead of blending it over the card at each frame.
    canvas.getContext?.('2d', { alpha: false });
    // One row at a time goes through this n × 1 canvas: scaled on its own, a row's
    // edge is never blended with its neighbours, so a row drawn alone and a row
    // drawn in a full repaint are the same pixels.
    this.rowCanvas = null;
    this.rowImage = null;
    this.key = '';
    this.painted = -1;
  }

  // What the whole picture depends on: the canvas, the bins and the top.
  static key(h, dims, top) {
    return `${dims.pw}x${dims.ph}@${dims.dpr}:${h.bins}:${h.hzPerBin}:${top}:${h.starts}`;
  }

  key_changed(h, dims, top) {
    return WaterfallPainter.key(h, dims, top) !== this.key;
  }

  // Paints the rows pushed since the last call. dims: {pw, ph} device pixels and
  // dpr; top the display top in Hz.
  paint(h, dims, top) {
    const { pw, ph, dpr } = dims;
    const ctx = this.canvas.getContext('2d');
    const rowH = ROW_PX * dpr;
    const key = WaterfallPainter.key(h, dims, top);
    const fresh = h.pushes - this.painted;
    const shown = Math.min(ROWS, Math.ceil(ph / rowH));
    // Fractional row heights cannot be moved by whole pixels: those repaint.
    const whole = Number.isInteger(rowH);
    const full = key !== this.key || !whole || fresh >= shown;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (full) {
      this.key = key;
      ctx.fillStyle = BACKGROUND;
      ctx.fillRect(0, 0, pw, ph);
      this.draw_rows(ctx, h, 0, Math.min(shown, h.filled), dims, top);
    } else if (fresh > 0) {
      const shift = fresh * rowH;
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(this.canvas, 0, 0, pw, ph - shift, 0, shift, pw, ph - shift);
      ctx.fillStyle = BACKGROUND;
      ctx.fillRect(0, 0, pw, shift);
      // Rows older than the history keeps leave the picture.
      if (ph > ROWS * rowH) ctx.fillRect(0, ROWS * rowH, pw, ph - ROWS * rowH);
      this.draw_rows(ctx, h, 0, Math.min(fresh, h.filled), dims, top);
    }
    this.painted = h.pushes;
  }

  // Rows first .. first+count-1 counted from the newest (0).
  draw_rows(ctx, h, first, count, dims, top) {
    const n = h.bins;
    if (n === 0 || count <= 0) return;
    if (!this.rowCanvas || this.rowCanvas.width !== n) {
      this.rowCanvas = this.doc.createElement('canvas');
      this.rowCanvas.width = n;
      this.rowCanvas.height = 1;
      this.rowImage = new ImageData(n, 1);
    }
    const rctx = this.rowCanvas.getContext('2d');
    const rowH = ROW_PX * dims.dpr;
    const imgW = ((n * h.hzPerBin) / top) * dims.pw;
    ctx.imageSmoothingEnabled = true;
    for (let k = first; k < first + count; k++) {
      const row = (h.head - k + ROWS) % ROWS;
      this.rowImage.data.set(h.image.subarray(row * n * 4, (row + 1) * n * 4));
      rctx.putImageData(this.rowImage, 0, 0);
      ctx.drawImage(this.rowCanvas, 0, 0, n, 1, 0, k * rowH, imgW, rowH);
    }
  }
}

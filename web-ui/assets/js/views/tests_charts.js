// The Tests view's canvases, drawn from the figures tests_compute.js gives: the
// throughput of a speed test's two ways, and a way's levels at the S/N they need
// beside the S/N readings. Colours are the theme's, by name.

import { line_chart, trace } from '../chart.js';

// The two ways over one set of axes; the second keeps the first's drawing.
export function draw_throughput(canvas, c, col) {
  const axes = { lo: c.lo, hi: c.hi, t0: c.t0, t1: c.t1, grid: c.grid, axisTime: true, ticks: c.ticks };
  c.series.forEach((s, i) => line_chart(canvas, s.points, { ...axes, color: col[s.colour], keep: i > 0 }, col));
}

// Where the level chart's texts go, in CSS pixels: the dB grid labels at the left,
// the level names at the right, the time ticks under the plot. No label leaves the
// canvas or covers another (a text's width is taken at 6 px a character, the 10 px
// font's widest); a level name that would is left out, as one too close to the last.
export function level_chart_layout(c, w, h) {
  const left = 40;
  const right = 30;
  const top = 7;
  const plotH = h - 16;
  const x = (t) => left + ((t - c.t0) / (c.t1 - c.t0)) * (w - left - right);
  const y = (v) => top + (1 - (v - c.lo) / (c.hi - c.lo)) * (plotH - top);
  const width = (text) => text.length * 6;
  const grid = c.grid.map((v) => ({ v, text: `${v} dB`, x: 2, y: y(v) }));
  const ticks = c.ticks.map((tk) => {
    const text = tk.label;
    // the last tick ends before the level names' column
    return { text, x: Math.max(left, Math.min(x(tk.t) - 8, w - right - width(text))), y: plotH + 3 };
  });
  const levels = [];
  let last = -Infinity;
  for (const l of c.labels) {
    const yy = y(l.db);
    if (Math.abs(yy - last) < 11 || yy > plotH - 5 || yy < 5) continue;
    last = yy;
    levels.push({ text: `L${l.level}`, x: w - right + 4, y: yy });
  }
  return { left, right, top, plotH, x, y, grid, ticks, levels };
}

// One way's level steps (with a triangle at each change) and its S/N line with dots.
export function draw_level_chart(canvas, c, col, w, h, dpr) {
  canvas.width = Math.round(w * dpr);
  canvas.height = Math.round(h * dpr);
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, h);
  const lay = level_chart_layout(c, w, h);
  const { left, right, plotH, x, y } = lay;
  ctx.font = '10px Inter, system-ui, sans-serif';
  ctx.textBaseline = 'middle';
  ctx.lineWidth = 1;
  ctx.strokeStyle = col['grid-line'];
  ctx.fillStyle = col['chart-text'];
  for (const g of lay.grid) {
    const yy = Math.round(g.y) + 0.5;
    ctx.beginPath();
    ctx.moveTo(left, yy);
    ctx.lineTo(w - right, yy);
    ctx.stroke();
    ctx.fillText(g.text, g.x, yy);
  }
  for (const l of lay.levels) ctx.fillText(l.text, l.x, l.y);
  ctx.textBaseline = 'top';
  for (const tk of lay.ticks) ctx.fillText(tk.text, tk.x, tk.y);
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
  trace(
    ctx,
    c.steps.map(([t, db]) => [x(t), y(db)]),
    true,
  );
  if (c.steps.length) ctx.lineTo(x(c.t1), y(c.steps[c.steps.length - 1][1]));
  ctx.stroke();
  for (let i = 1; i < c.steps.length; i++) {
    const up = c.steps[i][2] > c.steps[i - 1][2];
    const [t, db] = c.steps[i];
    ctx.fillStyle = up ? col.ok : col.bad;
    ctx.beginPath();
    const xx = x(t);
    const yy = y(db);
    if (up) {
      ctx.moveTo(xx - 4, yy + 6);
      ctx.lineTo(xx + 4, yy + 6);
      ctx.lineTo(xx, yy);
    } else {
      ctx.moveTo(xx - 4, yy - 6);
      ctx.lineTo(xx + 4, yy - 6);
      ctx.lineTo(xx, yy);
    }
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
  trace(
    ctx,
    c.sn.map(([t, v]) => [x(t), y(v)]),
  );
  ctx.stroke();
  for (const [t, v] of c.sn) ctx.fillRect(x(t) - 1.5, y(v) - 1.5, 3, 3);
  ctx.restore();
}

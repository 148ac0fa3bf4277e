// The small line chart of level and S/N histories, with its pure geometry split
// out so that it can be tested without a canvas.

import { format_time } from './formats.js';

const TICK_STEPS = [10, 30, 60, 120, 300, 600, 1200, 1800, 3600];
const GRID_MARGIN = 34;
const AXIS_MARGIN = 18;
const MAX_TICKS = 6;

// The first spacing that gives at most six ticks across t0..t1 (seconds).
export function time_tick_step(t0, t1) {
  const span = Math.max(0, t1 - t0);
  return TICK_STEPS.find((s) => Math.floor(span / s) + 1 <= MAX_TICKS) ?? TICK_STEPS[TICK_STEPS.length - 1];
}

export function time_ticks(t0, t1) {
  const step = time_tick_step(t0, t1);
  const ticks = [];
  for (let t = Math.ceil(t0 / step) * step; t <= t1; t += step) {
    const label = format_time(t);
    ticks.push({ t, label: step < 60 ? label : label.slice(0, 5) });
  }
  return ticks;
}

// Maps points to pixels inside the plot box; points older than t0 - 5 s are left
// out and values are clamped to lo..hi.
export function chart_geometry(points, o, width, height) {
  const left = o.grid ? GRID_MARGIN : 0;
  const bottom = o.axisTime ? AXIS_MARGIN : 0;
  const plotW = Math.max(1, width - left);
  const plotH = Math.max(1, height - bottom);
  const span = o.t1 - o.t0 || 1;
  const x = (t) => left + ((t - o.t0) / span) * plotW;
  const y = (v) => plotH - ((Math.max(o.lo, Math.min(o.hi, v)) - o.lo) / (o.hi - o.lo || 1)) * plotH;
  const pts = [];
  for (const [t, v] of points) {
    if (t < o.t0 - 5 || !Number.isFinite(v)) continue;
    pts.push([x(t), y(v)]);
  }
  return { left, plotW, plotH, x, y, pts };
}

export function line_chart(canvas, points, o, colours) {
  const dpr = Math.min(2, globalThis.devicePixelRatio || 1);
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (!w || !h) return;
  if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  // `keep` draws a second series over the first, in the same box (the options
  // that size it are the first's) without drawing the axes again.
  if (!o.keep) ctx.clearRect(0, 0, w, h);
  const g = chart_geometry(points, o, w, h);
  ctx.font = '10px Inter, system-ui, sans-serif';
  ctx.textBaseline = 'middle';
  if (o.grid && !o.keep) {
    ctx.strokeStyle = colours['grid-line'];
    ctx.fillStyle = colours['chart-text'];
    ctx.lineWidth = 1;
    // a grid line is a value, or {v, label} where the caller words its label
    for (const line of o.grid) {
      const { v, label } = typeof line === 'object' ? line : { v: line, label: `${line}${o.unit ?? ''}` };
      const y = Math.round(g.y(v)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(g.left, y);
      ctx.lineTo(w, y);
      ctx.stroke();
      ctx.fillText(label, 2, Math.max(6, Math.min(g.plotH - 6, y)));
    }
  }
  if (o.axisTime && !o.keep) {
    ctx.fillStyle = colours['chart-text'];
    ctx.textBaseline = 'top';
    // the time of day, unless the caller gives its own ticks ({t, label})
    for (const tick of o.ticks ?? time_ticks(o.t0, o.t1)) {
      const x = g.x(tick.t);
      ctx.fillText(tick.label, Math.max(g.left, Math.min(w - 40, x - 14)), g.plotH + 4);
    }
  }
  if (g.pts.length === 0) return;
  const color = o.color ?? colours.accent;
  ctx.beginPath();
  g.pts.forEach(([x, y], i) => {
    if (i === 0) ctx.moveTo(x, y);
    else if (o.step) {
      ctx.lineTo(x, g.pts[i - 1][1]);
      ctx.lineTo(x, y);
    } else ctx.lineTo(x, y);
  });
  if (o.fill) {
    const last = g.pts[g.pts.length - 1];
    ctx.save();
    ctx.lineTo(last[0], g.plotH);
    ctx.lineTo(g.pts[0][0], g.plotH);
    ctx.closePath();
    const grad = ctx.createLinearGradient(0, 0, 0, g.plotH);
    grad.addColorStop(0, with_alpha(color, 0.32));
    grad.addColorStop(1, with_alpha(color, 0));
    ctx.fillStyle = grad;
    ctx.fill();
    ctx.restore();
    ctx.beginPath();
    g.pts.forEach(([x, y], i) => {
      if (i === 0) ctx.moveTo(x, y);
      else if (o.step) {
        ctx.lineTo(x, g.pts[i - 1][1]);
        ctx.lineTo(x, y);
      } else ctx.lineTo(x, y);
    });
  }
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.8;
  ctx.stroke();
  ctx.fillStyle = color;
  if (o.dots) {
    for (const [x, y] of g.pts) {
      ctx.beginPath();
      ctx.arc(x, y, 2, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  const [lx, ly] = g.pts[g.pts.length - 1];
  ctx.beginPath();
  ctx.arc(lx, ly, 3, 0, Math.PI * 2);
  ctx.fill();
}

// "#rrggbb" (or "#rgb") with an opacity, as rgba(); other colour texts pass unchanged.
export function with_alpha(color, a) {
  let m = /^#([0-9a-f]{3})$/i.exec(color);
  if (m)
    color = `#${m[1]
      .split('')
      .map((c) => c + c)
      .join('')}`;
  m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (!m) return color;
  return `rgba(${parseInt(m[1], 16)},${parseInt(m[2], 16)},${parseInt(m[3], 16)},${a})`;
}

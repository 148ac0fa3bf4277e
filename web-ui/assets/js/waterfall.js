// Spectrum history: smoothed, averaged and peak-held traces, the noise floor, a
// display range that follows the signal without jumping, and a 420-row waterfall
// kept as an RGBA ring (a plain byte array, so it is testable without a canvas).

export const ROWS = 420;
export const DEFAULT_HZ_PER_BIN = 23.4375;
const SMOOTH = 0.45;
const AVG = 0.02;
const PEAK_DECAY_DB = 0.6;
const NONE = -200;

// One page-wide top of the display, from the engine's hello.
const display = { top: 4000 };
export const display_top = () => display.top;
export function set_display_top(hz) {
  const v = Number(hz);
  if (Number.isFinite(v) && v > 0) display.top = v;
  return display.top;
}

const STOPS = [
  [0, 4, 8, 22],
  [0.22, 12, 32, 92],
  [0.42, 18, 104, 178],
  [0.6, 30, 190, 190],
  [0.76, 160, 222, 90],
  [0.88, 252, 212, 60],
  [1, 255, 250, 230],
];

export const PALETTE = (() => {
  const p = new Uint8ClampedArray(256 * 3);
  for (let i = 0; i < 256; i++) {
    const x = i / 255;
    let k = 0;
    while (k < STOPS.length - 2 && x > STOPS[k + 1][0]) k++;
    const [p0, r0, g0, b0] = STOPS[k];
    const [p1, r1, g1, b1] = STOPS[k + 1];
    const f = p1 > p0 ? Math.min(1, Math.max(0, (x - p0) / (p1 - p0))) : 0;
    p[i * 3] = Math.round(r0 + (r1 - r0) * f);
    p[i * 3 + 1] = Math.round(g0 + (g1 - g0) * f);
    p[i * 3 + 2] = Math.round(b0 + (b1 - b0) * f);
  }
  return p;
})();

export function estimate_noise_floor(db, n) {
  if (n <= 0) return NONE;
  const v = Array.from(db.slice(0, n)).sort((a, b) => a - b);
  const ref = v[Math.floor((n - 1) * 0.6)] - 15;
  // With a single value there is no index below n - 1: the floor is that value.
  let i = 0;
  while (i < n - 1 && v[i] < ref) i++;
  return v[i + Math.floor((n - 1 - i) * 0.25)];
}

export function display_range(floor, peak) {
  let lo = floor - 6;
  const hi = Math.min(0, Math.max(lo + 50, peak + 6));
  lo = Math.min(lo, hi - 50);
  return { lo, hi };
}

export class SpectrumHistory {
  constructor(clock = () => Date.now()) {
    this.clock = clock;
    this.bins = 0;
    this.hzPerBin = DEFAULT_HZ_PER_BIN;
    this.smooth = new Float32Array(0);
    this.avg = new Float32Array(0);
    this.peak = new Float32Array(0);
    this.last = new Float32Array(0);
    this.image = new Uint8ClampedArray(0);
    this.raw = new Float32Array(0);
    this.times = new Float64Array(ROWS);
    this.head = ROWS - 1;
    this.filled = 0;
    this.floor = -100;
    this.lo = -106;
    this.hi = -56;
    this.peakMax = NONE;
    this.rev = 0;
    this.pushes = 0;
    this.starts = 0;
  }

  restart(db, n) {
    this.starts++;
    this.bins = n;
    this.smooth = Float32Array.from(db.slice(0, n));
    this.avg = Float32Array.from(db.slice(0, n));
    this.peak = Float32Array.from(db.slice(0, n));
    this.last = Float32Array.from(db.slice(0, n));
    this.raw = new Float32Array(n * ROWS).fill(NONE);
    this.image = new Uint8ClampedArray(n * ROWS * 4);
    for (let i = 0; i < n * ROWS; i++) {
      this.image[i * 4] = PALETTE[0];
      this.image[i * 4 + 1] = PALETTE[1];
      this.image[i * 4 + 2] = PALETTE[2];
      this.image[i * 4 + 3] = 255;
    }
    this.times.fill(0);
    this.head = ROWS - 1;
    this.filled = 0;
  }

  push(db, hzPerBin) {
    if (!db || typeof db.length !== 'number') return;
    const hpb = Number(hzPerBin) > 0 ? Number(hzPerBin) : DEFAULT_HZ_PER_BIN;
    const n = Math.min(db.length, Math.ceil(display.top / hpb));
    if (n !== this.bins) this.restart(db, n);
    if (n === 0) return;
    this.hzPerBin = hpb;
    const first = this.filled === 0;
    let peakMax = -Infinity;
    for (let i = 0; i < n; i++) {
      const y = Number(db[i]);
      this.smooth[i] += (y - this.smooth[i]) * SMOOTH;
      this.avg[i] += (y - this.avg[i]) * AVG;
      this.last[i] = y;
      this.peak[i] = Math.max(y, this.peak[i] - PEAK_DECAY_DB);
      if (this.peak[i] > peakMax) peakMax = this.peak[i];
    }
    this.peakMax = peakMax;
    const f = estimate_noise_floor(db, n);
    this.floor += (f - this.floor) * (first ? 1 : 0.02);
    const { lo, hi } = display_range(this.floor, peakMax);
    if (first) {
      this.lo = lo;
      this.hi = hi;
    } else {
      if (Math.abs(lo - this.lo) > 3) this.lo += (lo - this.lo) * 0.02;
      if (hi > this.hi) this.hi += (hi - this.hi) * 0.25;
      else if (hi < this.hi - 6) this.hi += (hi - this.hi) * 0.02;
      this.hi = Math.min(0, Math.max(this.hi, this.lo + 50));
      this.lo = Math.min(this.lo, this.hi - 50);
    }
    this.head = (this.head + 1) % ROWS;
    const span = this.hi - this.lo;
    const base = this.head * n;
    for (let i = 0; i < n; i++) {
      const y = Number(db[i]);
      const idx = Math.max(0, Math.min(255, Math.round(((y - this.lo) * 255) / span)));
      const o = (base + i) * 4;
      this.image[o] = PALETTE[idx * 3];
      this.image[o + 1] = PALETTE[idx * 3 + 1];
      this.image[o + 2] = PALETTE[idx * 3 + 2];
      this.image[o + 3] = 255;
      this.raw[base + i] = y;
    }
    this.times[this.head] = this.clock();
    this.filled = Math.min(ROWS, this.filled + 1);
    this.pushes++;
    this.rev++;
  }

  resetPeak() {
    this.peak.set(this.smooth);
    this.rev++;
  }

  binOf(hz) {
    const b = Math.floor(hz / this.hzPerBin);
    return b >= 0 && b < this.bins ? b : -1;
  }

  // The n-th newest row (0 = newest) at a bin: {db, age} or null.
  rowAt(n, bin) {
    if (n < 0 || n >= this.filled || bin < 0 || bin >= this.bins) return null;
    const row = (this.head - n + ROWS) % ROWS;
    return { db: this.raw[row * this.bins + bin], age: (this.clock() - this.times[row]) / 1000 };
  }
}

export function find_spectrum_peaks(h, count, minOver = 10, minSep = 120) {
  const s = h.smooth;
  const cands = [];
  for (let i = 1; i < h.bins - 1; i++) {
    if (s[i] >= s[i - 1] && s[i] > s[i + 1] && s[i] - h.floor >= minOver) cands.push(i);
  }
  cands.sort((a, b) => s[b] - s[a]);
  const taken = [];
  for (const i of cands) {
    if (taken.length >= count) break;
    const a = s[i - 1];
    const b = s[i];
    const c = s[i + 1];
    const den = a - 2 * b + c;
    let off = den === 0 ? 0 : (0.5 * (a - c)) / den;
    off = Math.max(-0.5, Math.min(0.5, off));
    const hz = (i + 0.5 + off) * h.hzPerBin;
    if (taken.some((p) => Math.abs(p.hz - hz) < minSep)) continue;
    taken.push({ hz, db: b, over: b - h.floor });
  }
  return taken;
}

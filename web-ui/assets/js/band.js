// Band codes: one number for the modem's width. HF widths are their Hz, FM narrow
// is -1 and FM wide -2.

const BANDS = new Map([
  [500, { label: '500 Hz', chip: 'HF · 500 Hz', snrTop: 30, topLevel: 17, lo: 1250, hi: 1750 }],
  [2300, { label: '2300 Hz', chip: 'HF · 2300 Hz', snrTop: 30, topLevel: 17, lo: 350, hi: 2650 }],
  [2750, { label: '2750 Hz', chip: 'HF · 2750 Hz', snrTop: 30, topLevel: 17, lo: 125, hi: 2875 }],
  [-1, { label: 'FM narrow', chip: 'FM · narrow', snrTop: 50, topLevel: 11, lo: 445, hi: 3164 }],
  [-2, { label: 'FM wide', chip: 'FM · wide', snrTop: 50, topLevel: 13, lo: 258, hi: 5695 }],
]);

export function band_of_status(s) {
  if (!s) return 0;
  if (s.mode === 'fm') return s.fm_bw === 'wide' ? -2 : -1;
  return Number(s.bw) || 0;
}

export function band_of_word(word) {
  const w = String(word ?? '').toUpperCase();
  if (w === 'NARROW') return -1;
  if (w === 'WIDE') return -2;
  const n = Number(w);
  return Number.isFinite(n) && w !== '' ? n : 0;
}

export function band_info(code) {
  const known = BANDS.get(code);
  if (known) return known;
  return { label: `${code} Hz`, chip: `HF · ${code} Hz`, snrTop: 30, topLevel: 17, lo: null, hi: null };
}

export function passband_of(code) {
  const b = BANDS.get(code);
  return b ? { lo: b.lo, hi: b.hi, label: b.label } : null;
}

export const is_fm = (code) => code < 0;

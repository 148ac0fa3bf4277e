// What the Audio view shows, computed without the DOM: the level samples and
// their statistics, the drive and tune card, the bandwidth card and the cells of
// the audio analysis (noise, passband, strongest frequencies, spectral shape and
// the engine's audio-path counters).

import { format_db } from '../formats.js';
import { band_of_status, is_fm, passband_of } from '../band.js';
import { display_top, find_spectrum_peaks } from '../waterfall.js';

const NONE_DB = -150;
const SAMPLES_MAX = 240;
const SAMPLES_10S = 40;
export const DRIVE_FOLLOW_MS = 1500;
export const TUNE_LENGTHS = [3, 5, 10];
export const BANDWIDTHS = [500, 2300, 2750];
const DEFAULT_PASSBAND = { lo: 300, hi: 2700 };
const PEAKS = 5;
const PEAK_OVER_DB = 6;
const OCCUPIED_OVER_DB = 6;

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const has_level = (v) => finite(v) && v > NONE_DB;

export const level_text = (v) => format_db(v, 'dBFS', NONE_DB);

// A difference of two levels: each must be a level; printed with its sign.
export function diff_text(a, b) {
  if (!has_level(a) || !has_level(b)) return '—';
  const d = a - b;
  if (!Number.isFinite(d)) return '—';
  const r = d.toFixed(1) === '-0.0' ? '0.0' : d.toFixed(1);
  return `${r.startsWith('-') ? '' : '+'}${r} dB`;
}

// 10 · log10 of the mean power; -200 for a zero (or empty) mean.
export function power_mean(values) {
  let sum = 0;
  let n = 0;
  for (const v of values) {
    // -Infinity is silence (zero power); NaN and +Infinity are no reading at all.
    if (!finite(v) && v !== -Infinity) continue;
    sum += 10 ** (v / 10);
    n++;
  }
  const mean = n ? sum / n : 0;
  return mean > 0 ? 10 * Math.log10(mean) : -200;
}

// The level samples: the status level once per new status time while not keyed
// and above -150 dBFS, newest last, at most 240 (the model's level history keeps
// exactly the unkeyed levels, so the samples are read from it). A status that
// repeats the time of the one before it is no new reading: the first one counts,
// whatever its level.
export function level_samples(model) {
  const out = [];
  const h = model.levelHist;
  let lastT = null;
  for (const [t, v] of h) {
    if (t === lastT) continue;
    lastT = t;
    if (has_level(v)) out.push(v);
  }
  return out.length > SAMPLES_MAX ? out.slice(-SAMPLES_MAX) : out;
}

// ---- drive and tune ----

// touch: {at (page ms of the operator's last move), value}; the slider follows the
// engine's drive once the operator has left it alone for 1.5 s.
export function drive_view(status, touch, nowMs) {
  const moved = touch && touch.at != null && nowMs - touch.at < DRIVE_FOLLOW_MS;
  let value;
  if (moved) value = touch.value;
  else if (finite(status?.drive)) value = Math.max(-30, Math.min(0, Math.round(status.drive)));
  else value = touch?.value ?? -5;
  return { value, text: `${value} dB`, follow: !moved };
}

export const drive_line = (n) => `DRIVELEVEL ${Math.round(Number(n))}`;

// The tune length in force: one of the three lengths, else the first. The tone
// keys the transmitter, so a stored length of any other value (a hand-edited or
// older preference) is never what is sent: what is sent is what shows pressed.
export const tune_secs = (tuneSecs) => (TUNE_LENGTHS.includes(Number(tuneSecs)) ? Number(tuneSecs) : TUNE_LENGTHS[0]);

export function tune_view(status, tuneSecs) {
  const tuning = status?.tuning === true;
  const enabled = tuning || (status?.state === 'idle' && status?.busy !== true);
  const secs = tune_secs(tuneSecs);
  return {
    text: tuning ? 'Tuning…' : 'Tune',
    tuning,
    enabled,
    lengths: TUNE_LENGTHS.map((s) => ({ secs: s, text: `${s} s`, pressed: s === secs })),
  };
}

// ---- bandwidth ----

export function bandwidth_view(status) {
  const code = band_of_status(status);
  const fm = status?.mode === 'fm';
  const pb = passband_of(code);
  let help = '';
  if (pb && is_fm(code)) {
    help = `FM ${code === -2 ? 'wide' : 'narrow'}: occupies ${pb.lo}–${pb.hi} Hz. Narrow or wide is chosen in Settings (FM has no BW command).`;
  } else if (pb) help = `Occupies ${pb.lo}–${pb.hi} Hz. Clients usually set this per link (BW command).`;
  return {
    hidden: fm,
    buttons: BANDWIDTHS.map((hz) => ({
      hz,
      text: `${hz} Hz`,
      line: `BW${hz}`,
      pressed: !fm && Number(status?.bw) === hz,
    })),
    help,
  };
}

// ---- analysis ----

const centre_hz = (bin, hpb) => (bin + 0.5) * hpb;

// The average spectrum's values whose bin centres lie in lo..hi.
function avg_in(h, lo, hi) {
  const out = [];
  for (let i = 0; i < h.bins; i++) {
    const c = centre_hz(i, h.hzPerBin);
    if (c >= lo && c <= hi) out.push(h.avg[i]);
  }
  return out;
}

const plain_mean = (vals) => (vals.length ? vals.reduce((a, b) => a + b, 0) / vals.length : null);

// Sample standard deviation in one pass (Welford); null with fewer than two values.
export function ripple(vals) {
  let n = 0;
  let mean = 0;
  let m2 = 0;
  for (const v of vals) {
    n++;
    const d = v - mean;
    mean += d / n;
    m2 += d * (v - mean);
  }
  return n < 2 ? null : Math.sqrt(m2 / (n - 1));
}

// First to past the last bin whose average is at least 6 dB over the floor.
export function occupied(h) {
  let first = -1;
  let last = -1;
  for (let i = 0; i < h.bins; i++) {
    if (h.avg[i] >= h.floor + OCCUPIED_OVER_DB) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return null;
  const lo = Math.round(first * h.hzPerBin);
  const hi = Math.round((last + 1) * h.hzPerBin);
  return { lo, hi, width: hi - lo };
}

const signed_hz = (n) => `${n >= 0 ? '+' : '−'}${Math.abs(n)} Hz`;

const cell = (name, value, title) => ({ name, value, title });

// Every cell of the analysis card. h: the engine's SpectrumHistory; samples: the
// level samples (newest last); sys: the last system report or null.
export function analysis(status, h, samples, sys) {
  const s = status ?? {};
  const keyed = s.ptt === true;
  const code = band_of_status(status);
  const band = passband_of(code);
  const pb = band ?? DEFAULT_PASSBAND;
  const centre = (pb.lo + pb.hi) / 2;
  const top = display_top();
  const haveSpectrum = h && h.bins > 0;

  const level = s.level_db;
  const peak = finite(s.peak_db) ? s.peak_db : finite(level) ? level + 10 : null;
  const last10 = samples.slice(-SAMPLES_10S);
  const lowest = samples.length ? Math.min(...samples) : null;
  const highest = samples.length ? Math.max(...samples) : null;
  const crest =
    !keyed && has_level(peak) && has_level(level) ? `${level_text(peak)} · ${(peak - level).toFixed(1)} dB` : '—';
  const levelCells = [
    cell('Now (RMS)', keyed ? 'transmitting' : level_text(level), 'The input level over the last quarter second'),
    cell('Average, 10 s', level_text(samples.length ? power_mean(last10) : null), 'The mean power of the last 10 s'),
    cell(
      'Average, 1 min',
      level_text(samples.length ? power_mean(samples) : null),
      'The mean power of the last minute',
    ),
    cell(
      'Lowest / highest, 1 min',
      has_level(lowest) ? `${lowest.toFixed(1)} / ${highest.toFixed(1)} dBFS` : '—',
      'The quietest and loudest quarter seconds of the last minute',
    ),
    cell('Peak · crest factor', crest, 'The highest sample and its height over the RMS'),
  ];

  const pbLevel = haveSpectrum ? power_mean(avg_in(h, pb.lo, pb.hi)) : null;
  const occ = haveSpectrum ? occupied(h) : null;
  let pbText = level_text(pbLevel);
  if (pbText !== '—' && band) pbText += ` (${band.lo}-${band.hi} Hz)`;
  const noiseCells = [
    cell('Noise floor', level_text(s.floor_db), "The receiver's noise as the modem measures it"),
    cell('Passband level', pbText, "The mean power across the mode's passband (average spectrum)"),
    cell(
      'Passband over the floor',
      haveSpectrum ? diff_text(pbLevel, h.floor) : '—',
      "The passband's level over the spectrum's noise floor, per bin",
    ),
    cell(
      'Occupied',
      !haveSpectrum ? '—' : occ ? `${occ.lo}-${occ.hi} Hz (${occ.width} Hz)` : 'nothing over the floor',
      'The span where the average spectrum is 6 dB or more over its floor',
    ),
  ];

  const peaks = haveSpectrum ? find_spectrum_peaks(h, PEAKS, PEAK_OVER_DB) : [];
  const peakRows = peaks.map((p) => ({
    hz: `${Math.round(p.hz)} Hz`,
    db: level_text(p.db),
    over: `${diff_text(p.db, h.floor)} · ${signed_hz(Math.round(p.hz - centre))} from centre`,
  }));

  const low = haveSpectrum ? plain_mean(avg_in(h, 400, 900)) : null;
  const high = haveSpectrum ? plain_mean(avg_in(h, 2000, 2500)) : null;
  const rip = haveSpectrum ? ripple(avg_in(h, pb.lo, pb.hi)) : null;
  const above = haveSpectrum ? avg_in(h, pb.hi + 100, top) : [];
  const under = haveSpectrum ? avg_in(h, 40, 250) : [];
  const tilt = low != null && high != null ? diff_text(low, high) : '—';
  const shapeCells = [
    cell(
      'Tilt (400-900 vs 2000-2500 Hz)',
      tilt,
      "Positive: the low audio is stronger (the radio's audio filter or EQ)",
    ),
    cell(
      'Ripple across the passband',
      rip == null ? '—' : `${rip.toFixed(1)} dB`,
      'The spread (standard deviation) of the average spectrum across the passband',
    ),
    cell(
      'Above the passband',
      above.length ? diff_text(power_mean(above), pbLevel) : '—',
      "The level above the passband's top edge to the spectrum's top, against the passband",
    ),
    cell(
      'Under 250 Hz',
      under.length ? diff_text(power_mean(under), pbLevel) : '—',
      'Hum and rumble: the level under 250 Hz against the passband',
    ),
  ];

  const count = (v) => (finite(v) ? String(Math.round(v)) : '—');
  const pathCells = [
    cell('Output underruns, 1 min', count(sys?.underruns_1m), 'The output device ran dry'),
    cell('Late bursts, 1 min', count(sys?.late_1m), 'Transmissions that started late'),
    cell('Input lost, 1 min', count(sys?.in_lost_1m), 'Input blocks the device dropped'),
    cell(
      'Receiver behind the input',
      finite(sys?.rx_lag_s) ? `${Math.round(sys.rx_lag_s * 1000)} ms` : '—',
      "How far the receiver ran behind the input (the last period's largest)",
    ),
  ];

  return {
    sections: [
      { name: 'Level', cells: levelCells },
      { name: 'Noise and passband', cells: noiseCells },
      { name: 'Shape', cells: shapeCells },
      { name: 'Audio path', cells: pathCells },
    ],
    peaks: peakRows,
    noPeaks: 'No peak 6 dB over the floor',
  };
}

// The level chart: the model's level history over the last two minutes.
export function level_chart(model, nowS) {
  const t = finite(model.status?.t) ? model.status.t : nowS;
  return { points: model.levelHist, lo: -80, hi: 0, t0: t - 120, t1: t, grid: [-80, -60, -40, -20, 0], unit: '' };
}

// The analysis card's tools, from the scope's options and hold flag.
export function tools_view(opts, paused) {
  return {
    avg: { text: 'Average', pressed: opts.avg === true, title: 'The slow average (about 2.5 s) as a dashed line' },
    peaks: { text: 'Peaks', pressed: (opts.marks ?? 0) > 0, title: 'The strongest peaks marked with their frequency' },
    hold: { text: paused ? 'Waterfall held: resume' : 'Hold waterfall', pressed: paused },
    reset: { text: 'Reset peak hold' },
  };
}

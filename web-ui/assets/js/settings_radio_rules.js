// The radio-control section without the DOM: the order of a maker's models, the
// search as the operator types, the information line, the radio's current reading,
// the mode choices of a protocol and the lines under the split fields.

import { format_frequency } from './formats.js';
import { signed_frequency } from './settings_rules.js';

const STATUS_TEXT = {
  Stable: 'Stable in Hamlib: well tested.',
  Beta: 'Beta in Hamlib: works for most users, less tested; check frequency, mode and PTT here before relying on it.',
  Alpha: 'Alpha in Hamlib: early support, parts may not work; test everything here first.',
  Untested: 'Untested in Hamlib: written without the radio to hand; it may not work.',
  Buggy: 'Buggy in Hamlib: known problems with this backend.',
};

export const status_text = (s) => STATUS_TEXT[s] ?? `${s} in Hamlib.`;

const natural = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

// "Stable" first, then by name in natural numeric order (IC-7 before IC-70).
export function model_order(models) {
  return models
    .slice()
    .sort((a, b) => Number(b.status === 'Stable') - Number(a.status === 'Stable') || natural.compare(a.name, b.name));
}

// The first model named exactly so, else the first Stable one whose "<mfg> <name>"
// holds the text, else the first whose "<mfg> <name> <id>" does.
export function model_search(models, text) {
  const t = String(text ?? '')
    .trim()
    .toLowerCase();
  if (!t) return null;
  return (
    models.find((m) => String(m.name).toLowerCase() === t) ??
    models.find((m) => m.status === 'Stable' && `${m.mfg} ${m.name}`.toLowerCase().includes(t)) ??
    models.find((m) => `${m.mfg} ${m.name} ${m.id}`.toLowerCase().includes(t)) ??
    null
  );
}

export function rig_info_line({ loading, rigs, id, chosen, model }) {
  if (loading) return { text: "Loading Hamlib's radio list…", warn: false };
  // Only a model Hamlib does not call stable is worth the warning colour.
  if (!rigs?.available) return { text: 'Hamlib rig control is not built into this engine.', warn: false };
  if (!id) return { text: `Choose the radio: ${rigs.models.length} models (${rigs.version}).`, warn: false };
  if (!chosen) return { text: `Hamlib has no model ${id}.`, warn: false };
  let t = `Hamlib model ${chosen.id} · ${status_text(chosen.status)}`;
  if (model) {
    if (model.port === 'serial') t += ` · ${model.baud || '?'} baud ${model.framing} by default`;
    if (model.port === 'network') t += ' · a network radio: the port is host:port';
    if (model.cat_ptt === false) t += ' · no CAT PTT command: keyed by RTS or DTR';
  }
  return { text: t, warn: chosen.status !== 'Stable' };
}

// The engine's reading counts once it has read the radio (its `updated` stays 0
// until then, with a stale or zero frequency); else the last successful check's.
export function current_reading(status, engineHolds, lastCheck) {
  const r = status?.rig;
  if (r && engineHolds && Number(r.updated) > 0 && Number(r.freq_hz) > 0)
    return { freqHz: Number(r.freq_hz), mode: String(r.mode ?? '') };
  return lastCheck ?? null;
}

export const DEFAULT_MODES = [
  ['PKTUSB', 'USB data'],
  ['USB', 'USB, mic input'],
  ['PKTLSB', 'LSB data'],
  ['LSB', 'LSB'],
  ['PKTFM', 'FM data'],
  ['FM', 'FM, mic input'],
  ['PKTFMN', 'narrow FM data'],
  ['FMN', 'narrow FM'],
  ['PKTAM', 'AM data'],
  ['AM', 'AM'],
];

// One protocol's mode select. An unset key is the configuration's own default,
// not the model's suggestion: the select must show what the engine would use.
export function mode_choices(model, stored, fm) {
  const fallback = fm ? 'PKTFM' : 'PKTUSB';
  const suggested = String((fm ? model?.fm_mode : model?.hf_mode) || fallback);
  const listed =
    Array.isArray(model?.modes) && model.modes.length ? model.modes.map((m) => [String(m), '']) : DEFAULT_MODES;
  const mode = String(stored || fallback);
  const options = listed.map(([m, d]) => ({
    value: m,
    label: `${m}${m === suggested ? ' (suggested)' : ''}${d ? ` · ${d}` : ''}`,
  }));
  const unlisted = !listed.some(([m]) => m === mode);
  if (unlisted) options.push({ value: mode, label: `${mode} · not listed for this radio` });
  const note = unlisted
    ? `Hamlib does not list ${mode} for this radio: ${suggested} is suggested.`
    : `${mode !== suggested ? `${suggested} is suggested. ` : ''}A data mode (Icom USB-D / FM-D, Yaesu DIG / PKT / DATA, Kenwood DATA) takes the data input on most radios.`;
  return { mode, suggested, options, note };
}

// The lines under the receive, transmit and offset fields: the value entered,
// else what an empty field means.
export function split_echoes(rig = {}) {
  const rx = Number(rig.rx_freq_hz) || 0;
  const tx = Number(rig.tx_freq_hz) || 0;
  const off = Number(rig.tx_offset_hz) || 0;
  return {
    rx: rx
      ? format_frequency(rx)
      : rig.split === 'vfo'
        ? 'Needed: the frequency returned to after each transmission.'
        : "Empty: the radio's as it is.",
    tx: tx ? format_frequency(tx) : 'Empty: the receive frequency plus the offset.',
    offset: tx ? 'Not used: a transmit frequency is set.' : off ? signed_frequency(off) : '',
  };
}

// The help under "Test split"; the slowest retune is the radio record's.
export function split_test_help(split, status) {
  let t =
    split === 'vfo'
      ? 'Does one retune RX → TX → RX without keying and shows the time it took.'
      : "Sets the radio's split up and reads back its VFOs and frequencies (no keying).";
  const rt = status?.rig?.retune_ms;
  if (typeof rt === 'number' && Number.isFinite(rt))
    t += ` Slowest retune measured: ${rt} ms${rt > 50 ? ' — too slow for ARQ: the start of each answer is lost' : ''}.`;
  return `${t} Only while idle.`;
}

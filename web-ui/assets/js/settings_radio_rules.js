// The radio list of the radio-control section without the DOM: the order of a
// maker's models, the search as the operator types, and the information line.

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
  return models.slice().sort((a, b) => Number(b.status === 'Stable') - Number(a.status === 'Stable') || natural.compare(a.name, b.name));
}

// The first model named exactly so, else the first Stable one whose "<mfg> <name>"
// holds the text, else the first whose "<mfg> <name> <id>" does.
export function model_search(models, text) {
  const t = String(text ?? '').trim().toLowerCase();
  if (!t) return null;
  return models.find((m) => String(m.name).toLowerCase() === t)
    ?? models.find((m) => m.status === 'Stable' && `${m.mfg} ${m.name}`.toLowerCase().includes(t))
    ?? models.find((m) => `${m.mfg} ${m.name} ${m.id}`.toLowerCase().includes(t))
    ?? null;
}

export function rig_info_line({ loading, rigs, id, chosen, model }) {
  if (loading) return { text: "Loading Hamlib's radio list…", warn: false };
  if (!rigs?.available) return { text: 'Hamlib rig control is not built into this engine.', warn: true };
  if (!id) return { text: `Choose the radio: ${rigs.models.length} models (${rigs.version}).`, warn: false };
  if (!chosen) return { text: `Hamlib has no model ${id}.`, warn: true };
  let t = `Hamlib model ${chosen.id} · ${status_text(chosen.status)}`;
  if (model) {
    if (model.port === 'serial') t += ` · ${model.baud || '?'} baud ${model.framing} by default`;
    if (model.port === 'network') t += ' · a network radio: the port is host:port';
    if (model.cat_ptt === false) t += ' · no CAT PTT command: keyed by RTS or DTR';
  }
  return { text: t, warn: chosen.status !== 'Stable' };
}

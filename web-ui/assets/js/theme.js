// Theme: the root attribute that picks dark or light, and a cache of the theme's
// colours for canvases (read once per theme, cleared when the theme changes).

export const THEMES = ['system', 'dark', 'light'];
export const next_theme = (t) => THEMES[(THEMES.indexOf(t) + 1) % THEMES.length];
export const theme_icon = (t) => (t === 'dark' ? 'moon' : t === 'light' ? 'sun' : 'auto');
export const normal_theme = (t) => (THEMES.includes(t) ? t : 'system');

export function apply_theme(root, theme) {
  const t = normal_theme(theme);
  if (t === 'system') root.removeAttribute('data-theme');
  else if (root.getAttribute('data-theme') !== t) root.setAttribute('data-theme', t);
  clear_colours();
}

const NAMES = [
  '--bg',
  '--surface',
  '--surface-2',
  '--surface-3',
  '--border',
  '--text',
  '--text-2',
  '--text-3',
  '--accent',
  '--ok',
  '--warn',
  '--bad',
  '--tx',
  '--rx',
  '--violet',
  '--grid-line',
  '--chart-text',
  '--scope-peak-hold',
  '--scope-mark',
  '--scope-mark-box',
  '--scope-pass-fill',
  '--scope-pass-edge',
  '--scope-trace',
  '--scope-trace-top',
  '--scope-trace-bottom',
  '--scope-avg',
];

let cache = null;

export function clear_colours() {
  cache = null;
}

// Colours by name without the leading dashes ("accent", "grid-line").
export function colours(win) {
  if (cache) return cache;
  const style = win.getComputedStyle(win.document.documentElement);
  cache = {};
  for (const n of NAMES) cache[n.slice(2)] = style.getPropertyValue(n).trim() || '#888';
  return cache;
}

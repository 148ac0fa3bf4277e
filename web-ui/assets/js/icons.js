// The page's own line icons: 24 × 24, stroked in the current text colour. Each is
// a list of [element, attributes]; `icon(doc, name)` builds the SVG node.

const P = (d) => ['path', { d }];
const C = (cx, cy, r) => ['circle', { cx, cy, r }];
const R = (x, y, w, h, rx = 2) => ['rect', { x, y, width: w, height: h, rx }];

export const ICONS = {
  monitor: [R(3, 4, 18, 13), P('M8 21h8M12 17v4M6 13l3-4 3 3 3-5 3 6')],
  audio: [P('M4 10v4M8 7v10M12 4v16M16 8v8M20 11v2')],
  session: [R(4, 3, 16, 18), P('M8 8h8M8 12h8M8 16h5')],
  settings: [
    C(12, 12, 3),
    P('M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1'),
  ],
  sun: [
    C(12, 12, 4),
    P('M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4'),
  ],
  moon: [P('M20 14.5A8 8 0 0 1 9.5 4 8 8 0 1 0 20 14.5z')],
  auto: [C(12, 12, 8), ['path', { d: 'M12 4a8 8 0 0 1 0 16z', fill: 'currentColor' }]],
  play: [P('M7 4.5v15l12-7.5z')],
  stop: [R(6, 6, 12, 12, 2)],
  plug: [P('M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0zM12 17v4')],
  antenna: [P('M12 10v11M8 21h8M12 10l-5-7M12 10l5-7M9 6.5h6'), C(12, 10, 1.2)],
  arrowOut: [P('M5 12h13M13 6l6 6-6 6')],
  arrowIn: [P('M19 12H6M11 6l-6 6 6 6')],
  link: [P('M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1')],
  unlink: [P('M15.5 13.5l3-3a4 4 0 0 0-5.7-5.7l-1.3 1.3M8.5 10.5l-3 3a4 4 0 0 0 5.7 5.7l1.3-1.3M4 4l16 16')],
  broadcast: [
    C(12, 12, 2),
    P('M8.5 8.5a5 5 0 0 0 0 7M15.5 8.5a5 5 0 0 1 0 7M5.6 5.6a9 9 0 0 0 0 12.8M18.4 5.6a9 9 0 0 1 0 12.8'),
  ],
  data: [
    ['ellipse', { cx: 12, cy: 6, rx: 7, ry: 3 }],
    P('M5 6v12c0 1.7 3.1 3 7 3s7-1.3 7-3V6M5 12c0 1.7 3.1 3 7 3s7-1.3 7-3'),
  ],
  upload: [P('M12 16V4M7 9l5-5 5 5M5 20h14')],
  note: [P('M6 3h9l4 4v14H6zM14 3v5h5M9 13h7M9 17h5')],
  warn: [P('M12 3l10 18H2zM12 10v5M12 18v.5')],
  signal: [P('M4 20v-3M9 20v-7M14 20V9M19 20V4')],
  cpu: [R(6, 6, 12, 12), R(9.5, 9.5, 5, 5, 1), P('M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4')],
  gauge: [P('M4 17a8 8 0 1 1 16 0M12 17l4-6'), C(12, 17, 1.2)],
  wave: [P('M2 12c2.5-6 4.5-6 7 0s4.5 6 7 0 4.5-6 6 0')],
  mic: [R(9, 3, 6, 11, 3), P('M6 11a6 6 0 0 0 12 0M12 17v4M9 21h6')],
  tune: [P('M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0'), C(16, 6, 2), C(10, 12, 2), C(18, 18, 2)],
  clock: [C(12, 12, 9), P('M12 7v5l3 2')],
  timeline: [P('M3 12h18'), C(7, 12, 2), C(13, 12, 2), C(19, 12, 2), P('M7 5v3M13 16v3')],
  list: [P('M9 6h11M9 12h11M9 18h11M4 6h1M4 12h1M4 18h1')],
  check: [P('M5 12.5l4.5 4.5L19 7')],
  x: [P('M6 6l12 12M18 6L6 18')],
  power: [P('M12 3v9M7 5.5a8 8 0 1 0 10 0')],
  ear: [P('M7 10a5 5 0 0 1 10 0c0 3-3 4-3 7a3 3 0 0 1-6 0M10 10a2 2 0 0 1 4 0')],
  search: [C(10.5, 10.5, 6.5), P('M15.5 15.5L20 20')],
  bytes: [P('M8 4H6v16h2M16 4h2v16h-2M10 9h4M10 15h4')],
  speed: [P('M4 18a9 9 0 1 1 16 0M12 14l5-6M7 14h1M16 14h1')],
  station: [P('M12 3v18M6 21h12M9 8l3-5 3 5M7.5 13h9')],
  ptt: [R(7, 3, 10, 18, 3), C(12, 9, 2.5), P('M10 16h4')],
  ports: [R(3, 7, 18, 10), P('M7 11v2M11 11v2M15 11v2')],
  modem: [R(3, 8, 18, 9), P('M7 12.5h.5M11 12.5h.5M15 12.5h2M8 8l-2-4M16 8l2-4')],
  window: [R(3, 4, 18, 16), P('M3 9h18M7 6.5h.5M10 6.5h.5')],
  code: [P('M9 7l-5 5 5 5M15 7l5 5-5 5')],
  refresh: [P('M20 12a8 8 0 1 1-2.3-5.7M20 4v4h-4')],
};

const SVG_NS = 'http://www.w3.org/2000/svg';

export function icon(doc, name, size = 18) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '1.8');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', `icon icon-${name}`);
  for (const [tag, attrs] of ICONS[name] ?? []) {
    const el = doc.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
    svg.appendChild(el);
  }
  return svg;
}

// The logo (also the favicon): a rounded square with a diagonal gradient and a
// white wave.
export const LOGO_WAVE = 'M9 20.5c2-5.5 4-5.5 5.5 0s3.5 5.5 5.5 0 3.5-5.5 5.5 0 3 5 5.5 0';

export function logo(doc, size = 36) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 40 40');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', 'logo');
  const defs = doc.createElementNS(SVG_NS, 'defs');
  const grad = doc.createElementNS(SVG_NS, 'linearGradient');
  grad.setAttribute('id', 'cv-logo-g');
  grad.setAttribute('x1', '0');
  grad.setAttribute('y1', '0');
  grad.setAttribute('x2', '1');
  grad.setAttribute('y2', '1');
  for (const [off, col] of [
    ['0', '#5cc8ff'],
    ['1', '#7b6cf6'],
  ]) {
    const s = doc.createElementNS(SVG_NS, 'stop');
    s.setAttribute('offset', off);
    s.setAttribute('stop-color', col);
    grad.appendChild(s);
  }
  defs.appendChild(grad);
  svg.appendChild(defs);
  const rect = doc.createElementNS(SVG_NS, 'rect');
  for (const [k, v] of Object.entries({ x: 1, y: 1, width: 38, height: 38, rx: 11, fill: 'url(#cv-logo-g)' }))
    rect.setAttribute(k, String(v));
  svg.appendChild(rect);
  const wave = doc.createElementNS(SVG_NS, 'path');
  for (const [k, v] of Object.entries({
    d: LOGO_WAVE,
    fill: 'none',
    stroke: '#fff',
    'stroke-width': 2.6,
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
  }))
    wave.setAttribute(k, String(v));
  svg.appendChild(wave);
  return svg;
}

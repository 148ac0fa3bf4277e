// Small DOM helpers. Every write compares before it writes, so an unchanged frame
// touches nothing; text always goes in as text, never as HTML. Every write of a
// frame's redraw goes through them: there, a node in a card that is not on screen
// (on_screen.js) keeps its write until the card is back. Writes that answer the
// operator or a reply are made at once wherever they fall.

import { icon } from './icons.js';

let screen = null;
let framing = false;

// Writes and draws follow what `s` (an OnScreen, or null: everything) says is shown.
export function follow_screen(s) {
  screen = s;
}

// Whether the node is on screen, as far as the page follows it: its canvases are
// drawn only then.
export function on_screen(node) {
  return !screen || screen.shown(node);
}

// Runs a frame's redraw: its writes to what is not on screen wait.
export function in_frame(fn) {
  framing = true;
  try {
    fn();
  } finally {
    framing = false;
  }
}

// True when the write is kept for later (a frame's, for a node not on screen).
function held(node, kind, write) {
  return framing && screen !== null && !screen.shown(node) && screen.hold(node, kind, write);
}

export function el(doc, tag, props = {}, children = []) {
  const node = doc.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v == null || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k === 'icon') node.appendChild(icon(doc, v));
    else if (k.startsWith('on') && typeof v === 'function') node.addEventListener(k.slice(2), v);
    else if (k === 'dataset') Object.assign(node.dataset, v);
    else if (v === true) node.setAttribute(k, '');
    else node.setAttribute(k, String(v));
  }
  for (const c of [].concat(children)) {
    if (c == null || c === false) continue;
    node.appendChild(typeof c === 'string' ? doc.createTextNode(c) : c);
  }
  return node;
}

export function set_text(node, text) {
  const t = text == null ? '' : String(text);
  if (!node || held(node, 'text', () => set_text(node, t))) return;
  if (node.textContent !== t) node.textContent = t;
}

export function set_class(node, cls, on) {
  if (!node || held(node, `class ${cls}`, () => set_class(node, cls, on))) return;
  if (node.classList.contains(cls) !== Boolean(on)) node.classList.toggle(cls, Boolean(on));
}

// Sets the one variant class of a group (for example chip-ok / chip-warn).
export function set_variant(node, prefix, variants, value) {
  for (const v of variants) set_class(node, `${prefix}${v}`, v === value);
}

export function set_hidden(node, hidden) {
  if (!node || held(node, 'hidden', () => set_hidden(node, hidden))) return;
  if (node.hidden !== Boolean(hidden)) node.hidden = Boolean(hidden);
}

export function set_attr(node, name, value) {
  if (!node || held(node, `attr ${name}`, () => set_attr(node, name, value))) return;
  if (value == null) {
    if (node.hasAttribute(name)) node.removeAttribute(name);
  } else if (node.getAttribute(name) !== String(value)) node.setAttribute(name, String(value));
}

export function set_style(node, prop, value) {
  if (!node || held(node, `style ${prop}`, () => set_style(node, prop, value))) return;
  if (node.style.getPropertyValue(prop) !== value) node.style.setProperty(prop, value);
}

export function set_disabled(node, disabled) {
  if (!node || held(node, 'disabled', () => set_disabled(node, disabled))) return;
  if (node.disabled !== Boolean(disabled)) node.disabled = Boolean(disabled);
}

const childKeys = new WeakMap();

// Replaces a node's children with build()'s when `key` (what they show) differs
// from the last one's; nothing is built for a node that is not on screen.
export function set_children(node, key, build) {
  if (!node || childKeys.get(node) === key) return;
  if (held(node, 'children', () => set_children(node, key, build))) return;
  childKeys.set(node, key);
  node.replaceChildren(...build());
}

// Replaces a node's children with chips built from texts, only when the texts differ.
export function set_chips(doc, node, texts, cls = 'chip') {
  set_children(node, texts.join('\u0000'), () => texts.map((t) => el(doc, 'span', { class: cls, text: t })));
}

// A slider's value as shown beside it, and the same text for a screen reader,
// in the slider's own unit ("-14.4 dBFS", "40 %").
export function set_value_text(input, node, text) {
  set_text(node, text);
  set_attr(input, 'aria-valuetext', text);
}

// A meter (role "meter") at a fraction of its bar, read out as its value's text.
export function set_meter(node, fraction, text) {
  const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  set_attr(node, 'aria-valuemin', '0');
  set_attr(node, 'aria-valuemax', '100');
  set_attr(node, 'aria-valuenow', String(Math.round(f * 100)));
  set_attr(node, 'aria-valuetext', text);
}

// A result line (neutral, "ok" or "error") with its text; an empty one takes no room.
export function set_result(node, text, kind) {
  set_text(node, text);
  set_class(node, 'is-ok', kind === 'ok');
  set_class(node, 'is-error', kind === 'error');
}

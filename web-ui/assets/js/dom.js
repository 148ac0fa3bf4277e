// Small DOM helpers. Every write compares before it writes, so an unchanged frame
// touches nothing; text always goes in as text, never as HTML.

import { icon } from './icons.js';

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
  if (node && node.textContent !== t) node.textContent = t;
}

export function set_class(node, cls, on) {
  if (node && node.classList.contains(cls) !== Boolean(on)) node.classList.toggle(cls, Boolean(on));
}

// Sets the one variant class of a group (for example chip-ok / chip-warn).
export function set_variant(node, prefix, variants, value) {
  for (const v of variants) set_class(node, `${prefix}${v}`, v === value);
}

export function set_hidden(node, hidden) {
  if (node && node.hidden !== Boolean(hidden)) node.hidden = Boolean(hidden);
}

export function set_attr(node, name, value) {
  if (!node) return;
  if (value == null) {
    if (node.hasAttribute(name)) node.removeAttribute(name);
  } else if (node.getAttribute(name) !== String(value)) node.setAttribute(name, String(value));
}

export function set_style(node, prop, value) {
  if (node && node.style.getPropertyValue(prop) !== value) node.style.setProperty(prop, value);
}

export function set_disabled(node, disabled) {
  if (node && node.disabled !== Boolean(disabled)) node.disabled = Boolean(disabled);
}

// Replaces a node's children with chips built from texts, only when the texts differ.
export function set_chips(doc, node, texts, cls = 'chip') {
  const key = texts.join('\u0000');
  if (node.dataset.chips === key) return;
  node.dataset.chips = key;
  node.replaceChildren(...texts.map((t) => el(doc, 'span', { class: cls, text: t })));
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

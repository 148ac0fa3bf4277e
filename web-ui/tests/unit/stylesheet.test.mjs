// The style sheet's narrow-width rules win over the base rules they adjust: a
// base rule of the same selector written after a `max-width` block would set the
// property back at every width (the Settings navigation once stayed a column).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const CSS = readFileSync(new URL('../../assets/index.css', import.meta.url), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

// The top-level blocks of a style sheet text: {head, body, at}.
function blocks(text, base = 0) {
  const out = [];
  let i = 0;
  for (;;) {
    const open = text.indexOf('{', i);
    if (open < 0) return out;
    let depth = 1;
    let j = open + 1;
    for (; depth > 0 && j < text.length; j++) {
      if (text[j] === '{') depth++;
      else if (text[j] === '}') depth--;
    }
    out.push({
      head: text.slice(i, open).trim().replace(/\s+/g, ' '),
      body: text.slice(open + 1, j - 1),
      at: base + open,
    });
    i = j;
  }
}

const props = (body) =>
  body
    .split(';')
    .map((d) => d.split(':')[0].trim())
    .filter(Boolean);
const selectors = (head) => head.split(',').map((s) => s.trim());

function rules(text) {
  const out = [];
  for (const b of blocks(text)) {
    if (b.head.startsWith('@media'))
      for (const r of blocks(b.body, b.at))
        out.push({ media: b.head, sels: selectors(r.head), props: props(r.body), at: b.at });
    else out.push({ media: null, sels: selectors(b.head), props: props(b.body), at: b.at });
  }
  return out;
}

// Every (narrow rule, later base rule) pair that sets one property of one selector.
function overridden(text) {
  const all = rules(text);
  const found = [];
  for (const n of all.filter((r) => r.media && /max-width/.test(r.media)))
    for (const b of all.filter((r) => !r.media && r.at > n.at))
      for (const sel of n.sels.filter((s) => b.sels.includes(s)))
        for (const p of n.props.filter((q) => b.props.includes(q))) found.push(`${n.media} ${sel} { ${p} }`);
  return found;
}

test('the check sees a base rule written after its narrow-width rule', () => {
  const cases = [
    [
      '@media (max-width: 900px) { .a { color: red; } } .a { color: blue; }',
      ['@media (max-width: 900px) .a { color }'],
    ],
    ['.a { color: blue; } @media (max-width: 900px) { .a { color: red; } }', []],
    [
      '@media (max-width: 900px) { .a, .b { gap: 1px; } } .b { gap: 2px; margin: 0; }',
      ['@media (max-width: 900px) .b { gap }'],
    ],
    ['@media (max-width: 900px) { .a { gap: 1px; } } .a { margin: 0; }', []],
    ['@media (pointer: coarse) { .a { height: 40px; } } .a { height: 20px; }', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(overridden(text), want, text);
});

test('no narrow-width rule of the style sheet is undone by a later base rule', () => {
  assert.deepEqual(overridden(CSS), []);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PREFS_KEY, default_prefs, load_prefs, save_prefs } from '../../assets/js/prefs.js';

const store = (text) => ({ getItem: (k) => (k === PREFS_KEY ? text : null), setItem() {} });

test('stored prefs migrate and overlay the defaults', () => {
  const rows = [
    [null, {}],
    ['not json', {}],
    ['[1,2]', {}],
    ['{"addr":"127.0.0.1:8310"}', { addr: '127.0.0.1:8320' }],
    ['{"statusPort":8310}', { statusPort: 8320 }],
    ['{"autoStart":false}', { autoStart: true }],
    ['{"autoStart":false,"autoStartChosen":true}', { autoStart: false, autoStartChosen: true }],
    ['{"tuneSecs":10,"unknown":1}', { tuneSecs: 10, unknown: 1 }],
  ];
  for (const [text, want] of rows) {
    assert.deepEqual(load_prefs(store(text)), { ...default_prefs(), ...want }, String(text));
  }
});

test('the observer record gets defaults for keys it lacks', () => {
  const p = load_prefs(store('{"observer":{"source":"wav","wav":"/x.wav"}}'));
  assert.equal(p.observer.source, 'wav');
  assert.equal(p.observer.wav, '/x.wav');
  assert.equal(p.observer.remote, '127.0.0.1:8321');
  assert.equal(p.observer.modes, '');
  assert.equal(load_prefs(store(null), 'Mozilla/5.0 (Linux; Android 14)').observer.modes, '2300');
});

test('storage that throws is ignored both ways', () => {
  const bad = {
    getItem() {
      throw new Error('denied');
    },
    setItem() {
      throw new Error('full');
    },
  };
  assert.deepEqual(load_prefs(bad), default_prefs());
  save_prefs(bad, default_prefs());
  let saved = null;
  save_prefs(
    {
      setItem: (k, v) => {
        saved = [k, JSON.parse(v)];
      },
    },
    { theme: 'dark' },
  );
  assert.deepEqual(saved, [PREFS_KEY, { theme: 'dark' }]);
});

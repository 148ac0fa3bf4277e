import { test } from 'node:test';
import assert from 'node:assert/strict';
import { find_program } from '../../assets/js/find_program.js';

test('a program look-up: a path, or nothing for an empty answer and a refusal alike', async () => {
  const cases = [
    [() => '/usr/bin/corvane', '/usr/bin/corvane'],
    [() => Promise.resolve(' /opt/corvane/corvane \n'), '/opt/corvane/corvane'],
    [() => '', ''],
    [() => '   ', ''],
    [() => null, ''],
    [() => ({ path: '/usr/bin/corvane' }), ''],
    [() => Promise.reject('corvane not found'), ''],
    [
      () => {
        throw new Error('not running inside the Corvane app');
      },
      '',
    ],
  ];
  for (const [look_up, want] of cases) assert.equal(await find_program(look_up), want, String(look_up));
});

// The device lists' rules: an attached USB device's line and the buttons its
// permission and kinds allow.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usb_device_view } from '../../assets/js/settings_devices_rules.js';

test('USB device: its line, Allow before permission, the uses its kinds allow', () => {
  const base = { name: '/dev/bus/usb/001/004', path: '/dev/bus/usb/001/004', vid: 0x0d8c, pid: 0x0012 };
  for (const [name, d, text, buttons] of [
    [
      'not allowed yet',
      { ...base, product: 'CP2102', kinds: ['USB serial'], permission: false },
      'CP2102 · 0d8c:0012 · USB serial · not allowed yet',
      ['Allow'],
    ],
    [
      'a serial adapter',
      { ...base, product: 'CP2102', kinds: ['USB serial'], permission: true },
      'CP2102 · 0d8c:0012 · USB serial · /dev/bus/usb/001/004',
      ['Use for (tr)uSDX', 'Use for serial PTT'],
    ],
    [
      'a CM108 sound card',
      { ...base, manufacturer: 'C-Media', kinds: ['CM108 GPIO'], permission: true },
      'C-Media · 0d8c:0012 · CM108 GPIO · /dev/bus/usb/001/004',
      ['Use for CM108 PTT'],
    ],
    [
      'an interface that is both',
      { ...base, kinds: ['CM108 GPIO', 'USB serial'], permission: true },
      'USB device · 0d8c:0012 · CM108 GPIO, USB serial · /dev/bus/usb/001/004',
      ['Use for (tr)uSDX', 'Use for serial PTT', 'Use for CM108 PTT'],
    ],
    [
      'a device this app does not drive',
      { ...base, kinds: [], permission: true },
      'USB device · 0d8c:0012 · not a device this app drives · /dev/bus/usb/001/004',
      [],
    ],
  ]) {
    const v = usb_device_view(d);
    assert.equal(v.text, text, name);
    assert.deepEqual(
      v.buttons.map((b) => b.label),
      buttons,
      name,
    );
  }
});

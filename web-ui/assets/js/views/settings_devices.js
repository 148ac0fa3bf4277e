// The Settings form's device choices: sound-card sources and sinks, serial-port
// and HID pickers beside their fields, the Digirig block with its one-click set-up,
// and (on Android) the USB devices. Filled from the program's device lists.

import { el, set_class, set_hidden, set_text } from '../dom.js';
import { error_text } from '../host.js';
import {
  device_options,
  digirig_line,
  hid_entries,
  hid_line,
  serial_entries,
  serial_line,
  usb_device_view,
  use_digirig,
} from '../settings_devices_rules.js';

const USB_POLL_MS = 2000;

export class DeviceLists {
  constructor(view) {
    this.view = view;
    this.sound = [];
    this.serial = [];
    this.hid = [];
    this.pickers = [];
    this.seq = 0;
    const { doc } = view;
    this.digirigNote = el(doc, 'p', { class: 'muted small', id: 'set-digirig-note' });
    this.digirigList = el(doc, 'div', { class: 'set-digirig-list', id: 'set-digirig-list' });
    this.digirigBlock = el(doc, 'div', { class: 'set-block', id: 'set-digirig', hidden: true }, [
      el(doc, 'h3', { class: 'set-subhead', text: 'Digirig' }),
      this.digirigList,
      this.digirigNote,
    ]);
    this.digirigKey = '';
    this.usbLine = el(doc, 'p', { class: 'small', id: 'set-usb-state' });
    this.usbList = el(doc, 'div', { id: 'set-usb-list' });
    this.usbBlock = el(doc, 'div', { class: 'set-block' }, [this.usbList, this.usbLine]);
    this.usbGen = null;
    this.usbTimer = null;
    this.usbRun = 0;
  }

  get host() {
    return this.view.app.host;
  }

  backend() {
    const b = this.view.config?.audio?.backend;
    if (b) return b;
    return this.view.platform === 'linux' ? 'pulse' : 'alsa';
  }

  // Every list once; answers that arrive after a newer reading started are dropped.
  async list_all() {
    const seq = ++this.seq;
    const call = async (name, args) => {
      if (!this.host.has(name)) return [];
      try {
        const a = await this.host.call(name, args);
        return Array.isArray(a) ? a : [];
      } catch {
        return [];
      }
    };
    const [sound, serial, hid] = await Promise.all([
      call('list_devices', { backend: this.backend() }),
      call('list_trusdx', {}),
      call('list_hid', {}),
    ]);
    if (seq !== this.seq) return;
    this.sound = sound;
    this.serial = serial;
    this.hid = hid;
    this.render();
  }

  attach_picker(c, line) {
    const { doc } = this.view;
    c.picker = el(doc, 'select', {
      class: 'input set-picker',
      id: `${c.id}-pick`,
      'aria-label': `${c.field.label}: choose`,
    });
    c.picker.addEventListener('change', () => this.picked(c));
    const refresh = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: `${c.id}-refresh`,
      text: 'Refresh',
      onclick: () => this.list_all(),
    });
    line.append(c.picker, refresh);
    c.pickLine = el(doc, 'p', { class: 'small set-pick-line', id: `${c.id}-found` });
    this.pickers.push(c);
  }

  async picked(c) {
    const v = c.picker.value;
    c.picker.value = '';
    if (!v) return;
    if (v.startsWith('allow:')) {
      try {
        await this.host.call('usb_allow', { path: v.slice(6) });
      } catch (e) {
        this.view.state.toast(error_text(e), true);
      }
      this.list_all();
      return;
    }
    c.input.value = v;
    this.view.on_form_change();
  }

  render() {
    const view = this.view;
    if (!view.config) return;
    for (const list of ['input', 'output', 'monitor']) {
      const c = view.controls.get(`audio.${list}`);
      if (!c) continue;
      view.set_options(c, device_options(this.sound, list));
      view.show_value(c, view.config.audio?.[list] ?? '');
    }
    const allowHere = this.host.has('usb_allow');
    for (const c of this.pickers) {
      const hid = c.field.picker === 'hid';
      const entries = hid ? hid_entries(this.hid) : serial_entries(this.serial, allowHere);
      const first = hid
        ? entries.length
          ? `Choose (${entries.length} found)…`
          : 'No HID devices visible'
        : entries.length
          ? `Choose (${entries.length} found)…`
          : 'No serial ports found';
      view.set_options({ input: c.picker }, [{ value: '', label: first }, ...entries]);
      c.picker.value = '';
      const l = hid ? hid_line(this.hid) : serial_line(c.input.value, this.serial);
      set_text(c.pickLine, l.text);
      set_class(c.pickLine, 'set-warn', l.warn === true);
    }
    this.render_digirig();
  }

  render_digirig() {
    const view = this.view;
    const rigs = this.sound.filter((d) => d?.kind === 'digirig' && d.digirig).map((d) => d.digirig);
    const set = String(view.config.audio?.digirig ?? '');
    set_hidden(this.digirigBlock, rigs.length === 0 && !set);
    const android = view.platform === 'android';
    set_text(this.digirigNote, digirig_line(rigs.length > 0, set, android));
    const key = JSON.stringify(rigs);
    if (key === this.digirigKey) return;
    this.digirigKey = key;
    const { doc } = view;
    this.digirigList.replaceChildren(
      ...rigs.map((r) => {
        const several = rigs.length > 1;
        const use = (cm108) => () => {
          const toast = use_digirig(view.config, r, cm108);
          view.fill_form();
          view.on_form_change();
          view.state.toast(toast);
          this.list_all();
        };
        const desc = `Sound card ${r.sound_card}: in ${r.input}, out ${r.output} (${r.backend}) · serial ${r.serial} on ${r.serial_port}${r.cm108_device ? ` · CM108 GPIO ${r.cm108_device}` : ''}`;
        return el(doc, 'div', { class: 'set-digirig', dataset: { n: String(r.n) } }, [
          el(doc, 'strong', { text: `Digirig ${r.n}` }),
          el(doc, 'p', { class: 'small', text: desc }),
          el(doc, 'div', { class: 'set-actions' }, [
            el(doc, 'button', {
              class: 'btn btn-small',
              type: 'button',
              text: `Use Digirig${several ? ` ${r.n}` : ''}`,
              onclick: use(false),
            }),
            r.cm108_device
              ? el(doc, 'button', {
                  class: 'btn btn-small',
                  type: 'button',
                  text: 'Use with CM108 GPIO PTT',
                  onclick: use(true),
                })
              : null,
          ]),
        ]);
      }),
    );
  }

  // ---- Android: the USB devices, read every 2 s while Settings shows ----

  start_usb() {
    if (!this.host.has('usb_devices') || this.view.platform !== 'android') return;
    this.stop_usb();
    const run = this.usbRun;
    const tick = async () => {
      await this.read_usb(false);
      // Settings left (or entered again) while the answer was on its way: this
      // round of polling has ended.
      if (run !== this.usbRun) return;
      this.usbTimer = this.view.app.win.setTimeout(tick, USB_POLL_MS);
    };
    tick();
  }

  stop_usb() {
    this.usbRun++;
    this.view.app.win.clearTimeout(this.usbTimer);
    this.usbTimer = null;
  }

  async read_usb(force) {
    let answer;
    try {
      answer = await this.host.call('usb_devices', {});
    } catch {
      return;
    }
    const gen = answer?.generation ?? 0;
    if (!force && gen === this.usbGen) return;
    const first = this.usbGen == null;
    this.usbGen = gen;
    const devices = Array.isArray(answer?.devices) ? answer.devices : [];
    const { doc } = this.view;
    const allow = async (d) => {
      try {
        await this.host.call('usb_allow', { path: d.path });
      } catch (e) {
        this.view.state.toast(error_text(e), true);
      }
      this.read_usb(true);
    };
    this.usbList.replaceChildren(
      ...devices.map((d) => {
        const { text, buttons } = usb_device_view(d);
        const btns = buttons.map((b) =>
          el(doc, 'button', {
            class: 'btn btn-small',
            type: 'button',
            text: b.label,
            onclick: () => (b.what === 'allow' ? allow(d) : this.use_usb(d, b.what)),
          }),
        );
        return el(doc, 'div', { class: 'set-usb-device' }, [
          el(doc, 'p', { class: 'small', text }),
          el(doc, 'div', { class: 'set-actions' }, btns),
        ]);
      }),
    );
    set_text(this.usbLine, devices.length ? `${devices.length} USB device(s) attached` : 'No USB devices attached.');
    if (!first) this.list_all();
  }

  use_usb(d, what) {
    const v = this.view;
    const c = v.config;
    c.audio = { ...c.audio };
    c.ptt = { ...c.ptt };
    let toast;
    let section = 'ptt';
    if (what === 'trusdx') {
      Object.assign(c.audio, { backend: 'trusdx', trusdx_port: d.name });
      c.ptt.method = 'trusdx';
      toast = `(tr)uSDX on ${d.name}: audio and PTT`;
      section = 'audio';
    } else {
      if (c.audio.backend === 'trusdx') c.audio.backend = 'alsa';
      if (what === 'serial') Object.assign(c.ptt, { method: 'serial', serial_port: d.name });
      else Object.assign(c.ptt, { method: 'cm108', cm108_device: d.name });
      toast = what === 'serial' ? `Serial PTT on ${d.name}` : `CM108 PTT on ${d.name}`;
    }
    v.fill_form();
    v.on_form_change();
    v.state.toast(toast);
    v.cards.get(section)?.scrollIntoView({ block: 'start' });
    this.list_all();
  }
}

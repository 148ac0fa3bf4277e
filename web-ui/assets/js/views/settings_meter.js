// The Audio section's meters: the input level (the running engine's input, or a
// preview capture by this program of the form's device), the PulseAudio source's
// own volume, and the output level. Drawn when a level event or a status arrives.

import { meter_pos } from '../engine_readings.js';
import { el, set_class, set_disabled, set_hidden, set_meter, set_style, set_text, set_value_text } from '../dom.js';
import { error_text } from '../host.js';
import {
  input_meter_source,
  input_meter_view,
  input_note,
  output_meter_view,
  rx_estimate_step,
  tone_amplitude,
} from '../settings_rules.js';

const CLIP_MS = 3000;
const VOLUME_DEBOUNCE_MS = 60;
const VOLUME_REREAD_MS = 5000;
const VOLUME_TOUCH_MS = 1500;

export class AudioMeters {
  constructor(view) {
    this.view = view;
    this.open = null;
    this.failed = null;
    this.shown = false;
    this.inLevel = null;
    this.outLevel = null;
    this.clipUntil = 0;
    this.rxEstimate = null;
    this.estimatedFrom = null;
    this.volume = { device: null, readAt: 0, touchAt: 0, timer: null, failed: false };
    const { doc } = view;
    const readout = (label, id) =>
      el(doc, 'div', { class: 'readout' }, [
        el(doc, 'span', { class: 'readout-label', text: label }),
        el(doc, 'span', { class: 'mono', id }),
      ]);
    this.fill = el(doc, 'div', { class: 'meter-fill' });
    this.floorMark = el(doc, 'div', { class: 'meter-floor' });
    this.peakMark = el(doc, 'div', { class: 'meter-peak' });
    this.chip = el(doc, 'span', { class: 'chip', id: 'set-in-chip' });
    this.clip = el(doc, 'span', { class: 'chip chip-bad', text: 'CLIPPING', hidden: true });
    this.note = el(doc, 'p', { class: 'muted small', id: 'set-in-note' });
    this.vol = el(doc, 'input', {
      type: 'range',
      id: 'set-in-volume',
      min: '0',
      max: '150',
      step: '1',
      'aria-label': 'Input volume',
    });
    this.volText = el(doc, 'span', { class: 'mono', id: 'set-in-volume-value', text: '—' });
    this.vol.addEventListener('input', () => this.volume_moved());
    this.volRow = el(doc, 'div', { class: 'set-field', hidden: true }, [
      el(doc, 'label', { class: 'set-label', for: 'set-in-volume', text: 'Input volume' }),
      el(doc, 'div', { class: 'set-control' }, [this.vol, this.volText]),
    ]);
    this.outChip = el(doc, 'span', { class: 'chip', id: 'set-out-chip' });
    this.inBlock = el(doc, 'div', { class: 'set-block', id: 'set-input-meter' }, [
      el(doc, 'div', { class: 'set-actions' }, [
        el(doc, 'h3', { class: 'set-subhead', text: 'Input level' }),
        this.chip,
        this.clip,
      ]),
      (this.bar = el(doc, 'div', { class: 'meter', role: 'meter', 'aria-label': 'Input level' }, [
        this.fill,
        this.floorMark,
        this.peakMark,
      ])),
      el(
        doc,
        'div',
        { class: 'meter-scale' },
        ['-60', '-48', '-36', '-24', '-12', '0'].map((t) => el(doc, 'span', { text: t })),
      ),
      el(doc, 'div', { class: 'readouts' }, [
        readout('RMS', 'set-in-rms'),
        readout('Peak', 'set-in-peak'),
        readout('Floor', 'set-in-floor'),
      ]),
      this.volRow,
      this.note,
    ]);
    this.outBlock = el(doc, 'div', { class: 'set-actions', id: 'set-output-meter' }, [
      el(doc, 'span', { class: 'set-label', text: 'Output' }),
      this.outChip,
      readout('RMS', 'set-out-rms'),
      readout('Peak', 'set-out-peak'),
      readout('Tone peak', 'set-out-tone'),
    ]);
    view.app.host.on('audio-level', (m) => this.on_level(m)).catch(() => {});
  }

  get st() {
    return this.view.state;
  }
  $(id) {
    return this.view.doc.getElementById(id);
  }

  on_level(m) {
    if (!m || typeof m !== 'object') return;
    const at = this.view.app.clock();
    if (m.kind === 'in')
      this.inLevel = {
        rms: Number(m.rms),
        peak: Number(m.peak),
        floor: m.floor == null ? -200 : Number(m.floor),
        alive: m.alive !== false,
        at,
      };
    else if (m.kind === 'out') this.outLevel = { rms: Number(m.rms), peak: Number(m.peak), at };
    else return;
    this.render(at);
  }

  source() {
    const v = this.view;
    const f = v.config ?? {};
    const m = this.st.model;
    const run = v.tests.engine_config();
    return input_meter_source({
      backend: f.audio?.backend ?? 'alsa',
      input: f.audio?.input ?? '',
      connected: m.connected,
      hasStatus: m.status != null,
      demo: m.demo,
      engineBackend: run ? (run.audio?.backend ?? 'alsa') : null,
      engineInput: run ? (run.audio?.input ?? '') : null,
      previewOffered: v.app.host.has('preview_start'),
      ownStarting: this.st.ownEngineRunning,
    });
  }

  enter() {
    this.shown = true;
    this.render(this.view.app.clock());
  }

  leave() {
    this.shown = false;
    this.sync_preview(null);
  }

  async sync_preview(wanted) {
    const host = this.view.app.host;
    const f = this.view.config ?? {};
    if (wanted == null) {
      if (this.open != null) {
        this.open = null;
        host.call('preview_stop', {}).catch(() => {});
      }
      return;
    }
    if (wanted === this.open || wanted === this.failed?.key || this.starting === wanted) return;
    this.starting = wanted;
    this.inLevel = null; // the levels heard so far were another device's
    const backend = f.audio?.backend ?? 'alsa';
    try {
      await host.call('preview_start', {
        backend,
        device: f.audio?.input ?? '',
        gainDb: backend === 'pulse' ? 0 : Number(f.audio?.input_gain_db ?? 0),
      });
      this.open = wanted;
      this.failed = null;
    } catch (e) {
      this.failed = { key: wanted, error: error_text(e) };
    }
    this.starting = null;
    this.render(this.view.app.clock());
  }

  // `now`: the page-clock moment drawn, the frame's or the event's that asks.
  render(now) {
    const v = this.view;
    const f = v.config;
    if (!f) return;
    const st = this.st;
    const backend = f.audio?.backend ?? 'alsa';
    const src = this.source();
    const key = `${backend}|${f.audio?.input ?? ''}`;
    this.sync_preview(this.shown && src.source === 'preview' ? key : null);
    const status = st.model.status;
    const mv = input_meter_view({
      source: src.source,
      status,
      rxFloor: st.model.rxFloor,
      demo: st.model.demo,
      level: this.inLevel,
      nowMs: now,
      previewFailed: this.failed?.key === key,
    });
    // The estimate follows the engine's statuses, not the redraws between them.
    if (src.source === 'engine' && !mv.keyed && Number.isFinite(mv.level) && status !== this.estimatedFrom) {
      this.estimatedFrom = status;
      const gain =
        typeof status.input_gain_db === 'number' ? status.input_gain_db : v.tests.engine_config()?.audio?.input_gain_db;
      this.rxEstimate = rx_estimate_step(this.rxEstimate, mv.level, gain);
    }
    if (!mv.keyed && Number.isFinite(mv.peakLevel) && mv.peakLevel >= -1) this.clipUntil = now + CLIP_MS;
    set_hidden(this.clip, mv.keyed || now >= this.clipUntil);
    set_text(this.chip, mv.chip);
    set_class(this.chip, 'chip-tx', mv.keyed === true);
    set_style(this.fill, 'width', `${Number.isFinite(mv.level) ? Math.round(meter_pos(mv.level) * 1000) / 10 : 0}%`);
    set_meter(this.bar, Number.isFinite(mv.level) ? meter_pos(mv.level) : 0, mv.rms ?? mv.chip);
    for (const [node, value] of [
      [this.floorMark, mv.floorLevel],
      [this.peakMark, mv.peakLevel],
    ]) {
      const ok = Number.isFinite(value) && value > -199;
      set_hidden(node, !ok);
      if (ok) set_style(node, 'left', `${Math.round(meter_pos(value) * 1000) / 10}%`);
    }
    set_text(this.$('set-in-rms'), mv.rms);
    set_text(this.$('set-in-peak'), mv.peak);
    set_text(this.$('set-in-floor'), mv.floor);
    set_text(
      this.note,
      input_note({
        note: src.note,
        previewError: src.source === 'preview' && this.failed?.key === key ? this.failed.error : '',
        backend,
        gainDb: f.audio?.input_gain_db,
        rxEstimate: backend === 'trusdx' ? this.rxEstimate : null,
      }),
    );
    const om = output_meter_view({
      engineTests: v.tests.engine_tests(),
      status,
      out: this.outLevel,
      nowMs: now,
      amp: tone_amplitude(f),
    });
    set_text(this.outChip, om.chip);
    set_text(this.$('set-out-rms'), om.rms);
    set_text(this.$('set-out-peak'), om.peak);
    set_text(this.$('set-out-tone'), om.tone);
    this.render_volume(backend, f.audio?.input ?? '', now);
    const drive = v.controls.get('modem.fm_drive');
    if (drive) {
      const running = st.model.connected ? status?.drive : null;
      const differs = typeof running === 'number' && running !== Number(drive.input.value);
      set_text(drive.valueText, `${drive.field.value(drive.input.value)}${differs ? ` · now ${running} dB` : ''}`);
    }
  }

  // ---- the PulseAudio source's own volume ----

  render_volume(backend, device, now) {
    const pulse = backend === 'pulse' && this.view.app.host.has('input_volume');
    set_hidden(this.volRow, !pulse);
    if (!pulse || !this.shown) return;
    const vol = this.volume;
    if (vol.device !== device) {
      vol.device = device;
      vol.readAt = 0;
      vol.failed = false;
    }
    if (now - vol.readAt < VOLUME_REREAD_MS || now - vol.touchAt < VOLUME_TOUCH_MS) return;
    vol.readAt = now;
    this.view.app.host.call('input_volume', { backend: 'pulse', device }).then(
      (pct) => {
        vol.failed = false;
        set_disabled(this.vol, false);
        this.vol.value = String(pct);
        set_value_text(this.vol, this.volText, `${Math.round(Number(pct))}%`);
      },
      () => {
        vol.failed = true;
        set_disabled(this.vol, true);
        set_text(this.volText, '—');
      },
    );
  }

  volume_moved() {
    const vol = this.volume;
    vol.touchAt = this.view.app.clock();
    set_value_text(this.vol, this.volText, `${this.vol.value}%`);
    this.view.app.win.clearTimeout(vol.timer);
    vol.timer = this.view.app.win.setTimeout(async () => {
      try {
        const pct = await this.view.app.host.call('set_input_volume', {
          backend: 'pulse',
          device: vol.device ?? '',
          pct: Number(this.vol.value),
        });
        set_value_text(this.vol, this.volText, `${Math.round(Number(pct))}%`);
      } catch (e) {
        this.st.toast(`Input volume: ${error_text(e)}`, true);
      }
    }, VOLUME_DEBOUNCE_MS);
  }
}

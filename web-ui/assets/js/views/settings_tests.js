// The Audio and PTT sections' tests: the test tone (with or without PTT), the PTT
// test and the device checks. Each goes through the running engine when it holds
// the device, otherwise through this program's own commands; everything that
// transmits asks first.

import { el, set_attr, set_class, set_disabled, set_hidden, set_result, set_text } from '../dom.js';
import { error_text } from '../host.js';
import { ConfirmStrip } from './cards.js';
import { DEMO_NO_KEYING, canonical, dbfs, get_key, tone_amplitude } from '../settings_rules.js';

const TONE_LENGTHS = [3, 5, 10];

export class AudioTests {
  constructor(view) {
    this.view = view;
    this.toneSecs = 3;
    this.tonePtt = false;
    this.tone = null; // {by: 'engine' | 'app'}
    this.pttBusy = false;
    const { doc } = view;
    const seg = (label, items, pick) =>
      el(
        doc,
        'div',
        { class: 'segmented', role: 'group', 'aria-label': label },
        items.map(([v, t]) => {
          const b = el(doc, 'button', {
            type: 'button',
            text: t,
            'aria-pressed': 'false',
            dataset: { value: String(v) },
          });
          b.addEventListener('click', () => {
            pick(v);
            this.render();
          });
          return b;
        }),
      );
    this.lengths = seg(
      'Tone length',
      TONE_LENGTHS.map((s) => [s, `${s} s`]),
      (v) => {
        this.toneSecs = v;
      },
    );
    this.withPtt = seg(
      'Tone PTT',
      [
        [false, 'Without PTT'],
        [true, 'With PTT'],
      ],
      (v) => {
        this.tonePtt = v;
      },
    );
    this.toneBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-tone',
      text: 'Test tone',
      onclick: () => this.tone_click(this.toneSecs, this.tonePtt, this.toneResult),
    });
    this.toneWarn = el(doc, 'p', { class: 'small set-warn', id: 'set-tone-warn' });
    this.toneHelp = el(doc, 'p', { class: 'muted small', id: 'set-tone-help' });
    this.toneResult = el(doc, 'p', { class: 'result', id: 'set-tone-result' });
    this.confirm = new ConfirmStrip(doc);
    this.toneBlock = el(doc, 'div', { class: 'set-block', id: 'set-tone-block' }, [
      el(doc, 'h3', { class: 'set-subhead', text: 'Output and test tone' }),
      el(doc, 'div', { class: 'set-actions' }, [this.toneBtn, this.lengths, this.withPtt]),
      this.confirm.root,
      this.toneWarn,
      this.toneResult,
      this.toneHelp,
    ]);
    this.pttBtn = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-ptt-test',
      text: 'Test PTT (1 s)',
      onclick: () => this.ptt_click(this.pttResult, this.pttConfirm),
    });
    this.pttConfirm = new ConfirmStrip(doc);
    this.pttResult = el(doc, 'p', { class: 'result', id: 'set-ptt-result' });
    this.pttHelp = el(doc, 'p', { class: 'muted small', id: 'set-ptt-help' });
    this.pttBlock = el(doc, 'div', { class: 'set-block', id: 'set-ptt-test-block' }, [
      el(doc, 'div', { class: 'set-actions' }, [this.pttBtn]),
      this.pttConfirm.root,
      this.pttResult,
      this.pttHelp,
    ]);
  }

  get st() {
    return this.view.state;
  }
  get form() {
    return this.view.config ?? {};
  }
  engine_tests() {
    return this.st.has_feature('tune_ptt');
  }
  idle() {
    const s = this.st.model.status;
    return !s || (s.state === 'idle' && !s.busy);
  }

  // The configuration the engine runs on: what this window started it with, else
  // the saved copy.
  engine_config() {
    const v = this.view;
    return v.startedAt.saved ?? v.saved;
  }

  engine_holds(method, keys) {
    if (!this.st.has_feature('device_check') || this.st.model.status?.ptt_method !== method) return false;
    const run = this.engine_config();
    if (!run) return true;
    return keys.every((k) => canonical(get_key(this.form, k)) === canonical(get_key(run, k)));
  }

  form_differs(sections) {
    const run = this.engine_config();
    return run != null && sections.some((s) => canonical(this.form[s]) !== canonical(run[s]));
  }

  // Levels a running engine (or this program's tone) takes at once, beside the form.
  live_level(key, value, released) {
    const st = this.st;
    const send = (msg) => st.host.call('engine_cmd', { msg }).catch(() => {});
    if (key === 'modem.amp') {
      if (st.has_feature('amp')) send({ cmd: 'amp', amp: value });
      if (this.tone?.by === 'app') st.host.call('audio_tone_amp', { amp: value }).catch(() => {});
    } else if (key === 'modem.fm_drive') {
      if (this.tone?.by === 'app') st.host.call('audio_tone_amp', { amp: tone_amplitude(this.form) }).catch(() => {});
      if (!released) return;
      if (st.has_feature('drive')) send({ cmd: 'drive', db: value });
      else if (this.engine_tests()) st.send_host_line(`DRIVELEVEL ${value}`);
    } else if (key === 'audio.input_gain_db') {
      // The engine's gain only while its input is the one the meter shows.
      if (this.view.meters.source().source === 'engine' && st.has_feature('input_gain'))
        send({ cmd: 'input_gain', db: value });
      else if (this.view.meters.open != null) st.host.call('preview_gain', { gainDb: value }).catch(() => {});
    } else if (key === 'modem.fm_busy') {
      if (st.has_feature('fm_busy')) send({ cmd: 'fm_busy', level: value });
    }
  }

  // ---- device checks ----

  attach_check(c, line) {
    const { doc } = this.view;
    const kind = c.field.check;
    const b = el(doc, 'button', { class: 'btn btn-small', type: 'button', id: `${c.id}-check`, text: 'Check' });
    c.checkLine = el(doc, 'p', { class: 'result', id: `${c.id}-check-result` });
    b.addEventListener('click', () => this.check(kind, c.checkLine));
    line.appendChild(b);
  }

  async check(kind, out) {
    const f = this.form;
    const host = this.view.app.host;
    try {
      if (kind === 'rigctld') {
        set_result(out, 'Testing…');
        set_result(out, String(await host.call('test_rigctld', { addr: f.ptt?.rigctld ?? '', key: false })), 'ok');
        return;
      }
      const held =
        kind === 'cm108'
          ? this.engine_holds('cm108', ['ptt.cm108_device', 'ptt.cm108_gpio'])
          : this.engine_holds('trusdx', ['audio.trusdx_port']);
      if (held) {
        set_result(out, 'Asking the running engine…');
        const r = await this.st.engine_request({ cmd: 'device_check' }, 8);
        set_result(
          out,
          r?.ok ? `${r.text} (through the running engine)` : String(r?.text ?? ''),
          r?.ok ? 'ok' : 'error',
        );
        return;
      }
      set_result(out, 'Testing…');
      const answer =
        kind === 'cm108'
          ? await host.call('test_cm108', {
              device: f.ptt?.cm108_device ?? '',
              gpio: Number(f.ptt?.cm108_gpio) || 3,
              key: false,
            })
          : await host.call('test_trusdx', { port: f.audio?.trusdx_port ?? '', key: false });
      set_result(out, String(answer), 'ok');
    } catch (e) {
      set_result(out, error_text(e), 'error');
    }
  }

  // ---- the test tone ----

  tone_click(secs, ptt, out, confirm = this.confirm) {
    if (this.tone) {
      this.stop_tone();
      return;
    }
    const f = this.form;
    const vox = f.ptt?.method === 'vox';
    const amp = tone_amplitude(f);
    if (ptt || vox) {
      const q = ptt
        ? `This transmits: the radio is keyed for ${secs} s with a 1500 Hz tone at ${dbfs(amp).toFixed(1)} dBFS.`
        : `The PTT method is VOX: this ${secs} s tone may key the transmitter.`;
      confirm.ask(q, 'Transmit', () => this.play_tone(secs, ptt, out));
      return;
    }
    this.play_tone(secs, ptt, out);
  }

  async play_tone(secs, ptt, out) {
    const st = this.st;
    const m = st.model;
    if (m.demo && m.connected) {
      set_result(out, ptt ? DEMO_NO_KEYING : 'Demo: nothing is played.', 'error');
      return;
    }
    set_result(out, ptt ? 'Transmitting…' : 'Playing…');
    try {
      let answer;
      if (this.engine_tests()) {
        this.tone = { by: 'engine' };
        this.render();
        const r = await st.engine_request({ cmd: 'tune', secs, ptt }, secs + 10);
        if (!r?.ok) throw new Error(String(r?.text ?? ''));
        answer = r.text;
      } else if (m.connected && !m.demo) throw new Error('the running engine does not take this test (update it)');
      else if (st.ownEngineRunning) throw new Error('the engine is starting: try again once it is connected');
      else {
        this.tone = { by: 'app' };
        this.render();
        answer = await this.view.app.host.call('audio_tone', {
          config: this.form,
          opts: { secs, amp: tone_amplitude(this.form), ptt },
        });
      }
      set_result(out, `Done: ${answer ?? ''}`, 'ok');
    } catch (e) {
      set_result(out, error_text(e), 'error');
    }
    this.tone = null;
    this.render();
  }

  stop_tone() {
    const by = this.tone?.by;
    if (by === 'engine') this.view.app.host.call('engine_cmd', { msg: { cmd: 'tune_stop' } }).catch(() => {});
    else if (by === 'app') this.view.app.host.call('audio_tone_stop', {}).catch(() => {});
  }

  leave() {
    if (this.tone?.by === 'app') this.stop_tone();
  }

  // ---- the PTT test ----

  ptt_method() {
    return this.engine_tests()
      ? String(this.st.model.status?.ptt_method ?? '')
      : String(this.form.ptt?.method ?? 'host');
  }

  ptt_click(out, confirm) {
    const method = this.ptt_method();
    if (method === 'vox') {
      confirm.ask(
        'This transmits: a 1500 Hz tone plays for 1 s through the output, which keys the radio by its VOX.',
        'Transmit',
        async () => {
          this.pttBusy = true;
          await this.play_tone(1, true, out);
          this.pttBusy = false;
          this.render();
        },
      );
      return;
    }
    const q =
      method === 'host'
        ? 'This transmits if the client keys the radio: PTT ON is sent to it for 1 s.'
        : 'This transmits: the radio is keyed for 1 s (no audio).';
    confirm.ask(q, 'Transmit', () => this.run_ptt(out));
  }

  async run_ptt(out) {
    const st = this.st;
    if (st.model.demo && st.model.connected) {
      set_result(out, DEMO_NO_KEYING, 'error');
      return;
    }
    this.pttBusy = true;
    this.render();
    set_result(out, 'Keying…');
    try {
      let answer;
      if (this.engine_tests()) {
        const r = await st.engine_request({ cmd: 'ptt_test', secs: 1 }, 15);
        if (!r?.ok) throw new Error(String(r?.text ?? ''));
        answer = r.text;
      } else if (st.ownEngineRunning) throw new Error('the engine is starting: try again once it is connected');
      else answer = await this.view.app.host.call('ptt_test', { config: this.form, secs: 1 });
      set_result(out, String(answer ?? ''), 'ok');
    } catch (e) {
      set_result(out, error_text(e), 'error');
    }
    this.pttBusy = false;
    this.render();
  }

  render() {
    const f = this.form;
    const st = this.st;
    const demo = st.model.demo && st.model.connected;
    const backend = f.audio?.backend ?? 'alsa';
    const method = f.ptt?.method ?? 'host';
    const engine = this.engine_tests();
    const notIdle = engine && !this.idle();
    for (const b of this.lengths.children)
      set_attr(b, 'aria-pressed', b.dataset.value === String(this.toneSecs) ? 'true' : 'false');
    for (const b of this.withPtt.children)
      set_attr(b, 'aria-pressed', b.dataset.value === String(this.tonePtt) ? 'true' : 'false');
    set_text(this.toneBtn, this.tone ? 'Stop' : 'Test tone');
    set_disabled(this.toneBtn, !(this.tone || (!this.pttBusy && backend !== 'null' && !demo && !notIdle)));
    const pttName = method === 'vox' ? 'VOX, on the tone' : method;
    set_text(
      this.toneWarn,
      this.tonePtt
        ? `Transmits: keys the radio (${pttName}) for ${this.toneSecs} s with the tone.`
        : method === 'vox'
          ? 'The PTT method is VOX: the tone alone may key the transmitter.'
          : '',
    );
    set_hidden(this.toneWarn, this.toneWarn.textContent === '');
    let help;
    if (demo) help = 'Demo: nothing is played.';
    else if (backend === 'null') help = 'No sound card.';
    else {
      const route = engine
        ? 'through the running engine (its applied devices and PTT)'
        : backend === 'trusdx'
          ? 'needs the engine running on the (tr)uSDX'
          : 'by this app on the output device above';
      help = `A 1500 Hz tone ${route}. Without PTT checks the sound card and the route; with PTT it is a tune (set the radio's ALC).`;
      help +=
        f.modem?.mode === 'fm'
          ? " FM: the level is the drive level, saved with the config as the level the engine starts at and applied at once to a running engine; a client's DRIVELEVEL changes it while it runs."
          : ' The output level is saved with the config and applies at once to a running engine and a playing tone.';
      const amp = tone_amplitude(f);
      if (backend === 'trusdx' && f.modem?.mode !== 'fm' && amp < 0.5) {
        help += ` (tr)uSDX: its output follows the audio's amplitude, so ${amp} is about ${Math.round(100 * Math.min(1, (amp / 0.9) ** 2))}% of its power; about 0.9 drives it fully.`;
      }
      if (engine && this.form_differs(['audio', 'ptt']))
        help += " The form differs from the engine's settings: Save to apply them first.";
      if (notIdle) help += ' The engine is not idle (a link, or the channel is busy): the test waits for it.';
    }
    set_text(this.toneHelp, help);

    const pm = this.ptt_method();
    set_text(this.pttBtn, this.pttBusy ? 'Testing…' : pm === 'vox' ? 'Test VOX (1 s tone)' : 'Test PTT (1 s)');
    set_disabled(
      this.pttBtn,
      this.pttBusy || this.tone != null || demo || (backend === 'null' && pm === 'vox') || notIdle,
    );
    let ph;
    if (pm === 'vox')
      ph =
        'VOX keys the radio on audio: the test plays a 1500 Hz tone for 1 s through the output at the output level (this transmits).';
    else if (pm === 'host') {
      ph = engine
        ? 'The client keys the radio: the test sends PTT ON, then PTT OFF 1 s later, to the connected client.'
        : "The client keys the radio on the engine's PTT ON / OFF lines: start the engine and connect the client to test it.";
    } else if (pm === 'trusdx')
      ph = 'Keys the (tr)uSDX by CAT for 1 s with silence (by the engine while it runs, else on the port above).';
    else
      ph = `Keys the radio for 1 s with no audio, then releases it (held to Max PTT${engine ? '; by the running engine' : ''}).`;
    if (demo) ph = DEMO_NO_KEYING;
    if (engine && this.form_differs(['audio', 'ptt', 'rig']))
      ph += " The engine runs on its applied settings: Save to test the form's.";
    if (notIdle) ph += ' The engine is not idle (a link, or the channel is busy): the test waits for it.';
    set_text(this.pttHelp, ph);
  }
}

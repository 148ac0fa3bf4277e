// The received-audio card: one player for the page, a card in each engine view.

import { el, set_attr, set_hidden, set_text } from '../dom.js';
import { error_text } from '../host.js';
import { card } from './cards.js';

export class RxAudioCards {
  constructor(app, player) {
    this.app = app;
    this.player = player;
    this.cards = [];
    player.on_change(() => this.cards.forEach((c) => c.update()));
  }

  async toggle() {
    const { state } = this.app;
    if (this.player.playing) {
      this.player.stop();
      return;
    }
    try {
      await this.player.start(state.prefs.rxVolume, (reason) => this.app.toast(`Received audio: ${reason}`, true));
    } catch (e) {
      this.app.toast(`Received audio: ${error_text(e)}`, true);
    }
    this.cards.forEach((c) => c.update());
  }

  card(id, compact = false) {
    const { doc, state } = this.app;
    const button = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      'aria-pressed': 'false',
      onclick: () => this.toggle(),
    });
    const slider = el(doc, 'input', {
      type: 'range',
      min: '0',
      max: '100',
      step: '1',
      class: 'slider',
      'aria-label': 'Received audio volume',
    });
    slider.value = String(state.prefs.rxVolume);
    set_attr(slider, 'aria-valuetext', `${slider.value} %`);
    slider.addEventListener('input', () => {
      set_attr(slider, 'aria-valuetext', `${slider.value} %`);
      state.prefs.rxVolume = Number(slider.value);
      this.player.set_volume(state.prefs.rxVolume);
    });
    slider.addEventListener('change', () => state.savePrefs());
    const root = card(doc, {
      cls: compact ? 'rx-card is-compact' : 'rx-card',
      id,
      icon: 'play',
      title: 'Received audio',
      tools: [button],
      body: [
        slider,
        el(doc, 'p', {
          class: 'muted small',
          text: "The radio's audio as the modem receives it, on this device's speaker.",
        }),
      ],
    });
    root.hidden = true;
    const c = {
      root,
      update: () => {
        const feature = state.has_feature('rx_audio');
        if (!feature && this.player.playing) this.player.stop();
        set_hidden(root, !feature);
        const playing = this.player.playing;
        set_text(button, playing ? 'Stop' : 'Play');
        set_attr(button, 'aria-pressed', playing ? 'true' : 'false');
        if (doc.activeElement !== slider && slider.value !== String(state.prefs.rxVolume))
          slider.value = String(state.prefs.rxVolume);
      },
    };
    this.cards.push(c);
    return c;
  }
}

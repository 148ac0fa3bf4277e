// The offline view: stands in for Monitor, Audio and Radio until the engine is live.

import { el, set_class, set_disabled, set_text } from '../dom.js';
import { offline_status } from '../frame.js';

export class OfflineView {
  constructor(app) {
    this.app = app;
    this.id = 'offline';
    this.typed = false;
  }

  build(section) {
    const { doc, state } = this.app;
    this.heading = el(doc, 'h1', { class: 'offline-title', id: 'offline-title', text: 'Not connected to corvane' });
    this.desc = el(doc, 'p', {
      class: 'offline-desc',
      id: 'offline-desc',
      text: "Corvane's modem runs as a headless engine. Start it from here, or connect to one that is already running on this computer or the network.",
    });
    this.start = el(
      doc,
      'button',
      { class: 'btn btn-primary app-only', type: 'button', icon: 'power', onclick: () => state.start_engine() },
      ['Start engine'],
    );
    const settings = el(
      doc,
      'button',
      { class: 'btn app-only', type: 'button', icon: 'settings', onclick: () => this.app.show_view('settings') },
      ['Settings'],
    );
    this.addr = el(doc, 'input', {
      class: 'input mono',
      type: 'text',
      id: 'offline-addr',
      placeholder: '127.0.0.1:8320',
      'aria-label': 'Engine address',
      spellcheck: 'false',
    });
    this.addr.value = state.prefs.addr;
    this.addr.addEventListener('input', () => {
      this.typed = true;
    });
    const form = el(doc, 'form', { class: 'offline-connect app-only' }, [
      this.addr,
      el(doc, 'button', { class: 'btn', type: 'submit', icon: 'plug' }, ['Connect']),
    ]);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      this.typed = false;
      state.connect_engine(this.addr.value.trim());
    });
    this.line = el(doc, 'p', { class: 'offline-status', id: 'offline-status', role: 'status' });
    const demo = el(doc, 'a', { class: 'offline-demo app-only', href: '#', text: 'Explore with a demo session' });
    demo.addEventListener('click', (e) => {
      e.preventDefault();
      state.connect_engine('demo');
    });
    section.appendChild(
      el(doc, 'div', { class: 'card offline-card' }, [
        el(doc, 'div', { class: 'offline-icon', icon: 'plug' }),
        this.heading,
        this.desc,
        el(doc, 'div', { class: 'offline-actions' }, [this.start, settings]),
        form,
        this.line,
        demo,
      ]),
    );
  }

  update() {
    const { state, doc } = this.app;
    const s = offline_status(state);
    set_text(this.line, s.text);
    set_class(this.line, 'is-error', s.error);
    set_disabled(this.start, state.ownEngineRunning);
    const m = state.model;
    if (doc.activeElement !== this.addr && !m.demo && !this.typed && m.addr && this.addr.value !== m.addr)
      this.addr.value = m.addr;
  }

  draw() {}
}

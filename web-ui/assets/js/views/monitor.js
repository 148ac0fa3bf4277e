// The Monitor: the link state and the engine's spectrum and waterfall.

import { el, set_text, set_variant } from '../dom.js';
import { band_of_status } from '../band.js';
import { ScopeView } from '../scope.js';

const BADGES = {
  offline: ['OFFLINE', 'muted'], idle: ['IDLE', 'muted'], listening: ['LISTENING', 'accent'], calling: ['CALLING', 'warn'],
  answering: ['INCOMING CALL', 'warn'], connected: ['CONNECTED', 'ok'], disconnecting: ['DISCONNECTING', 'warn'],
};

export function link_badge(model) {
  const [text, variant] = BADGES[model.linkState()] ?? BADGES.offline;
  return { text, variant };
}

// The default scope source of the engine views.
export function engine_scope_source(state) {
  const m = state.model;
  const s = m.status;
  const floor = s?.ptt ? m.rxFloor : s?.floor_db;
  return {
    spectrum: state.spectrum,
    bw: band_of_status(s),
    floor: typeof floor === 'number' && floor > -150 ? floor : null,
    tx: s?.ptt === true,
  };
}

export class MonitorView {
  constructor(app) {
    this.app = app;
    this.id = 'monitor';
  }

  build(section) {
    const { doc, win, state } = this.app;
    this.badge = el(doc, 'span', { class: 'badge badge-muted', id: 'link-badge', text: 'OFFLINE' });
    this.scope = new ScopeView(doc, win, 'mon-scope', () => engine_scope_source(state), { marks: 3 });
    section.appendChild(el(doc, 'div', { class: 'grid' }, [
      el(doc, 'div', { class: 'card span-12', id: 'mon-link' }, [
        el(doc, 'div', { class: 'card-head' }, [el(doc, 'span', { class: 'card-icon', icon: 'link' }), el(doc, 'h2', { text: 'Link' }), el(doc, 'div', { class: 'card-tools' }, [this.badge])]),
      ]),
      el(doc, 'div', { class: 'card span-12 card-scope' }, [
        el(doc, 'div', { class: 'card-head' }, [el(doc, 'span', { class: 'card-icon', icon: 'wave' }), el(doc, 'h2', { text: 'Spectrum' }),
          el(doc, 'div', { class: 'card-tools' }, [this.scope.chipBw, this.scope.chipFloor])]),
        this.scope.root,
      ]),
    ]));
  }

  update() {
    const b = link_badge(this.app.state.model);
    set_text(this.badge, b.text);
    set_variant(this.badge, 'badge-', ['muted', 'accent', 'warn', 'ok', 'bad'], b.variant);
    this.scope.update();
  }

  draw(force = false) {
    this.scope.draw(force);
  }
}

// Which cards are on screen, followed with an IntersectionObserver: a card
// scrolled out of view, or in a view that is not shown, takes no canvas draw, and
// in a view that asks for it (`watch(root, {writes: true})`) no DOM write from the
// frame's redraw either. The writes it would have had are kept, the last of each
// kind per node, and made when it comes back; its canvases are then drawn once
// (`onBack`).
//
// The card element itself is always written: its own class and `hidden` say
// whether it is there at all, and a hidden card never comes into view. A card
// away carries "is-away", which holds its animations (a pulsing badge scrolled
// out of view would still have the window composited for each of its steps).

export class OnScreen {
  constructor(win, onBack = () => {}) {
    this.onBack = onBack;
    this.cards = new WeakSet();
    this.holding = new WeakSet();
    this.away = new WeakSet();
    // card → Map(node → Map(kind → write)) of the writes held while it is away
    this.held = new Map();
    this.cardOf = new WeakMap();
    this.observer = new win.IntersectionObserver((entries) => this.seen(entries));
  }

  // Follows every card under `root` (a view's section once it is built).
  watch(root, { writes = false } = {}) {
    for (const c of root.querySelectorAll('.card')) {
      if (writes) this.holding.add(c);
      if (this.cards.has(c)) continue;
      this.cards.add(c);
      this.observer.observe(c);
    }
  }

  seen(entries) {
    let back = false;
    for (const e of entries) {
      const c = e.target;
      if (!e.isIntersecting) {
        this.away.add(c);
        c.classList.add('is-away');
        continue;
      }
      if (!this.away.has(c)) continue;
      this.away.delete(c);
      c.classList.remove('is-away');
      back = true;
      const writes = this.held.get(c);
      if (!writes) continue;
      this.held.delete(c);
      for (const kinds of writes.values()) for (const write of kinds.values()) write();
    }
    if (back) this.onBack();
  }

  // The followed card that holds `node` (not the card itself), or null.
  card_of(node) {
    let c = this.cardOf.get(node);
    if (c !== undefined) return c;
    c = node.parentElement?.closest('.card') ?? null;
    while (c && !this.cards.has(c)) c = c.parentElement?.closest('.card') ?? null;
    // A node not yet in the page may still be put into a card.
    if (node.isConnected) this.cardOf.set(node, c);
    return c;
  }

  shown(node) {
    const c = this.card_of(node);
    return !c || !this.away.has(c);
  }

  // Keeps `write` for when node's card is back; false when it is on screen.
  hold(node, kind, write) {
    const c = this.card_of(node);
    if (!c || !this.away.has(c) || !this.holding.has(c)) return false;
    let writes = this.held.get(c);
    if (!writes) this.held.set(c, (writes = new Map()));
    let kinds = writes.get(node);
    if (!kinds) writes.set(node, (kinds = new Map()));
    kinds.set(kind, write);
    return true;
  }
}

// Timers that move only when the test says so.
export class FakeTimers {
  constructor() {
    this.now = 0;
    this.next = 1;
    this.pending = new Map();
    this.setTimeout = (fn, ms = 0) => {
      const id = this.next++;
      this.pending.set(id, { at: this.now + ms, fn });
      return id;
    };
    this.clearTimeout = (id) => this.pending.delete(id);
  }

  // Runs every timer due within `ms`, in time order, letting promises settle between.
  async advance(ms) {
    const end = this.now + ms;
    for (;;) {
      await new Promise((r) => setImmediate(r));
      let best = null;
      for (const [id, t] of this.pending) if (t.at <= end && (!best || t.at < best[1].at)) best = [id, t];
      if (!best) break;
      this.pending.delete(best[0]);
      this.now = best[1].at;
      best[1].fn();
    }
    this.now = end;
    await new Promise((r) => setImmediate(r));
  }
}

// When the page draws: the frame's text at most every TEXT_EVERY_MS and only
// after something changed, the canvases at most every CANVAS_EVERY_MS and only
// when they have something new, nothing while the page is hidden.
//
// An animation frame is asked only once something is due. What is wanted but not
// yet due waits on one timer until its moment and then asks for its frame: asking
// frame after frame until the moment came costs a frame's work sixty times a
// second and saves nothing. Text that is due joins the next canvas frame when one
// comes within TEXT_JOIN_MS: every frame that changes anything costs a rendering
// update (and, in the desktop window, a composite of the whole window), so two
// changes in one frame cost about what one does.
//
//   const loop = new FrameLoop({ requestFrame, timers, now, hidden, run });
//   loop.want_canvas();      // a spectrum came
//   loop.want_text();        // the status changed
//   loop.want_canvas_at(t);  // a light goes out at t with no new data
// run(t, {text, canvas}) draws what the frame is for.

export const TEXT_EVERY_MS = 100;
export const CANVAS_EVERY_MS = 32;
export const TEXT_JOIN_MS = 40;
// Frame timestamps are the frame's start, a little before the moment the timer
// that asked for it fired: a frame within this much of its moment is on time.
const EARLY_MS = 4;

export class FrameLoop {
  constructor({ requestFrame, timers, now, hidden = () => false, run }) {
    this.requestFrame = requestFrame;
    this.timers = timers;
    this.now = now;
    this.hidden = hidden;
    this.run = run;
    this.lastText = -Infinity;
    this.lastCanvas = -Infinity;
    this.textWanted = false;
    this.canvasWanted = false;
    this.canvasAt = Infinity;
    this.asked = false;
    this.timer = null;
    this.timerAt = Infinity;
  }

  want_text() {
    this.textWanted = true;
    this.schedule();
  }

  want_canvas() {
    this.canvasWanted = true;
    this.schedule();
  }

  // The canvases change at `at` (ms on now()'s clock) with no new data.
  want_canvas_at(at) {
    if (!(at < this.canvasAt)) return;
    this.canvasAt = at;
    this.schedule();
  }

  // The earliest moment something wanted may be drawn, or Infinity.
  due_at() {
    let at = Infinity;
    const canvasAt = this.canvasWanted ? -Infinity : this.canvasAt;
    if (canvasAt < Infinity) at = Math.max(canvasAt, this.lastCanvas + CANVAS_EVERY_MS);
    if (this.textWanted) at = Math.min(at, this.lastText + TEXT_EVERY_MS + TEXT_JOIN_MS);
    return at;
  }

  schedule() {
    if (this.asked || this.hidden()) return;
    const at = this.due_at();
    if (at === Infinity) return;
    const wait = at - this.now();
    if (wait <= EARLY_MS) {
      this.cancel_timer();
      this.asked = true;
      this.requestFrame((t) => this.frame(t));
      return;
    }
    if (this.timer !== null && this.timerAt <= at) return;
    this.cancel_timer();
    this.timerAt = at;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.timerAt = Infinity;
      this.schedule();
    }, wait);
  }

  cancel_timer() {
    if (this.timer === null) return;
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.timerAt = Infinity;
  }

  frame(t) {
    this.asked = false;
    // Hidden, the wishes stay: shown again, the page asks with `schedule`.
    if (this.hidden()) return;
    if (this.canvasAt <= t + EARLY_MS) {
      this.canvasWanted = true;
      this.canvasAt = Infinity;
    }
    const text = this.textWanted && t - this.lastText >= TEXT_EVERY_MS - EARLY_MS;
    const canvas = this.canvasWanted && t - this.lastCanvas >= CANVAS_EVERY_MS - EARLY_MS;
    if (text) {
      this.textWanted = false;
      this.lastText = t;
    }
    if (canvas) {
      this.canvasWanted = false;
      this.lastCanvas = t;
      // The view names its next moment again once it has drawn.
      this.canvasAt = Infinity;
    }
    if (text || canvas) this.run(t, { text, canvas });
    this.schedule();
  }
}

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CANVAS_EVERY_MS, FrameLoop, TEXT_EVERY_MS, TEXT_JOIN_MS } from '../../assets/js/frame_loop.js';
import { FakeTimers } from './fake-timers.mjs';

const VSYNC_MS = 1000 / 60;

// A 60 Hz display on fake timers: an asked frame runs at the next vsync.
function display() {
  const timers = new FakeTimers();
  const d = { timers, asked: 0, runs: [], hidden: false };
  d.loop = new FrameLoop({
    requestFrame: (fn) => {
      d.asked++;
      const at = Math.floor(timers.now / VSYNC_MS + 1) * VSYNC_MS;
      timers.setTimeout(() => fn(timers.now), at - timers.now);
    },
    timers,
    now: () => timers.now,
    hidden: () => d.hidden,
    run: (t, what) => d.runs.push({ t, ...what }),
  });
  d.canvases = () => d.runs.filter((r) => r.canvas);
  d.texts = () => d.runs.filter((r) => r.text);
  return d;
}

// Calls fn every `every` ms for `ms`.
async function feed(d, every, ms, fn) {
  for (let t = 0; t < ms; t += every) {
    fn();
    await d.timers.advance(every);
  }
}

test('frames are asked only when something is due, at most one per canvas interval', async () => {
  const cases = [
    // spectra a second, frames asked at most, canvases drawn (at least, at most)
    { every: 50, maxAsked: 21, draws: [19, 21] },
    { every: 100, maxAsked: 11, draws: [9, 11] },
    // faster than the cap: the cap holds, and the frames asked with it
    { every: 5, maxAsked: Math.ceil(1000 / CANVAS_EVERY_MS) + 2, draws: [20, Math.ceil(1000 / CANVAS_EVERY_MS) + 1] },
  ];
  for (const c of cases) {
    const d = display();
    await feed(d, c.every, 1000, () => d.loop.want_canvas());
    await d.timers.advance(200);
    const draws = d.canvases();
    assert.ok(d.asked <= c.maxAsked, `${c.every} ms: ${d.asked} frames asked`);
    assert.ok(draws.length >= c.draws[0] && draws.length <= c.draws[1], `${c.every} ms: ${draws.length} draws`);
    for (let i = 1; i < draws.length; i++) {
      assert.ok(draws[i].t - draws[i - 1].t >= CANVAS_EVERY_MS - 4, `${c.every} ms: draws ${i - 1}, ${i} too close`);
    }
  }
});

test('text changes are redrawn at most every text interval, the last one always', async () => {
  const d = display();
  await feed(d, 10, 1000, () => d.loop.want_text());
  const texts = d.texts();
  assert.ok(texts.length <= 1000 / TEXT_EVERY_MS + 1, `${texts.length} text redraws`);
  // Without a stream to join, due text waits TEXT_JOIN_MS for a canvas frame.
  assert.ok(texts.length >= 1000 / (TEXT_EVERY_MS + TEXT_JOIN_MS) - 1, `${texts.length} text redraws`);
  // Frames for the text and the canvas pass each text is followed by, not 60.
  assert.ok(d.asked <= 2 * texts.length + 2, `${d.asked} frames asked`);
  const last = texts[texts.length - 1].t;
  await d.timers.advance(500);
  assert.ok(d.texts().length === texts.length + 1 || last >= 1000 - TEXT_EVERY_MS, 'the last change is drawn');
  const idle = d.asked;
  await d.timers.advance(1000);
  assert.equal(d.asked, idle, 'nothing wanted, no frame asked');
});

test('due text joins the canvas frames of a stream, and has frames of its own without one', async () => {
  // spectra every 50 ms, the text changed every 20 ms: every text redraw rides a canvas frame
  const d = display();
  await feed(d, 10, 1000, () => {
    if (d.timers.now % 50 === 0) d.loop.want_canvas();
    if (d.timers.now % 20 === 0) d.loop.want_text();
  });
  assert.ok(d.asked <= 22, `${d.asked} frames asked`);
  const alone = d.texts().filter((r) => !r.canvas);
  assert.deepEqual(alone, [], 'no frame for the text alone');
  assert.ok(d.texts().length >= 1000 / (TEXT_EVERY_MS + 50) - 1, `${d.texts().length} text redraws`);
  // no stream: the text is drawn on its own, at most TEXT_JOIN_MS after it was due
  const q = display();
  q.loop.want_text();
  await q.timers.advance(20);
  q.loop.want_text();
  await q.timers.advance(400);
  assert.equal(q.texts().length, 2);
  const gap = q.texts()[1].t - q.texts()[0].t;
  assert.ok(gap >= TEXT_EVERY_MS - 4 && gap <= TEXT_EVERY_MS + TEXT_JOIN_MS + 17, `redrawn ${gap} ms apart`);
});

test('a moment asked ahead gets one frame at that moment, and a sooner one replaces it', async () => {
  const d = display();
  d.loop.want_canvas_at(500);
  d.loop.want_canvas_at(800);
  await d.timers.advance(1000);
  assert.equal(d.asked, 1);
  assert.equal(d.canvases().length, 1);
  assert.ok(d.canvases()[0].t >= 496 && d.canvases()[0].t < 520, `drawn at ${d.canvases()[0].t}`);
  d.loop.want_canvas_at(1800);
  d.loop.want_canvas_at(1300);
  await d.timers.advance(1000);
  // The view names its next moment again after each draw: one moment is kept.
  assert.deepEqual(
    d.canvases().map((r) => Math.floor(r.t / 100)),
    [5, 13],
  );
});

test('a hidden page asks for no frame, and draws once what it missed when shown', async () => {
  const d = display();
  await feed(d, 50, 200, () => d.loop.want_canvas());
  const before = d.runs.length;
  const asked = d.asked;
  d.hidden = true;
  await feed(d, 50, 2000, () => {
    d.loop.want_canvas();
    d.loop.want_text();
  });
  assert.equal(d.runs.length, before, 'nothing drawn while hidden');
  assert.ok(d.asked <= asked + 1, 'no frames asked while hidden');
  d.hidden = false;
  d.loop.schedule();
  await d.timers.advance(20);
  assert.deepEqual(d.runs.slice(before), [{ t: d.runs[before].t, text: true, canvas: true }]);
});

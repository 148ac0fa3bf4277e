// The vocabulary of the engine's status stream as the page reads it: which message
// types redraw the frame, the requests with their time-outs, the feature words,
// and the table that matches replies to open requests.

export const MESSAGE_TYPES = [
  'conn',
  'hello',
  'history',
  'status',
  'system',
  'spectrum',
  'log',
  'light',
  'constellation',
  'activity',
  'test',
  'reply',
];

// Types whose arrival changes text of the frame; the others are drawn by the frame loop.
export const REDRAW_TYPES = new Set(['conn', 'hello', 'status', 'log', 'activity', 'system', 'test', 'reply']);

export const FEATURES = [
  'rx_audio',
  'rig_panel',
  'tests',
  'tune_ptt',
  'device_check',
  'input_gain',
  'amp',
  'drive',
  'fm_busy',
  'recordings',
  'logs',
];

// Seconds the page waits for the reply of each request that expects one.
export const REQUEST_SECS = {
  rig_set: 15,
  rig_set_settings: 20,
  rig_control: 10,
  rig_panel: 5,
  rig_check: 35,
  rig_split_test: 30,
  rig_serve_test: 15,
  device_check: 8,
  ptt_test: 15,
  test_run: 5,
  test_listen: 5,
  test_stop: 5,
};

export const tune_request_secs = (secs) => (Number(secs) || 0) + 10;

export const NO_ANSWER = 'no answer from the engine';

// Open requests by id. `send` writes the request (rejecting when it cannot), `timers`
// is {setTimeout, clearTimeout} so that tests can move time.
export class RequestTable {
  constructor(send, timers = globalThis) {
    this.send = send;
    this.timers = timers;
    this.nextId = 1;
    this.open = new Map();
  }

  request(req, secs = 5) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = this.timers.setTimeout(() => {
        if (this.open.delete(id)) reject(new Error(NO_ANSWER));
      }, secs * 1000);
      this.open.set(id, { resolve, reject, timer });
      Promise.resolve()
        .then(() => this.send({ ...req, id }))
        .catch((err) => {
          if (!this.open.has(id)) return;
          this.timers.clearTimeout(timer);
          this.open.delete(id);
          reject(err instanceof Error ? err : new Error(String(err)));
        });
    });
  }

  // Completes the request a reply answers; replies for unknown ids are ignored.
  on_reply(m) {
    const id = Number(m?.id);
    const entry = Number.isFinite(id) ? this.open.get(id) : undefined;
    if (!entry) return false;
    this.timers.clearTimeout(entry.timer);
    this.open.delete(id);
    entry.resolve({ ok: Boolean(m.ok), text: m.text == null ? '' : String(m.text), data: m.data });
    return true;
  }
}

// Parses one frame of the status stream; a frame that is not a JSON object is
// dropped (null). An object of a type the page does not know passes: the
// dispatcher ignores it, and the desktop shell's events without a type use this too.
export function parse_message(text) {
  try {
    const m = JSON.parse(text);
    return m && typeof m === 'object' && !Array.isArray(m) ? m : null;
  } catch {
    return null;
  }
}

// The desktop window's bridge, injected before the page's own scripts: it defines
// window.__CORVANE__ (the desktop host contract, gui/README.md) over WebKit's
// message handler "corvane". The window embeds this file at build time; it is not
// one of the page's served files.
(() => {
  if (window.__CORVANE__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  const text = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = null;
      channels.set(this.id, this);
    }
    toJSON() {
      return { __corvaneChannel: this.id };
    }
  }
  function invoke(name, args) {
    if (!handler) return Promise.reject('not running inside the Corvane app');
    let message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view =
          args instanceof ArrayBuffer
            ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = JSON.stringify({ cmd: String(name), bytes: Array.from(view) });
      } else {
        message = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args });
      }
    } catch (e) {
      return Promise.reject(text(e));
    }
    // The answer comes as JSON text, parsed here so that its keys keep their order.
    return handler.postMessage(message).then(
      (raw) => {
        let reply;
        try {
          reply = typeof raw === 'string' ? JSON.parse(raw) : null;
        } catch (e) {
          reply = null;
        }
        if (reply && reply.ok === true) return reply.value;
        throw reply && typeof reply.error === 'string' ? reply.error : 'no answer from the program';
      },
      (e) => {
        throw text(e);
      },
    );
  }
  function listen(event, fn) {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    const entry = (payload) => fn(payload);
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
    });
  }
  function emit(event, payloadJson) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(payloadJson);
    } catch (e) {
      return;
    }
    for (const fn of Array.from(set)) {
      try {
        fn(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }
  // What the window gathered within one frame, in order, in one call: records
  // "<name>\u001f<payload JSON>" joined by "\u001e", two characters JSON text
  // never holds bare, so that each payload is parsed (or refused) on its own.
  function emit_all(batch) {
    for (const rec of String(batch).split('\u001e')) {
      const cut = rec.indexOf('\u001f');
      if (cut > 0) emit(rec.slice(0, cut), rec.slice(cut + 1));
    }
  }
  function frame(id, base64) {
    const ch = channels.get(id);
    if (!ch || typeof ch.onmessage !== 'function') return;
    const bin = atob(base64);
    const buf = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
    try {
      ch.onmessage(buf.buffer);
    } catch (e) {
      console.error(e);
    }
  }
  Object.defineProperty(window, '__CORVANE__', {
    value: Object.freeze({ invoke, listen, Channel, __emit: emit, __emit_all: emit_all, __frame: frame }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

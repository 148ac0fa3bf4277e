// A scripted engine behind the page's /ws for the Audio and Session suites: it
// answers host lines and tune requests the way the demo engine does (BW, DRIVELEVEL,
// LISTEN, the tune tone with PTT), sends status, spectrum and history, and plays a
// list of timed steps. Used where the build has no corvane-demo-serve, and for the
// states the demo never shows.

export async function play_engine(page, { hello = {}, status = {}, steps = [], spectrum = true } = {}) {
  const sockets = [];
  await page.routeWebSocket('**/ws', (ws) => {
    const start = Date.now();
    const t = () => Date.now() / 1000;
    const st = {
      state: 'idle',
      peer: null,
      listen: true,
      mycalls: ['N0CALL', 'N0CALL-1'],
      ptt: false,
      tuning: false,
      busy: false,
      mode: 'hf',
      bw: 2300,
      compression: 'TEXT',
      tx_bytes: 0,
      rx_bytes: 0,
      buffer: 0,
      level_db: -38,
      floor_db: -61.0,
      drive: -5,
      audio_ok: true,
      faults: [],
      cmd_client: false,
      data_client: false,
      kiss_clients: 0,
      kiss_peers: [],
      ...status,
    };
    const send = (m) => ws.send(JSON.stringify(m));
    const log = (dir, text) => send({ type: 'log', t: t(), dir, text });
    // every request the page sent, in order, for the tests to read
    const requests = [];
    const api = { st, send, log, t, requests };
    sockets.push(api);
    send({
      type: 'hello',
      version: 'VERSION Corvane demo',
      demo: true,
      features: [],
      top_hz: 4000,
      config_path: '',
      activity_path: '~/.config/corvane/corvane.log',
      app_version: '0.1.0',
      app_commit: 'unknown',
      ...hello,
    });
    send({ type: 'history', snr: [] });
    const pending = steps.slice().sort((a, b) => a.at - b.at);
    let pass = 0;
    let rng = 11;
    const noise = () => {
      rng = (rng * 1103515245 + 12345) % 2147483648;
      return rng / 2147483648;
    };
    const timer = setInterval(() => {
      const x = Date.now() - start;
      while (pending.length && pending[0].at <= x) pending.shift().run(api);
      if (spectrum) {
        const db = Array.from({ length: 170 }, (_, i) => -64 + 6 * noise() + (i > 52 && i < 75 ? 20 : 0));
        send({ type: 'spectrum', db, hz_per_bin: 23.4375 });
      }
      if (pass++ % 5 === 0) send({ type: 'status', t: t(), ...st, level_db: st.level_db + noise() });
    }, 50);
    timer.unref();
    page.once('close', () => clearInterval(timer));
    ws.onClose(() => clearInterval(timer));
    ws.onMessage((m) => {
      const req = JSON.parse(String(m));
      requests.push(req);
      if (req.cmd === 'host') {
        const line = String(req.line ?? '');
        log('>', line);
        const up = line.toUpperCase();
        if (/^BW(500|2300|2750)$/.test(up)) st.bw = Number(up.slice(2));
        else if (/^DRIVELEVEL -?\d+$/.test(up)) st.drive = Number(up.split(' ')[1]);
        else if (up === 'LISTEN ON' || up === 'LISTEN OFF') st.listen = up === 'LISTEN ON';
        log('<', 'OK');
      } else if (req.cmd === 'tune') {
        const secs = Math.max(0.5, Math.min(10, Number(req.secs) || 3));
        st.tuning = true;
        st.ptt = true;
        log('#', `tune: 1500 Hz for ${secs.toFixed(1)} s`);
        log('<', 'PTT ON');
        setTimeout(() => {
          st.tuning = false;
          st.ptt = false;
          log('<', 'PTT OFF');
        }, secs * 1000).unref();
      }
      if (req.id != null && req.cmd !== 'tune')
        send({
          type: 'reply',
          id: req.id,
          cmd: req.cmd,
          ok: req.cmd === 'host',
          text: req.cmd === 'host' ? '' : 'demo: not taken',
        });
    });
  });
  return sockets;
}

// Pixels of a canvas as one number, to tell whether it was drawn again.
export function canvas_hash(page, selector) {
  return page.evaluate((sel) => {
    const c = document.querySelector(sel);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let i = 0; i < d.length; i += 7) h = (h * 31 + d[i]) >>> 0;
    return h;
  }, selector);
}

// Latency of published messages to many /ws clients: each message carries the
// publisher's CLOCK_MONOTONIC time ("mono_ns"), which process.hrtime reads too.
// Clients run in worker threads so that one busy event loop does not count as
// server latency.
//
// usage: node ws_latency.mjs ADDRESS CLIENTS SECONDS
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { createRequire } from 'node:module';

// `ws` comes from the web tests' lock file (web/tests/package.json).
const require = createRequire(new URL('../../web/tests/package.json', import.meta.url));

if (isMainThread) {
  const [address, clients = '32', seconds = '10'] = process.argv.slice(2);
  const n = Number(clients);
  const threads = Math.min(8, n);
  const results = await Promise.all(
    Array.from({ length: threads }, (_, t) => new Promise((resolve, reject) => {
      const mine = Math.floor(n / threads) + (t < n % threads ? 1 : 0);
      const w = new Worker(new URL(import.meta.url), {
        workerData: { address, clients: mine, seconds: Number(seconds) },
      });
      w.on('message', resolve);
      w.on('error', reject);
    })),
  );
  const lat = new Float64Array(results.reduce((s, r) => s + r.latencies.length, 0));
  let i = 0;
  for (const r of results) for (const v of r.latencies) lat[i++] = v;
  lat.sort();
  const pct = (p) => lat[Math.min(lat.length - 1, Math.floor(p * lat.length))];
  const perClient = results.flatMap((r) => r.perClient);
  const out = {
    clients: perClient.length,
    messages: lat.length,
    p50_ms: pct(0.5),
    p99_ms: pct(0.99),
    max_ms: lat[lat.length - 1],
    lost: perClient.reduce((s, c) => s + c.lost, 0),
    closed_early: perClient.filter((c) => c.closedEarly).length,
  };
  console.log(JSON.stringify(out));
} else {
  const WebSocket = require('ws');
  const { address, clients, seconds } = workerData;
  // Preallocated, so that recording a latency allocates nothing for the GC.
  const latencies = new Float64Array(clients * (seconds + 2) * 1100);
  let recorded = 0;
  const perClient = [];
  let done = 0;
  const warmup = 500_000_000n; // half a second to settle before counting
  // The fields by a plain scan: the publisher writes {"mono_ns":N,"seq":N,"type":"log"}.
  const field = (text, name) => {
    const key = `"${name}":`;
    const at = text.indexOf(key);
    if (at < 0) return undefined;
    const from = at + key.length;
    let end = from;
    while (end < text.length && text[end] !== ',' && text[end] !== '}') end++;
    return text.slice(from, end);
  };
  for (let c = 0; c < clients; c++) {
    const ws = new WebSocket(`ws://${address}/ws`);
    const stat = { first: -1, last: -1, count: 0, lost: 0, closedEarly: false };
    let started = 0n;
    let ended = false;
    ws.on('open', () => { started = process.hrtime.bigint(); });
    ws.on('message', (data) => {
      if (ended) return;
      const now = process.hrtime.bigint();
      const text = data.toString();
      const seqText = field(text, 'seq');
      if (seqText === undefined || now - started < warmup) return;
      const seq = Number(seqText);
      if (stat.first < 0) stat.first = seq;
      else if (seq !== stat.last + 1) stat.lost += seq - stat.last - 1;
      stat.last = seq;
      stat.count++;
      if (recorded < latencies.length) latencies[recorded++] = Number(now - BigInt(field(text, 'mono_ns'))) / 1e6;
    });
    ws.on('close', () => { if (!ended) stat.closedEarly = true; });
    setTimeout(() => {
      ended = true;
      ws.terminate();
      perClient.push(stat);
      if (++done === clients) parentPort.postMessage({ latencies: Array.from(latencies.subarray(0, recorded)), perClient });
    }, seconds * 1000 + 500);
  }
}

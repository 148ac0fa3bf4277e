// An independent WebSocket client (npm ws) against our server's echo route.
import { WebSocket } from 'ws';
import { randomBytes } from 'node:crypto';

const ws = new WebSocket(process.argv[2]);
const steps = [];
const fail = (why) => { console.log('fail', why); process.exit(1); };
setTimeout(() => fail('timeout'), 10000);

const blob = randomBytes(200000);
let stage = 0;
ws.on('open', () => ws.send('hello'));
ws.on('message', (data, isBinary) => {
  if (stage === 0) {
    if (isBinary || data.toString() !== 'hello') fail('text echo');
    stage = 1;
    ws.send(blob);
  } else if (stage === 1) {
    if (!isBinary || !Buffer.from(data).equals(blob)) fail('binary echo');
    stage = 2;
    ws.ping(Buffer.from('p1'));
  }
});
ws.on('pong', (data) => {
  if (data.toString() !== 'p1') fail('pong payload');
  steps.push('pong');
  ws.close(1000, 'bye');
});
ws.on('close', (code) => {
  console.log('close', code);
  console.log(steps.includes('pong') ? 'ok' : 'fail no pong');
  process.exit(0);
});
ws.on('error', (e) => fail(String(e)));

// An independent WebSocket server (npm ws): echoes, answers "big" with 2 MiB,
// reports the path it saw, and ends after one client.
import { WebSocketServer } from 'ws';

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
setTimeout(() => process.exit(2), 20000);
wss.on('listening', () => console.log('port', wss.address().port));
wss.on('connection', (ws, req) => {
  console.log('path', req.url);
  ws.on('message', (data, isBinary) => {
    if (!isBinary && data.toString() === 'big') ws.send(Buffer.alloc(2 * 1048576, 7));
    else ws.send(data, { binary: isBinary });
  });
  ws.on('ping', (data) => console.log('ping', data.toString()));
  ws.on('close', (code) => {
    console.log('closed', code);
    wss.close();
    process.exit(0);
  });
});

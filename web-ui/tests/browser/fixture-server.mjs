// A small stand-in for the program's web server: serves web-ui/ with the page's
// security policy and headers, and answers /api/ from a table the test supplies.
// The status WebSocket is played by the test through the browser's routing.

import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB_UI = fileURLToPath(new URL('../..', import.meta.url));
export const BUILD_ID = '0123456789abcdef';

// The page's version module, which the program's build makes: here from the same
// place, the project's version in the top CMakeLists.txt.
const VERSION_MODULE = 'assets/js/version.js';
export async function project_version() {
  const text = await readFile(join(WEB_UI, '..', 'CMakeLists.txt'), 'utf8');
  const m = /^project\(\s*\S+\s+VERSION\s+([0-9.]+)/m.exec(text);
  if (!m) throw new Error('the top CMakeLists.txt names no project version');
  return m[1];
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

export function csp_for_host(host) {
  const extra = host && /^[A-Za-z0-9\-.:[\]]+$/.test(host) ? ` ws://${host} wss://${host}` : '';
  return (
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
    `font-src 'self'; connect-src 'self'${extra}; frame-ancestors 'none'; base-uri 'none'; form-action 'none'`
  );
}

function file_name(path) {
  if (path === '/' || path === '/index.html') return 'index.html';
  if (path === '/favicon.svg' || path === '/favicon.ico') return 'favicon.svg';
  if (path.length >= 8 && path.startsWith('/assets/') && !path.includes('..')) return path.slice(1);
  return null;
}

// api: {name: (args) => answer | {status, body}}
export function start_fixture_server(api = {}) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const path = decodeURIComponent(url.pathname);
    if (req.method === 'POST' && path.startsWith('/api/')) {
      let body = '';
      for await (const chunk of req) body += chunk;
      const name = path.slice(5);
      const fn = api[name];
      let answer;
      try {
        answer = fn
          ? await fn(JSON.parse(body || '{}'), req)
          : { status: 404, body: { error: `unknown command ${name}` } };
      } catch (e) {
        answer = { status: 400, body: { error: String(e.message ?? e) } };
      }
      const wrapped =
        answer && typeof answer === 'object' && 'status' in answer && 'body' in answer
          ? answer
          : { status: 200, body: answer };
      res.writeHead(wrapped.status, {
        'Content-Type': 'application/json',
        'Cache-Control': 'no-store',
        Connection: 'close',
      });
      res.end(JSON.stringify(wrapped.body));
      return;
    }
    const name = req.method === 'GET' || req.method === 'HEAD' ? file_name(path) : null;
    if (!name) {
      res.writeHead(404, { 'Content-Type': 'text/plain', Connection: 'close' });
      res.end('not found\n');
      return;
    }
    let bytes;
    try {
      bytes =
        name === VERSION_MODULE
          ? `// Made by the build from the project's version.\nexport const UI_VERSION = '${await project_version()}';\n`
          : await readFile(normalize(join(WEB_UI, name)));
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain', Connection: 'close' });
      res.end('not found\n');
      return;
    }
    const headers = {
      'Content-Type': TYPES[extname(name)] ?? 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: `"${BUILD_ID}"`,
      Connection: 'close',
      'X-Content-Type-Options': 'nosniff',
      'Referrer-Policy': 'no-referrer',
    };
    if (name === 'index.html') {
      headers['Content-Security-Policy'] = csp_for_host(req.headers.host);
      headers['X-Frame-Options'] = 'DENY';
    }
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : bytes);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, port, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

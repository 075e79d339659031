// A static file server for the page, on the loopback address only: GET and HEAD of the
// files directly in one folder, "/" for its index.html, nothing else (no listings, no
// subfolders, no paths outside it). Any static web server does the same job.
//
//   node platform/web/serve.mjs DIR [PORT]      (PORT 0 picks a free one; default 8000)
//
// As a module: serve(dir, port, host, moreTypes) resolves to { server, url } once it
// listens; moreTypes adds file types, as { '.png': 'image/png' }.

import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { basename, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.otf': 'font/otf',
  '.woff2': 'font/woff2',
};

export function serve(dir, port = 8000, host = '127.0.0.1', moreTypes = {}) {
  const root = resolve(dir);
  const types = { ...Types, ...moreTypes };
  const server = createServer(async (request, response) => {
    const reply = (code, body, headers = {}) => {
      response.writeHead(code, { 'Cache-Control': 'no-cache', ...headers });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      return reply(405, 'method not allowed\n', { Allow: 'GET, HEAD' });
    }
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      return reply(400, 'bad request\n');
    }
    if (name === '/') name = '/index.html';
    const file = name.slice(1);
    // Only plain names of files in the folder itself.
    if (file !== basename(file) || file.startsWith('.') || !(extname(file) in types)) {
      return reply(404, 'not found\n');
    }
    try {
      const body = await readFile(join(root, file));
      reply(200, body, { 'Content-Type': types[extname(file)], 'Content-Length': body.length });
    } catch {
      reply(404, 'not found\n');
    }
  });
  return new Promise((ready, failed) => {
    server.once('error', failed);
    server.listen(port, host, () => {
      const { port: bound } = server.address();
      ready({ server, url: `http://${host}:${bound}/` });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, port = '8000'] = process.argv.slice(2);
  if (!dir || !/^\d+$/.test(port)) {
    console.error('usage: node serve.mjs DIR [PORT]');
    process.exit(2);
  }
  serve(dir, Number(port)).then(({ server, url }) => {
    console.log(`Serving ${resolve(dir)} on ${url} (Ctrl-C stops)`);
    const stop = () => {
      server.close(() => process.exit(0));
      server.closeAllConnections();
    };
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
  }, (error) => {
    console.error(`serve: ${error.message}`);
    process.exit(1);
  });
}

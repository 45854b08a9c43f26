// Halvane's bundled demo server: serves the web folder on PORT and shows APP_VERSION.
// Plain Node.js, no packages: it is also the end-to-end tests' fixture.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const port = Number(process.env.PORT || 8910);
const webDir = path.resolve(process.env.WEB_DIR || path.join(__dirname, '..', '..', 'web'));
const version = process.env.APP_VERSION || 'unknown';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

function send(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
  res.end(body);
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  if (url.pathname === '/api/version') {
    send(res, 200, 'application/json', JSON.stringify({ version }));
    return;
  }
  let relative = decodeURIComponent(url.pathname);
  if (relative.endsWith('/')) relative += 'index.html';
  const file = path.resolve(webDir, '.' + relative);
  // Nothing outside the web folder is served.
  if (file !== webDir && !file.startsWith(webDir + path.sep)) {
    send(res, 403, 'text/plain', 'forbidden');
    return;
  }
  fs.readFile(file, (err, data) => {
    if (err) {
      send(res, 404, 'text/plain', 'not found');
      return;
    }
    let body = data;
    const type = types[path.extname(file)] || 'application/octet-stream';
    if (path.extname(file) === '.html') {
      body = data.toString('utf8').replaceAll('{{APP_VERSION}}', version);
    }
    send(res, 200, type, body);
  });
});

server.listen(port, '127.0.0.1', () => {
  console.log(`demo server listening on http://localhost:${port} (version ${version})`);
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => server.close(() => process.exit(0)));
}

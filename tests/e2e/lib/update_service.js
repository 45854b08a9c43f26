'use strict';
// A scripted HTTPS update service for end-to-end tests: a test CA and a server certificate for
// localhost made with openssl at test time, a Node.js https server on 127.0.0.1 (and ::1) that
// answers each path as the scenario says (any status and body, or a hang that accepts and never
// answers), and a record of every request (path, query, headers) in memory and in requests.jsonl.
//
//   const svc = await startUpdateService({ dir: path.join(s.root, 'update-service') });
//   svc.route(CHECK_PATH, answers.json(releaseDocument({ version: '2.0.0', url, signature })));
//   s.launch(stage, { env: { SSL_CERT_FILE: svc.caFile } });
//   const [req] = await svc.waitRequests(1);
const fs = require('fs');
const https = require('https');
const path = require('path');
const { runOk, waitFor } = require('./util');
const { e2eConfig } = require('./session');

const CHECK_PATH = '/portal/update.php';

// Makes a CA and a server certificate for localhost (DNS and both loopback addresses) in `dir`.
// Resolves { caFile, keyFile, certFile }. The keys stay in that temporary folder.
async function makeTestCa(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const f = (name) => path.join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await runOk('openssl', ['req', '-x509', ...ec, '-keyout', f('ca.key'), '-out', f('ca.pem'), '-days', '2',
    '-subj', '/CN=Halvane end-to-end test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  await runOk('openssl', ['req', ...ec, '-keyout', f('server.key'), '-out', f('server.csr'),
    '-subj', '/CN=localhost']);
  fs.writeFileSync(f('server.ext'), [
    'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1',
    'basicConstraints=critical,CA:FALSE',
    'keyUsage=critical,digitalSignature',
    'extendedKeyUsage=serverAuth',
    '',
  ].join('\n'));
  await runOk('openssl', ['x509', '-req', '-in', f('server.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'),
    '-CAcreateserial', '-out', f('server.pem'), '-days', '2', '-extfile', f('server.ext')]);
  return { caFile: f('ca.pem'), keyFile: f('server.key'), certFile: f('server.pem') };
}

// Answers. An answer is an object { status, headers, body } or { hang: true }, or a function
// (request record) => answer, called for each request.
const answers = {
  noContent: () => ({ status: 204 }),
  notFound: () => ({ status: 404, headers: { 'Content-Type': 'text/plain' }, body: 'not found' }),
  json: (value) => ({ status: 200, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value) }),
  text: (body, status = 200, type = 'application/json') => ({ status, headers: { 'Content-Type': type }, body }),
  bytes: (body) => ({ status: 200, headers: { 'Content-Type': 'application/octet-stream' }, body }),
  // Accepts the request and never answers it; the connection stays open.
  hang: () => ({ hang: true }),
};

// A release document as the service sends it. `platform` is the key the entry is filed under
// ('linux-x86_64' for this build), `platforms` replaces the whole object when given.
function releaseDocument({ version, url, signature, platform = 'linux-x86_64', platforms, notes = 'Test release',
  pubDate = '2024-05-01T12:00:00Z' }) {
  return {
    version,
    notes,
    pub_date: pubDate,
    platforms: platforms || { [platform]: { url, signature } },
  };
}

class UpdateService {
  constructor({ dir, port, hosts }) {
    this.dir = dir;
    this.port = port;
    this.hosts = hosts;
    this.requests = [];
    this.routes = new Map();
    this.log = path.join(dir, 'requests.jsonl');
    this.servers = [];
    this.hung = []; // responses never answered
  }

  // https://localhost:PORT + pathname
  url(pathname) {
    return `https://localhost:${this.port}${pathname}`;
  }

  // Sets the answer for a path (exact match, without the query). Unknown paths get 404.
  route(pathname, answer) {
    this.routes.set(pathname, answer);
  }

  // Serves `bytes` at /download/<name>; resolves its URL.
  servePayload(name, bytes) {
    const pathname = `/download/${name}`;
    this.route(pathname, answers.bytes(bytes));
    return this.url(pathname);
  }

  requestsTo(pathname) {
    return this.requests.filter((r) => r.path === pathname);
  }

  // Waits until `count` requests (to `pathname` when given) have arrived; resolves them.
  async waitRequests(count, { pathname, timeout = 30000 } = {}) {
    return waitFor(() => {
      const list = pathname ? this.requestsTo(pathname) : this.requests;
      return list.length >= count ? list : null;
    }, { timeout, interval: 50, what: `${count} request(s) to the update service${pathname ? ' for ' + pathname : ''}`,
      context: () => `requests so far: ${JSON.stringify(this.requests.map((r) => r.rawUrl))}` });
  }

  _handle(req, res) {
    const url = new URL(req.url, 'https://localhost');
    const record = {
      n: this.requests.length + 1,
      time: Date.now(),
      method: req.method,
      path: url.pathname,
      query: url.search.startsWith('?') ? url.search.slice(1) : url.search,
      rawUrl: req.url,
      headers: req.headers,
      remote: req.socket.remoteAddress,
    };
    // The answer may look at the moment of the request (e.g. whether a process still runs).
    let answer = this.routes.get(url.pathname) || answers.notFound();
    if (typeof answer === 'function') answer = answer(record);
    record.answer = answer.hang ? 'hang' : answer.status;
    this.requests.push(record);
    try {
      fs.appendFileSync(this.log, JSON.stringify(record) + '\n');
    } catch {
      // the session folder is being removed
    }
    req.resume();
    if (answer.hang) {
      this.hung.push(res);
      return;
    }
    let body = null;
    if (answer.body !== undefined) body = Buffer.isBuffer(answer.body) ? answer.body : Buffer.from(answer.body);
    const headers = { ...(answer.headers || {}) };
    if (body && answer.status !== 204) headers['Content-Length'] = String(body.length);
    res.writeHead(answer.status, headers);
    res.end(answer.status === 204 ? undefined : body || undefined);
  }

  async _listen(host, tls) {
    const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => this._handle(req, res));
    // A hung answer must stay hung for the whole scenario.
    server.requestTimeout = 0;
    server.headersTimeout = 0;
    server.keepAliveTimeout = 0;
    server.timeout = 0;
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(this.port, host, () => {
        server.off('error', reject);
        resolve();
      });
    });
    this.servers.push(server);
  }

  async start() {
    const ca = await makeTestCa(path.join(this.dir, 'tls'));
    this.caFile = ca.caFile;
    const tls = { key: fs.readFileSync(ca.keyFile), cert: fs.readFileSync(ca.certFile) };
    await this._listen('127.0.0.1', tls);
    try {
      await this._listen('::1', tls);
    } catch (e) {
      // No IPv6 loopback in this namespace: clients fall back to 127.0.0.1.
      if (e.code !== 'EADDRNOTAVAIL' && e.code !== 'EAFNOSUPPORT') throw e;
    }
    // Further loopback addresses, which the certificate does not name.
    for (const host of this.hosts) await this._listen(host, tls);
    return this;
  }

  close() {
    for (const res of this.hung) res.socket && res.socket.destroy();
    for (const server of this.servers) {
      server.close();
      if (server.closeAllConnections) server.closeAllConnections();
    }
  }
}

// Starts a service in `dir` on the configured update port (8943), on 127.0.0.1 and ::1 (the names
// of its certificate) and on the loopback addresses in `hosts` (e.g. '127.0.0.2', which it does not
// name). Resolves the UpdateService.
async function startUpdateService({ dir, port = e2eConfig().update_port, hosts = [] } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  return new UpdateService({ dir, port, hosts }).start();
}

// Signs `file` with the test key (minisign -S; `legacy` signs the payload itself, "Ed", instead of its
// BLAKE2b hash, "ED"). Resolves the signature file's text Base64-encoded whole, as a release carries it.
async function signFile(file, { legacy = false, key = e2eConfig().update_key } = {}) {
  const sig = `${file}.minisig`;
  fs.rmSync(sig, { force: true });
  await runOk('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', key, '-m', file, '-x', sig,
    '-t', `halvane e2e ${path.basename(file)}`]);
  return fs.readFileSync(sig).toString('base64');
}

module.exports = { startUpdateService, UpdateService, makeTestCa, answers, releaseDocument, signFile, CHECK_PATH };

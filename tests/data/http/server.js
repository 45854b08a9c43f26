// Loopback fixture for the HTTP client tests.
// Usage: node server.js DIR
// DIR holds trusted.{crt,key} (signed by the CA the test trusts), untrusted.{crt,key} (another
// CA) and wronghost.{crt,key} (the trusted CA, another host name). Prints one JSON line with the
// ports: {"trusted":P,"untrusted":P,"wronghost":P,"plain":P}.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');

const dir = process.argv[2];
const hanging = new Set();

function bigBody() {
    const body = Buffer.alloc(1024 * 1024);
    for (let i = 0; i < body.length; i++) body[i] = (i * 7 + 3) % 251;
    return body;
}

function handle(req, res) {
    const url = new URL(req.url, 'http://fixture');
    const route = url.pathname;
    let m;
    if (route === '/ok') {
        res.writeHead(200, {'Content-Type': 'text/plain', 'Content-Length': '13', 'X-Fixture': 'one  two'});
        res.end('hello, world\n');
    } else if (route === '/empty') {
        res.writeHead(204);
        res.end();
    } else if (route === '/missing') {
        res.writeHead(404, {'Content-Type': 'text/plain'});
        res.end('nothing here');
    } else if ((m = /^\/hop\/(\d+)$/.exec(route))) {
        const left = Number(m[1]);
        if (left > 0) {
            res.writeHead(302, {'Location': '/hop/' + (left - 1), 'X-Hop': String(left)});
            res.end('moving on');
        } else {
            res.writeHead(200, {'X-Hop': '0'});
            res.end('arrived');
        }
    } else if (route === '/to-ok') {
        const port = req.socket.localPort;
        res.writeHead(301, {'Location': `https://127.0.0.1:${port}/ok`});
        res.end();
    } else if (route === '/loop') {
        res.writeHead(302, {'Location': '/loop'});
        res.end();
    } else if (route === '/bad-location') {
        res.writeHead(302, {'Location': 'http://[::1/x'});
        res.end();
    } else if (route === '/ftp-location') {
        res.writeHead(302, {'Location': 'ftp://127.0.0.1/x'});
        res.end();
    } else if (route === '/refused-location') {
        res.writeHead(302, {'Location': `https://127.0.0.1:${url.searchParams.get('port')}/x`});
        res.end();
    } else if (route === '/cut') {
        res.writeHead(200, {'Content-Length': '100000'});
        res.write(Buffer.alloc(1000, 0x61));
        setTimeout(() => res.socket.destroy(), 50);
    } else if (route === '/chunk-cut') {
        res.writeHead(200, {'Content-Type': 'text/plain'});
        res.write('first chunk');
        setTimeout(() => res.socket.destroy(), 50);
    } else if (route === '/chunk-bad') {
        const socket = res.socket;
        socket.write('HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n' +
                     '5\r\nhello\r\nZZ\r\n');
        setTimeout(() => socket.destroy(), 50);
    } else if (route === '/stall') {
        res.writeHead(200, {'Content-Length': '100'});
        res.write('partial');
        hanging.add(res.socket);
    } else if (route === '/big') {
        const body = bigBody();
        if (url.searchParams.get('chunked') === '1') {
            res.writeHead(200, {'Content-Type': 'application/octet-stream'});
            for (let i = 0; i < body.length; i += 65536) res.write(body.subarray(i, i + 65536));
            res.end();
        } else {
            res.writeHead(200, {'Content-Length': String(body.length)});
            res.end(body);
        }
    } else if (route === '/echo') {
        let text = '';
        for (let i = 0; i < req.rawHeaders.length; i += 2) {
            text += req.rawHeaders[i] + ': ' + req.rawHeaders[i + 1] + '\n';
        }
        res.writeHead(200, {'Content-Type': 'text/plain'});
        res.end(text);
    } else if (route === '/hang') {
        hanging.add(req.socket);  // never answered
    } else if (route === '/stats') {
        res.writeHead(200, {'Content-Type': 'application/json'});
        res.end(JSON.stringify({hanging: hanging.size}));
    } else if (route === '/close') {
        req.socket.destroy();
    } else {
        res.writeHead(404);
        res.end();
    }
}

function tls(name) {
    return {
        cert: fs.readFileSync(path.join(dir, name + '.crt')),
        key: fs.readFileSync(path.join(dir, name + '.key')),
    };
}

function listen(server) {
    server.keepAliveTimeout = 0;
    server.requestTimeout = 0;
    server.headersTimeout = 0;
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

(async () => {
    const ports = {
        trusted: await listen(https.createServer(tls('trusted'), handle)),
        untrusted: await listen(https.createServer(tls('untrusted'), handle)),
        wronghost: await listen(https.createServer(tls('wronghost'), handle)),
        plain: await listen(http.createServer(handle)),
    };
    process.stdout.write(JSON.stringify(ports) + '\n');
})();

// Ends with the test process even when it cannot signal us.
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));

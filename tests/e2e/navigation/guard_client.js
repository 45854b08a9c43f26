'use strict';
// Talks to the single-instance socket as a second start would: sends the bytes given (base64) and
// prints, as JSON, what came back before the program closed the connection or the time ran out.
// Run as a separate process so that it can run under another user id.
//   node guard_client.js SOCKET BASE64 TIMEOUT_MS
const net = require('net');

const [socketPath, base64, timeoutText] = process.argv.slice(2);
const got = [];
const result = { uid: process.getuid(), connected: false, closed: false, error: null, answer: '' };
const finish = () => {
  result.answer = Buffer.concat(got).toString('hex');
  process.stdout.write(JSON.stringify(result));
  process.exit(0);
};
const socket = net.createConnection(socketPath, () => {
  result.connected = true;
  socket.write(Buffer.from(base64, 'base64'));
});
socket.on('data', (d) => got.push(d));
socket.on('end', () => { result.closed = true; finish(); });
socket.on('close', () => { result.closed = true; finish(); });
socket.on('error', (e) => { result.error = e.code || e.message; });
setTimeout(finish, Number(timeoutText));

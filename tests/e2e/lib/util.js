'use strict';
// Small shared helpers: bounded waits, running tools, reading /proc.
const { execFile } = require('child_process');
const fs = require('fs');

const DEFAULT_TIMEOUT = 30000;

class TimeoutError extends Error {}

// Thrown by a probe to end a wait at once (e.g. the program has exited, so the window never comes).
class WaitAborted extends Error {}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `probe` until it returns a truthy value (which is returned) or `timeout` ms pass.
// `what` names the awaited thing in the failure; `context` (a function) adds text to it,
// for example the program's stderr.
async function waitFor(probe, { timeout = DEFAULT_TIMEOUT, interval = 100, what = 'a condition', context } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      if (e instanceof WaitAborted) {
        throw new WaitAborted(`gave up waiting for ${what}: ${e.message}` + (context ? '\n' + (await context()) : ''));
      }
      lastError = e;
    }
    if (Date.now() >= deadline) break;
    await sleep(Math.min(interval, Math.max(1, deadline - Date.now())));
  }
  let message = `timed out after ${(timeout / 1000).toFixed(1)} s waiting for ${what}`;
  if (lastError) message += `\n  last probe error: ${lastError.message}`;
  if (context) message += '\n' + (await context());
  throw new TimeoutError(message);
}

// Runs a tool; resolves { code, stdout, stderr } (Buffers), never rejects on a non-zero exit.
function run(file, args = [], { env, timeout = 15000, input, cwd } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(file, args, { env, timeout, cwd, encoding: 'buffer', maxBuffer: 256 * 1024 * 1024 },
      (error, stdout, stderr) => {
        if (error && typeof error.code !== 'number' && error.code !== null && !error.killed) {
          reject(new Error(`cannot run ${file}: ${error.message}`));
          return;
        }
        resolve({
          code: error ? (error.killed ? null : error.code) : 0,
          signal: error ? error.signal : null,
          stdout,
          stderr,
        });
      });
    // A child that ends before reading its input must not crash the scenario.
    child.stdin.on('error', () => {});
    if (input !== undefined) child.stdin.end(input);
  });
}

// Like run, but fails unless the tool exits 0; resolves its stdout as text.
async function runOk(file, args = [], options = {}) {
  const r = await run(file, args, options);
  if (r.code !== 0) {
    throw new Error(`${file} ${args.join(' ')} exited ${r.code ?? r.signal}: ${r.stderr.toString().trim()}`);
  }
  return r.stdout.toString();
}

// The state letter of a process from /proc ('R', 'S', 'Z', ...), or null when it is gone.
function processState(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0];
  } catch {
    return null;
  }
}

// True while the process exists and has not died (a zombie counts as gone).
function processAlive(pid) {
  const state = processState(pid);
  return state !== null && state !== 'Z' && state !== 'X';
}

// Every live process: [{ pid, ppid, pgid, comm, state }].
function listProcesses() {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const rest = stat.slice(close + 2).split(' ');
      out.push({ pid: Number(entry), state: rest[0], ppid: Number(rest[1]), pgid: Number(rest[2]), comm });
    } catch {
      // raced with its exit
    }
  }
  return out;
}

// argv of a live process, as Buffers (null when gone).
function processArgv(pid) {
  try {
    const raw = fs.readFileSync(`/proc/${pid}/cmdline`);
    const parts = [];
    let start = 0;
    for (let i = 0; i < raw.length; i++) {
      if (raw[i] === 0) {
        parts.push(raw.subarray(start, i));
        start = i + 1;
      }
    }
    return parts;
  } catch {
    return null;
  }
}

function tail(buffer, bytes = 6000) {
  const text = Buffer.isBuffer(buffer) ? buffer.toString('utf8') : String(buffer);
  return text.length > bytes ? '…' + text.slice(text.length - bytes) : text;
}

// Shows bytes with control characters escaped, for failure messages about exact output.
function showBytes(buffer, limit = 2000) {
  const text = Buffer.isBuffer(buffer) ? buffer.toString('latin1') : String(buffer);
  let out = '';
  for (const ch of text.slice(0, limit)) {
    const c = ch.charCodeAt(0);
    if (ch === '\n') out += '\\n';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\\') out += '\\\\';
    else if (c < 0x20 || c >= 0x7f) out += '\\x' + c.toString(16).padStart(2, '0');
    else out += ch;
  }
  if (text.length > limit) out += `… (${text.length} bytes)`;
  return out;
}

module.exports = {
  DEFAULT_TIMEOUT,
  TimeoutError,
  WaitAborted,
  sleep,
  waitFor,
  run,
  runOk,
  processState,
  processAlive,
  listProcesses,
  processArgv,
  tail,
  showBytes,
};

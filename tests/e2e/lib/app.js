'use strict';
// One started program: its output as bytes, bounded waits on it, and its end.
const { spawn } = require('child_process');
const fs = require('fs');
const { waitFor, processAlive, listProcesses, tail, WaitAborted } = require('./util');

class App {
  // Use Session.launch(); this is its result.
  constructor({ file, args, env, cwd, stderr = 'pipe', stdout = 'pipe', label, pidFile }) {
    this.label = label;
    this.file = file;
    this.pidFile = pidFile;
    this._stderr = [];
    this._stdout = [];
    this.stderrClosedByTest = false;
    this.exited = null; // { code, signal } once it has ended
    let command = file;
    let argv = args;
    if (stderr === 'closed') {
      // Node cannot hand a child a closed descriptor; a shell closes fd 2 and then becomes the program.
      command = '/bin/sh';
      argv = ['-c', 'exec 2>&- "$0" "$@"', file, ...args];
    }
    this.child = spawn(command, argv, {
      env,
      cwd,
      detached: true, // a process group of its own, which the server child joins
      stdio: ['pipe', stdout === 'pipe' ? 'pipe' : 'ignore', stderr === 'pipe' ? 'pipe' : 'ignore'],
    });
    this.pid = this.child.pid;
    if (this.child.stderr) this.child.stderr.on('data', (d) => this._stderr.push(d));
    if (this.child.stdout) this.child.stdout.on('data', (d) => this._stdout.push(d));
    this.child.stdin.on('error', () => {});
    this._exit = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exited = { code, signal };
        resolve(this.exited);
      });
      this.child.on('error', (e) => {
        this.exited = { code: null, signal: null, error: e };
        resolve(this.exited);
      });
    });
  }

  // Everything the program wrote to stderr / stdout so far.
  get stderr() {
    if (this._stderr.length > 1) this._stderr = [Buffer.concat(this._stderr)];
    return this._stderr[0] || Buffer.alloc(0);
  }

  get stdout() {
    if (this._stdout.length > 1) this._stdout = [Buffer.concat(this._stdout)];
    return this._stdout[0] || Buffer.alloc(0);
  }

  stderrText() {
    return this.stderr.toString('utf8');
  }

  // Text for failure messages: the tail of stderr and the state of the process.
  describe() {
    const state = this.exited ? `exited ${JSON.stringify(this.exited)}` : `running (pid ${this.pid})`;
    const out = this.stdout.length ? `\n--- stdout (last part):\n${tail(this.stdout, 2000)}` : '';
    return `--- ${this.label}: ${state}; stderr (last part):\n${tail(this.stderr)}${out}\n--- end of output`;
  }

  // Waits until stderr holds `pattern` (a string: a substring of the UTF-8 text; a RegExp; or a
  // predicate on the bytes). Resolves the RegExp match, or true.
  waitStderr(pattern, { timeout, what } = {}) {
    let exitedAt = null;
    return waitFor(() => {
      const found = (() => {
        if (typeof pattern === 'function') return pattern(this.stderr);
        const text = this.stderrText();
        if (typeof pattern === 'string') return text.includes(pattern);
        return pattern.exec(text);
      })();
      if (found) return found;
      // Once the program has ended (and its pipe has had a moment to drain), nothing more will come.
      if (this.exited) {
        exitedAt = exitedAt || Date.now();
        if (Date.now() - exitedAt > 500) throw new WaitAborted(`${this.label} exited ${JSON.stringify(this.exited)}`);
      }
      return null;
    }, {
      timeout,
      interval: 50,
      what: what || `stderr of ${this.label} to show ${pattern instanceof RegExp ? pattern : JSON.stringify(pattern)}`,
      context: () => this.describe(),
    });
  }

  // Waits for the process to end; resolves { code, signal }.
  async waitExit({ timeout } = {}) {
    await waitFor(() => this.exited, { timeout, interval: 50, what: `${this.label} to exit`,
      context: () => this.describe() });
    return this.exited;
  }

  // Stops reading stderr: the program's writes then meet a pipe without a reader.
  closeStderr() {
    this.stderrClosedByTest = true;
    if (this.child.stderr) this.child.stderr.destroy();
  }

  // Pids of the live processes whose parent is the program.
  children() {
    return listProcesses().filter((p) => p.ppid === this.pid && p.state !== 'Z').map((p) => p.pid);
  }

  // The server's pid: from the fixture's pid file when the launch asked for one (fixtures write
  // process.pid to $E2E_PIDFILE), else the program's child process named "node".
  async serverPid({ timeout } = {}) {
    return waitFor(() => {
      if (this.pidFile) {
        try {
          const pid = Number(fs.readFileSync(this.pidFile, 'utf8').trim());
          if (pid > 0) return pid;
        } catch {
          // not yet written
        }
      }
      const node = listProcesses().find((p) => p.ppid === this.pid && p.comm === 'node' && p.state !== 'Z');
      return node ? node.pid : null;
    }, { timeout, interval: 50, what: `the server process of ${this.label}`, context: () => this.describe() });
  }

  alive() {
    return !this.exited && processAlive(this.pid);
  }

  // Kills the program's whole process group (the program and the server it started).
  kill(signal = 'SIGKILL') {
    try {
      process.kill(-this.pid, signal);
    } catch {
      // already gone
    }
  }
}

module.exports = { App };

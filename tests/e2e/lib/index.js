'use strict';
// The scenario runner: re-runs the script in a network (and pid) namespace of its own, brings up
// loopback, runs the named checks, prints each result, cleans up whatever happens, and exits
// non-zero on any failure.
const { spawn, execFileSync } = require('child_process');
const { isDeepStrictEqual } = require('util');
const util = require('./util');
const png = require('./png');
const session = require('./session');
const { X11 } = require('./x11');

const NS_MARK = 'HALVANE_E2E_IN_NAMESPACE';

const UNSHARE = ['unshare', '--net', '--pid', '--fork', '--kill-child', '--mount-proc', '--'];

// Outside the namespace: run this same script again under unshare and pass its status on.
// --pid/--fork/--kill-child make the script the namespace's first process, so when it ends (or is
// killed by a CTest timeout) the kernel ends every process it left behind; setpriv --pdeathsig ties
// unshare itself to this process.
function reexecInNamespace() {
  try {
    execFileSync(UNSHARE[0], [...UNSHARE.slice(1), 'ip', 'link', 'set', 'lo', 'up'],
      { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    console.error('FAIL: cannot enter a network namespace of its own (unshare --net --pid needs root, and ip):\n  ' +
      String(e.stderr || e.message).trim());
    process.exit(1);
  }
  const args = ['--pdeathsig', 'SIGKILL', '--', ...UNSHARE,
    process.execPath, ...process.execArgv, ...process.argv.slice(1)];
  const child = spawn('setpriv', args, { stdio: 'inherit', env: { ...process.env, [NS_MARK]: '1' } });
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    process.on(signal, () => {
      child.kill('SIGKILL');
      process.exit(1);
    });
  }
  child.on('error', (e) => {
    console.error(`FAIL: cannot start setpriv/unshare: ${e.message}`);
    process.exit(1);
  });
  child.on('exit', (code, signal) => {
    if (code === null) console.error(`FAIL: the scenario was ended by ${signal}`);
    process.exit(code ?? 1);
  });
}

class Runner {
  constructor(name, { timeout }) {
    this.name = name.replace(/[^A-Za-z0-9_.-]/g, '_');
    this.timeout = timeout;
    this.results = [];
    this._sessions = [];
  }

  // One named check. `detail` (text, or a function giving text) is printed when it fails.
  check(name, ok, detail) {
    const passed = Boolean(ok);
    this.results.push({ name, passed });
    if (passed) {
      console.log(`  ok    ${name}`);
    } else {
      let text = detail;
      if (typeof detail === 'function') {
        try {
          text = detail();
        } catch (e) {
          text = `(the detail failed: ${e.message})`;
        }
      }
      const shown = text !== undefined ? '\n        ' + String(text).replace(/\n/g, '\n        ') : '';
      console.log(`  FAIL  ${name}${shown}`);
    }
    return passed;
  }

  // A check that two values are deeply equal (Buffers compared by bytes); shows both when not.
  equal(name, actual, expected) {
    const same = deepEqual(actual, expected);
    return this.check(name, same, () => `expected: ${show(expected)}\n  actual: ${show(actual)}`);
  }

  // Runs a part of the scenario; an exception in it becomes a failed check named `name` and the
  // scenario goes on. Resolves the part's result (undefined when it threw).
  async step(name, fn) {
    try {
      return await fn();
    } catch (e) {
      this.check(name, false, e && e.stack ? e.message : String(e));
      return undefined;
    }
  }

  // A fresh session (see session.js): { display = true, wm = false, screen = '1920x1080x24' }.
  session(options) {
    return session.createSession(this, options);
  }

  get failed() {
    return this.results.some((r) => !r.passed);
  }
}

function deepEqual(a, b) {
  if (Buffer.isBuffer(a) || Buffer.isBuffer(b)) return Buffer.isBuffer(a) && Buffer.isBuffer(b) && a.equals(b);
  return isDeepStrictEqual(a, b);
}

function show(value) {
  if (Buffer.isBuffer(value)) return `<${value.length} bytes> "${util.showBytes(value)}"`;
  if (typeof value === 'string') return JSON.stringify(value);
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

// Declares the scenario. `body(t)` gets the Runner. Options: timeout (ms, default 150000: below
// CTest's default 180 s so that cleanup and the report still happen).
function scenario(name, body, { timeout = 150000 } = {}) {
  if (process.env[NS_MARK] !== '1') {
    reexecInNamespace();
    return;
  }
  const t = new Runner(name, { timeout });
  const main = async () => {
    try {
      execFileSync('ip', ['link', 'set', 'lo', 'up'], { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      throw new Error(`cannot bring up loopback in the test's network namespace: ${e.stderr || e.message}`);
    }
    console.log(`scenario ${name}`);
    let timer;
    const expiry = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new util.TimeoutError(`the scenario took longer than ${timeout / 1000} s`)),
        timeout);
    });
    try {
      await Promise.race([body(t), expiry]);
    } finally {
      clearTimeout(timer);
    }
  };
  main()
    .catch((e) => {
      const text = e && e.message ? e.message : String(e);
      t.check('scenario ran to its end', false, text + (e instanceof util.TimeoutError ? '' : '\n' + (e.stack || '')
        .split('\n').slice(1, 6).join('\n')));
    })
    .then(async () => {
      if (t.failed) {
        for (const s of t._sessions) {
          const text = s.describeApps();
          if (text) console.log(text);
        }
      }
      for (const s of t._sessions) await s.cleanup().catch(() => {});
      if (t.results.length === 0) t.check('the scenario made checks', false, 'no check was made');
      const failed = t.results.filter((r) => !r.passed).length;
      console.log(`${failed ? 'FAILED' : 'PASSED'}: ${t.results.length - failed} of ${t.results.length} checks passed`);
      process.exit(failed ? 1 : 0);
    });
}

module.exports = {
  scenario,
  Runner,
  X11,
  fixture: session.fixture,
  e2eConfig: session.e2eConfig,
  APP_ID: session.APP_ID,
  ...util,
  decodePng: png.decodePng,
  Image: png.Image,
  parseColor: png.parseColor,
};

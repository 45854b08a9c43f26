'use strict';
// A session: fresh home and XDG folders, an Xvfb display (and optionally openbox), a recording
// xdg-open, staged install folders and the programs started from them. Everything it starts is
// ended by cleanup(), which the scenario runner always calls.
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { App } = require('./app');
const { X11 } = require('./x11');
const { waitFor, sleep, processAlive, run } = require('./util');

const E2E_DIR = path.resolve(__dirname, '..');
const FIXTURES_DIR = path.join(E2E_DIR, 'fixtures');
const APP_ID = 'com.quellon.halvane';

// Settings that keep WebKitGTK quiet and reliable under Xvfb as root, without a GPU or a bus.
const WEBKIT_ENV = {
  GDK_BACKEND: 'x11',
  WEBKIT_DISABLE_COMPOSITING_MODE: '1',
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  LIBGL_ALWAYS_SOFTWARE: '1',
  NO_AT_BRIDGE: '1',
  // No session bus: a bus started on demand would make the web process wait for an
  // accessibility service that never comes.
  DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/halvane-e2e-bus',
  GTK_A11Y: 'none',
  GTK_USE_PORTAL: '0',
  GSETTINGS_BACKEND: 'memory',
};

// Variables of the harness's own environment that must not leak into the program.
const DROPPED_ENV =
  /^(DISPLAY|WAYLAND_DISPLAY|XAUTHORITY|DBUS_SESSION_BUS_ADDRESS|XDG_.*|HOME|TMPDIR|SESSION_MANAGER|HALVANE_E2E_.*)$/;

let config;
// The facts CMake wrote (paths of the executables, the node, the keys, the source tree).
function e2eConfig() {
  if (!config) {
    const file = process.env.HALVANE_E2E_CONFIG;
    if (!file) throw new Error('HALVANE_E2E_CONFIG is not set (run the scenario through ctest)');
    config = JSON.parse(fs.readFileSync(file, 'utf8'));
  }
  return config;
}

function fixture(name) {
  return path.join(FIXTURES_DIR, name);
}

class Session {
  constructor(runner, { root }) {
    this.runner = runner;
    this.root = root;
    this.home = path.join(root, 'home');
    this.configHome = path.join(root, 'config');
    this.dataHome = path.join(root, 'data');
    this.runtimeDir = path.join(root, 'runtime');
    this.tmpDir = path.join(root, 'tmp');
    this.binDir = path.join(root, 'bin');
    this.appDataDir = path.join(this.configHome, APP_ID); // roaming application-data folder
    this.dataDir = path.join(this.appDataDir, 'data');
    this.configPath = path.join(this.appDataDir, 'config.json');
    this.xdgOpenLog = path.join(root, 'xdg-open.jsonl');
    this.apps = [];
    this.helpers = []; // { name, child } of Xvfb and the window manager
    this.display = null;
    this.x = null;
    this._stages = 0;
    this._launches = 0;
  }

  async _init({ display = true, wm = false, screen = '1920x1080x24' }) {
    for (const dir of [this.home, this.configHome, this.dataHome, this.tmpDir, this.binDir]) {
      fs.mkdirSync(dir, { recursive: true });
    }
    fs.mkdirSync(this.runtimeDir, { mode: 0o700 });
    fs.chmodSync(this.runtimeDir, 0o700);
    this._writeXdgOpen();
    if (display) await this._startXvfb(screen);
    if (wm) await this.startWindowManager();
  }

  _writeXdgOpen() {
    // Records its arguments as one JSON line and succeeds, as a browser launch would.
    const script = `#!${e2eConfig().node}
require('fs').appendFileSync(${JSON.stringify(this.xdgOpenLog)}, JSON.stringify(process.argv.slice(2)) + '\\n');
`;
    const file = path.join(this.binDir, 'xdg-open');
    fs.writeFileSync(file, script, { mode: 0o755 });
  }

  // Argument lists of every xdg-open call so far.
  xdgOpenCalls() {
    try {
      return fs.readFileSync(this.xdgOpenLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    } catch {
      return [];
    }
  }

  _spawnHelper(name, file, args, options = {}) {
    const child = spawn(file, args, { detached: true, env: { ...process.env, ...options.env },
      stdio: options.stdio || ['ignore', 'ignore', 'pipe'] });
    const record = { name, child, stderr: [] };
    if (child.stderr) child.stderr.on('data', (d) => record.stderr.push(d));
    child.on('exit', (code, signal) => { record.exited = { code, signal }; });
    child.on('error', (e) => { record.exited = { error: e }; });
    this.helpers.push(record);
    return record;
  }

  async _startXvfb(screen) {
    const xvfb = this._spawnHelper('Xvfb', 'Xvfb',
      ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let number = '';
    xvfb.child.stdio[3].on('data', (d) => { number += d.toString(); });
    await waitFor(() => /\d+\n/.test(number) || xvfb.exited, { timeout: 20000, what: 'Xvfb to report its display',
      context: () => Buffer.concat(xvfb.stderr).toString() });
    if (xvfb.exited) throw new Error(`Xvfb did not start: ${Buffer.concat(xvfb.stderr).toString()}`);
    this.display = ':' + number.trim();
    this.x = new X11(this.display, { context: () => this.describeApps() });
  }

  // Starts openbox (decorations, minimize, focus and close requests). Resolves once it manages the screen.
  async startWindowManager() {
    if (!this.display) throw new Error('the session has no display');
    const wm = this._spawnHelper('openbox', 'openbox', ['--sm-disable'],
      { env: { DISPLAY: this.display, HOME: this.home, XDG_CONFIG_HOME: this.configHome,
               XDG_CACHE_HOME: path.join(this.root, 'wm-cache') } });
    // wmctrl -m answers once a compliant window manager has taken the screen.
    await waitFor(async () => {
      if (wm.exited) throw new Error(`openbox ended: ${Buffer.concat(wm.stderr).toString()}`);
      const r = await run('wmctrl', ['-m'], { env: this.x.env });
      return r.code === 0 && /Name:\s*Openbox/i.test(r.stdout.toString());
    }, { timeout: 20000, interval: 100, what: 'openbox to manage the screen',
      context: () => Buffer.concat(wm.stderr).toString() });
    this.wm = wm;
  }

  // The environment a program starts with: the harness's own minus display/session variables,
  // plus the session's folders, PATH with the recording xdg-open first, and the WebKit settings.
  // `extra` adds or (with the value null) removes variables.
  env(extra = {}) {
    const env = {};
    for (const [k, v] of Object.entries(process.env)) if (!DROPPED_ENV.test(k)) env[k] = v;
    Object.assign(env, WEBKIT_ENV, {
      HOME: this.home,
      XDG_CONFIG_HOME: this.configHome,
      XDG_DATA_HOME: this.dataHome,
      XDG_CACHE_HOME: path.join(this.root, 'cache'),
      XDG_RUNTIME_DIR: this.runtimeDir,
      TMPDIR: this.tmpDir,
      PATH: this.binDir + (process.env.PATH ? ':' + process.env.PATH : ''),
    });
    if (this.display) env.DISPLAY = this.display;
    for (const [k, v] of Object.entries(extra)) {
      if (v === null || v === undefined) delete env[k];
      else env[k] = v;
    }
    return env;
  }

  // Writes config.json (a string or Buffer as is; anything else as JSON), making its folder.
  writeConfig(content) {
    fs.mkdirSync(this.appDataDir, { recursive: true });
    fs.rmSync(this.configPath, { recursive: true, force: true });
    const bytes = typeof content === 'string' || Buffer.isBuffer(content) ? content : JSON.stringify(content);
    fs.writeFileSync(this.configPath, bytes);
  }

  removeConfig() {
    fs.rmSync(this.configPath, { recursive: true, force: true });
  }

  // Makes an install folder. Options:
  //   exe:    'halvane' | 'halvane_e2e_update' | 'halvane_e2e_insecure' (keys of e2e-config.json) or a path
  //   node:   true (a link to the system node), false (none), or a path to link to
  //   server: 'demo' (the bundled demo server), a path of a script (e.g. fixture('x.js')), or null (no script)
  //   web:    'demo' (the bundled web folder), a folder path to copy, or null (no web folder)
  //   deps:   true puts the executable and resources in <stage>/deps/, node stays in <stage>/
  // Resolves { dir (canonical), appDir (the executable's folder), exe, node, script, web }.
  stage({ exe = 'halvane', node = true, server = 'demo', web = 'demo', deps = false } = {}) {
    const cfg = e2eConfig();
    const dir = fs.realpathSync(fs.mkdtempSync(path.join(this.root, `stage${++this._stages}-`)));
    const appDir = deps ? path.join(dir, 'deps') : dir;
    fs.mkdirSync(appDir, { recursive: true });
    const source = cfg[exe] || exe;
    if (!fs.existsSync(source)) throw new Error(`executable to stage not found: ${source} (is it built?)`);
    const exePath = path.join(appDir, 'halvane');
    fs.copyFileSync(source, exePath);
    fs.chmodSync(exePath, 0o755);
    let nodePath = null;
    if (node) {
      nodePath = path.join(dir, 'node');
      fs.symlinkSync(node === true ? cfg.node : node, nodePath);
    }
    const script = path.join(appDir, 'resources', 'server', 'dist', 'index.js');
    if (server) {
      fs.mkdirSync(path.dirname(script), { recursive: true });
      const from = server === 'demo' ? path.join(cfg.source_dir, 'resources', 'server', 'dist', 'index.js') : server;
      fs.copyFileSync(from, script);
    }
    // The browser's web-process extension lies beside an installed executable.
    const extensions = path.join(cfg.binary_dir, 'webkit-extensions');
    if (fs.existsSync(extensions)) fs.cpSync(extensions, path.join(appDir, 'webkit-extensions'), { recursive: true });
    const webDir = path.join(appDir, 'resources', 'web');
    if (web) {
      const from = web === 'demo' ? path.join(cfg.source_dir, 'resources', 'web') : web;
      fs.cpSync(from, webDir, { recursive: true });
    }
    return { dir, appDir, exe: exePath, node: nodePath, script, web: webDir };
  }

  // Starts the staged executable. Options:
  //   env:    extra variables (null removes one), on top of session.env()
  //   args:   command-line arguments
  //   cwd:    working directory (default: the session's root)
  //   stderr: 'pipe' (collected) | 'closed' (fd 2 closed) | 'ignore' (/dev/null)
  //   stdout: 'pipe' | 'ignore'
  // Each launch gets its own output folder for fixtures: $E2E_OUT_DIR, and $E2E_PIDFILE in it.
  launch(stage, { env = {}, args = [], cwd, stderr = 'pipe', stdout = 'pipe', label } = {}) {
    const n = ++this._launches;
    const outDir = path.join(this.root, `launch${n}`);
    fs.mkdirSync(outDir, { recursive: true });
    const pidFile = path.join(outDir, 'server.pid');
    const file = typeof stage === 'string' ? stage : stage.exe;
    const app = new App({
      file,
      args,
      env: this.env({ E2E_OUT_DIR: outDir, E2E_PIDFILE: pidFile, ...env }),
      cwd: cwd || this.root,
      stderr,
      stdout,
      label: label || `halvane #${n}`,
      pidFile,
    });
    app.outDir = outDir;
    this.apps.push(app);
    return app;
  }

  // stderr and state of every program started, for failure messages.
  describeApps() {
    return this.apps.map((a) => a.describe()).join('\n');
  }

  async cleanup() {
    for (const app of this.apps) app.kill('SIGKILL');
    // Servers whose shell has gone are still in the shell's process group; the pid file finds strays.
    for (const app of this.apps) {
      try {
        const pid = Number(fs.readFileSync(app.pidFile, 'utf8').trim());
        if (pid > 0 && processAlive(pid)) process.kill(pid, 'SIGKILL');
      } catch {
        // none
      }
    }
    for (const helper of this.helpers.slice().reverse()) {
      try {
        process.kill(-helper.child.pid, 'SIGKILL');
      } catch {
        // gone
      }
    }
    await sleep(50);
    if (!process.env.HALVANE_E2E_KEEP) {
      try {
        fs.rmSync(this.root, { recursive: true, force: true });
      } catch {
        // a folder made unreadable by a test; left to the system
      }
    }
  }
}

async function createSession(runner, options = {}) {
  const base = fs.realpathSync(os.tmpdir());
  const root = fs.realpathSync(fs.mkdtempSync(path.join(base, `halvane-e2e-${runner.name}-`)));
  const session = new Session(runner, { root });
  runner._sessions.push(session);
  await session._init(options);
  return session;
}

module.exports = { createSession, Session, e2eConfig, fixture, E2E_DIR, FIXTURES_DIR, APP_ID, WEBKIT_ENV };

'use strict';
// Shared steps of the navigation scenarios: a staged program whose server is the navigation
// fixture server and whose start page is one of the fixture pages, the main window found by its
// page's title, and what the fixture server saw.
const fs = require('fs');
const path = require('path');
const h = require('../lib');

const SERVER = h.fixture('navigation/server-nav.js');
const WEB = h.fixture('navigation/web');

// Size and spacing of the zones that the fixture pages lay out from the top-left corner (nav.css).
const ZONE = { width: 300, height: 120, gap: 20 };

// The centre of zone (column, row) of a fixture page, relative to the window's client area.
function zoneCentre(column, row) {
  return {
    x: column * (ZONE.width + ZONE.gap) + ZONE.width / 2,
    y: row * (ZONE.height + ZONE.gap) + ZONE.height / 2,
  };
}

// Stages the program with the fixture server; `page` (a file of fixtures/navigation/web) becomes
// the start page. The web-process module is placed beside the executable, as an install has it.
function stageNav(s, { page, server = SERVER }) {
  const web = fs.mkdtempSync(path.join(s.root, 'web-'));
  fs.cpSync(WEB, web, { recursive: true });
  fs.copyFileSync(path.join(WEB, page), path.join(web, 'index.html'));
  const stage = s.stage({ server, web });
  const extensions = path.join(h.e2eConfig().binary_dir, 'webkit-extensions');
  fs.cpSync(extensions, path.join(stage.appDir, 'webkit-extensions'), { recursive: true });
  return stage;
}

// Starts the program and waits for its main window to show the start page's title.
async function startMain(s, stage, title, launchOptions = {}) {
  const app = s.launch(stage, launchOptions);
  const win = await s.x.waitWindow(title, { timeout: 60000, filter: (w) => w.pid === app.pid,
    what: `the main window showing ${JSON.stringify(title)}` });
  return { app, win };
}

function readLines(file) {
  try {
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Every request the fixture server got: [{ method, host, url }].
function requests(app) {
  return readLines(path.join(app.outDir, 'requests.log')).map((l) => JSON.parse(l));
}

// Every report the pages posted: [{ kind, ... }].
function reports(app) {
  return readLines(path.join(app.outDir, 'reports.jsonl')).map((l) => JSON.parse(l));
}

async function waitReport(app, kind, { timeout = 30000 } = {}) {
  return h.waitFor(() => reports(app).find((r) => r.kind === kind), { timeout, interval: 50,
    what: `the page's report "${kind}"`, context: () => app.describe() + '\nreports: ' +
      JSON.stringify(reports(app)) });
}

async function waitXdgOpenCount(s, count, { timeout = 30000 } = {}) {
  return h.waitFor(() => s.xdgOpenCalls().length >= count && s.xdgOpenCalls(), { timeout, interval: 50,
    what: `${count} xdg-open call(s)`, context: () => 'calls: ' + JSON.stringify(s.xdgOpenCalls()) });
}

// Waits (bounded) for the window's name to become `name`; resolves the last name seen, so the
// caller's check shows what the window had when it did not.
async function nameBecomes(s, win, name, { timeout = 30000 } = {}) {
  let last = null;
  try {
    await h.waitFor(async () => {
      last = await rawName(s, win);
      return last === name;
    }, { timeout, interval: 50 });
  } catch {
    // the caller's check reports it
  }
  return last;
}

// The window's name with an empty one as '' (the harness's name() gives null for both empty and
// unset), or null when the window has none or is gone.
async function rawName(s, win) {
  const text = await s.x.prop(win.id, '_NET_WM_NAME');
  if (text !== null && /^_NET_WM_NAME\([A-Z0-9_]+\) =\s*$/.test(text)) return '';
  return s.x.name(win.id);
}

// Visible top-level windows that belong to the process (by _NET_WM_PID), named or not.
async function windowsOf(s, pid) {
  const r = await h.run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { env: s.x.env });
  return r.stdout.toString().split('\n').filter(Boolean).map(Number);
}

// The window that has the input focus according to the window manager (xdotool), or null.
async function activeWindow(s) {
  const r = await h.run('xdotool', ['getactivewindow'], { env: s.x.env });
  return r.code === 0 ? Number(r.stdout.toString().trim()) : null;
}

// Watches for `ms` and resolves whatever `probe` gave that was truthy (or null).
async function watch(ms, probe, interval = 100) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const seen = await probe();
    if (seen) return seen;
    await h.sleep(interval);
  }
  return null;
}

// A check of behaviour the program is known to get wrong. It stays in the scenario but is skipped,
// with its reason printed, until the program is mended; HALVANE_E2E_KNOWN_FAULTS=1 runs it (to see
// whether a fix holds).
const RUN_KNOWN_FAULTS = process.env.HALVANE_E2E_KNOWN_FAULTS === '1';

async function knownFault(t, name, reason, body) {
  if (!RUN_KNOWN_FAULTS) {
    console.log(`  SKIP  ${name}\n        known program fault: ${reason}\n        (HALVANE_E2E_KNOWN_FAULTS=1 runs it)`);
    return;
  }
  await t.step(name, body);
}

module.exports = {
  knownFault,
  SERVER,
  WEB,
  ZONE,
  zoneCentre,
  stageNav,
  startMain,
  readLines,
  requests,
  reports,
  waitReport,
  waitXdgOpenCount,
  nameBecomes,
  rawName,
  windowsOf,
  activeWindow,
  watch,
};

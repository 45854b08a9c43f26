'use strict';
// Shared parts of the update-flow scenarios: the update service, payloads, the fixture pages, the
// dialogs and how a user answers them.
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('../lib');
const { startUpdateService, answers, releaseDocument, signFile, CHECK_PATH } = require('../lib/update_service');
const { makeZip } = require('../lib/zip_writer');

const WEB = h.fixture('update/web');
const INSTALLER_SCRIPT = h.fixture('update/installer-record.sh');
const MAIN_TITLE = 'Halvane — update fixture';
const SECOND_TITLE = 'Halvane — second page';
const PROMPT_TITLE = 'Update available';
const PRODUCT_TITLE = 'Halvane';
const CHECK_QUERY = 'target=linux&arch=x86_64&current=1.1.5';
const UPDATE_FOLDER = /^Halvane-2\.0\.0-updater-[A-Za-z0-9]{6}$/;
// A loopback address the service also answers on, which its certificate does not name.
const OTHER_HOST = '127.0.0.2';

const UP_TO_DATE_TEXT = "You're on the latest version.";
const CHECK_FAILED_TEXT = "Couldn't check for updates \u2014 check this PC's internet connection.";
const PROMPT_TEXT = (version) =>
  `Halvane ${version} is available.\n\nInstall it now? The app will close briefly and reopen.`;

// One service per scenario process (the port is fixed); its folder lives outside the sessions so
// that a row's session can be cleaned up before the next row.
let service;
async function updateService() {
  if (!service) {
    const dir = fs.mkdtempSync(path.join(fs.realpathSync(os.tmpdir()), 'halvane-e2e-update-service-'));
    process.on('exit', () => {
      if (!process.env.HALVANE_E2E_KEEP) fs.rmSync(dir, { recursive: true, force: true });
    });
    service = await startUpdateService({ dir, hosts: [OTHER_HOST] });
  }
  service.routes.clear();
  service.requests.length = 0;
  return service;
}

// Rows of a table: all of them, or only the one named by HALVANE_E2E_UPDATE_CASE (set per CTest
// registration, so that each row is a test of its own that runs in parallel with the others).
function selectedRows(rows) {
  const wanted = process.env.HALVANE_E2E_UPDATE_CASE;
  if (!wanted) return rows;
  const row = rows.find((r) => r.name === wanted);
  if (!row) throw new Error(`no case named ${JSON.stringify(wanted)}; known: ${rows.map((r) => r.name).join(', ')}`);
  return [row];
}

// The scenario's name, with the row when only one runs.
function scenarioName(base) {
  const row = process.env.HALVANE_E2E_UPDATE_CASE;
  return row ? `${base}.${row}` : base;
}

// Runs the table's selected rows one after the other as one scenario, each row inside a step of its own.
// A single row keeps the runner's deadline (below CTest's); all rows, started by hand, get a minute each.
function tableScenario(base, rows) {
  const count = process.env.HALVANE_E2E_UPDATE_CASE ? 1 : rows.length;
  h.scenario(scenarioName(base), async (t) => {
    for (const row of selectedRows(rows)) await t.step(`${row.name}: ran to its end`, () => row.run(t, row));
  }, count > 1 ? { timeout: count * 60000 } : {});
}

// A fresh session (with openbox, so dialogs take focus like on a desktop), the update service and a
// staged copy of the update-test executable serving the fixture pages with the demo server.
// `server` replaces the demo server (e.g. a fixture that never listens).
async function setup(t, { server = 'demo' } = {}) {
  const s = await t.session({ wm: true });
  const svc = await updateService();
  const stage = s.stage({ exe: 'halvane_e2e_update', server, web: WEB });
  const work = path.join(s.root, 'payloads');
  fs.mkdirSync(work, { recursive: true });
  return { t, s, svc, stage, work, launches: 0 };
}

// Starts the program trusting the test CA. `app.installerRecord` is where the stand-in installer
// writes how it was started.
function launch(ctx, { args = [], cwd, env = {} } = {}) {
  const record = path.join(ctx.s.root, `installer-record-${++ctx.launches}.json`);
  const app = ctx.s.launch(ctx.stage, {
    args,
    cwd,
    env: { SSL_CERT_FILE: ctx.svc.caFile, E2E_INSTALLER_RECORD: record, ...env },
  });
  app.installerRecord = record;
  return app;
}

// Ends the row: kills the program's process group (with its server), then the session's display
// and folders, so that the next row starts on a free port 8910.
async function finish(ctx) {
  for (const app of ctx.s.apps) app.kill('SIGKILL');
  for (const app of ctx.s.apps) await app.waitExit({ timeout: 10000 }).catch(() => {});
  await ctx.s.cleanup();
}

// --- payloads ---------------------------------------------------------------------------------

function freshDir(ctx, name) {
  const dir = path.join(ctx.work, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Zips the folder's contents with Debian's zip (entries relative to the folder, Unix modes kept).
async function zipFolder(folder, file) {
  fs.rmSync(file, { force: true });
  await h.runOk('zip', ['-q', '-r', '-X', file, '.'], { cwd: folder });
  return file;
}

// The good payload: setup.exe (the recording shell script, 0755) and a data file at the top level.
async function installerZip(ctx, name = 'payload.zip') {
  const dir = freshDir(ctx, name + '.d');
  fs.copyFileSync(INSTALLER_SCRIPT, path.join(dir, 'setup.exe'));
  fs.chmodSync(path.join(dir, 'setup.exe'), 0o755);
  fs.writeFileSync(path.join(dir, 'payload-data.txt'), 'data that comes with the installer\n');
  return zipFolder(dir, path.join(ctx.work, name));
}

// A ZIP without an installer at its top level: only in a subfolder, in capitals, or hidden names.
async function noInstallerZip(ctx, name = 'no-installer.zip') {
  const dir = freshDir(ctx, name + '.d');
  fs.mkdirSync(path.join(dir, 'bin'));
  for (const file of ['bin/setup.exe', 'SETUP.EXE', '.exe', 'setup.exe.txt']) {
    fs.copyFileSync(INSTALLER_SCRIPT, path.join(dir, file));
    fs.chmodSync(path.join(dir, file), 0o755);
  }
  fs.writeFileSync(path.join(dir, 'README.txt'), 'no installer here\n');
  return zipFolder(dir, path.join(ctx.work, name));
}

// A ZIP written by our own writer (for entries that zip refuses to make).
function customZip(ctx, name, entries) {
  const file = path.join(ctx.work, name);
  fs.writeFileSync(file, makeZip(entries));
  return file;
}

function installerEntry() {
  return { name: 'setup.exe', data: fs.readFileSync(INSTALLER_SCRIPT), mode: 0o100755 };
}

// Puts `file` on the service and makes the check answer a release of `version` for linux-x86_64.
// `signWith` signs another file instead (a signature that does not match the payload).
// Resolves { url, signature, document }.
async function offerRelease(ctx, file, { version = '2.0.0', legacy = false, signWith, downloadAnswer } = {}) {
  const signature = await signFile(signWith || file, { legacy });
  const url = ctx.svc.servePayload(path.basename(file), fs.readFileSync(file));
  if (downloadAnswer) ctx.svc.route(new URL(url).pathname, downloadAnswer);
  const document = releaseDocument({ version, url, signature });
  ctx.svc.route(CHECK_PATH, answers.json(document));
  return { url, signature, document };
}

// --- what the user sees -------------------------------------------------------------------------

// The "[updater] " lines written so far, each with its line feed.
function updaterLines(app) {
  return app.stderrText().split(/(?<=\n)/).filter((l) => l.startsWith('[updater] '));
}

// The program's visible windows: [{ id, name, dialog }]. Looked up by the program's pid, which is
// far quicker than reading the name of every window on the display.
async function programWindows(ctx, app) {
  const r = await h.run('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)], { env: ctx.s.x.env });
  const out = [];
  for (const id of r.stdout.toString().split('\n').filter(Boolean).map(Number)) {
    const name = await ctx.s.x.name(id);
    if (name === null) continue;
    const type = await ctx.s.x.prop(id, '_NET_WM_WINDOW_TYPE');
    out.push({ id, name, dialog: Boolean(type && type.includes('_NET_WM_WINDOW_TYPE_DIALOG')) });
  }
  return out;
}

const matches = (name, wanted) => (wanted instanceof RegExp ? wanted.test(name) : name === wanted);

// Waits for a visible window of the program with this name (a dialog when `dialog` is true, else
// any other window); resolves { id, name, dialog }.
function waitWindowOf(ctx, app, wanted, { dialog = false, timeout = 30000 } = {}) {
  return h.waitFor(async () => (await programWindows(ctx, app)).find((w) => w.dialog === dialog &&
    matches(w.name, wanted)), { timeout, interval: 150,
    what: `${dialog ? 'the dialog' : 'a window'} ${JSON.stringify(String(wanted))}`, context: () => app.describe() });
}

// Waits until the window `id` is no longer visible.
function waitGone(ctx, app, id, { timeout = 10000 } = {}) {
  return h.waitFor(async () => !(await programWindows(ctx, app)).some((w) => w.id === id),
    { timeout, interval: 150, what: `window ${id} to go away`, context: () => app.describe() });
}

function waitDialog(ctx, app, title, options) {
  return waitWindowOf(ctx, app, title, { ...options, dialog: true });
}

// The program's dialogs now visible: [{ id, name }].
async function dialogs(ctx, app) {
  return (await programWindows(ctx, app)).filter((w) => w.dialog).map(({ id, name }) => ({ id, name }));
}

// Watches for `ms` and resolves the names of every dialog of the program seen meanwhile.
async function dialogsDuring(ctx, app, ms) {
  const seen = new Set();
  const end = Date.now() + ms;
  do {
    for (const w of await dialogs(ctx, app)) seen.add(w.name);
    await h.sleep(100);
  } while (Date.now() < end);
  return [...seen];
}

// The main window once it shows the page titled `title`.
function waitMainWindow(ctx, app, title = MAIN_TITLE, { timeout = 45000 } = {}) {
  return waitWindowOf(ctx, app, title, { timeout });
}

// Answers a dialog with a key, as a user at the keyboard would: the dialog gets the focus, then the key.
async function answerDialog(ctx, dialog, key) {
  await ctx.s.x.activate(dialog.id);
  await ctx.s.x.key(key);
}

// The colours of the fixture pages' three bands (index.html, second.html).
const BAND_COLOURS = {
  first: ['#8a1c1c', '#1c3d8a', '#1c8a3d'],
  second: ['#7a1c6a', '#5a5a1c', '#1c6a7a'],
};

// Clicks one of the fixture page's three bands: 0 = "Check for updates" (http://halvane-update/),
// 1 = the other local page, 2 = the button that changes the title. Waits until the page shows that
// band at that point first, as a user would before clicking.
async function clickBand(ctx, window, band, page = 'first') {
  const g = await ctx.s.x.geometry(window.id);
  const x = Math.floor(g.width / 4); // left of the centred labels
  const y = Math.floor((g.height * (2 * band + 1)) / 6);
  const want = h.parseColor(BAND_COLOURS[page][band]);
  let seen;
  await h.waitFor(async () => {
    const px = (await ctx.s.x.screenshot(window.id)).at(x, y);
    seen = px;
    return px.slice(0, 3).every((v, i) => Math.abs(v - want[i]) <= 12);
  }, { timeout: 20000, interval: 200, what: `the ${page} page's band ${band} to be painted`,
    context: () => `pixel at ${x},${y}: ${JSON.stringify(seen)}, wanted ${BAND_COLOURS[page][band]}` });
  await ctx.s.x.click(window.id, x, y);
}

// The dialog's text as OCR reads it, or null (with the reason) when tesseract is not installed.
async function dialogText(ctx, dialog) {
  const probe = await h.run('tesseract', ['--version']).catch(() => null);
  if (!probe || probe.code !== 0) return { text: null, reason: 'tesseract is not installed' };
  const dir = fs.mkdtempSync(path.join(ctx.s.root, 'ocr-'));
  const shot = path.join(dir, 'dialog.png');
  const big = path.join(dir, 'dialog-3x.png');
  await h.runOk('import', ['-silent', '-window', '0x' + dialog.id.toString(16), shot], { env: ctx.s.x.env });
  // Three times larger and grey: tesseract reads small screen fonts far better so.
  await h.runOk('convert', [shot, '-colorspace', 'Gray', '-resize', '300%', big]);
  const text = await h.runOk('tesseract', [big, 'stdout', '--psm', '6'],
    { env: { ...process.env, OMP_THREAD_LIMIT: '1' } });
  return { text };
}

// Letters and digits only, in lower case: OCR's spacing, line breaks and punctuation do not count.
function letters(text) {
  return text.toLowerCase().replace(/[^a-z0-9]/g, '');
}

// Checks that the dialog shows each of `parts` (texts) in order, when OCR is available.
async function checkDialogShows(ctx, name, dialog, parts) {
  const { text, reason } = await dialogText(ctx, dialog);
  if (text === null) {
    console.log(`  SKIP  ${name}: ${reason}; only the title was checked`);
    return;
  }
  const seen = letters(text);
  let at = 0;
  const missing = [];
  for (const part of parts) {
    const i = seen.indexOf(letters(part), at);
    if (i < 0) missing.push(part);
    else at = i + letters(part).length;
  }
  ctx.t.check(name, missing.length === 0,
    () => `not read (in order): ${JSON.stringify(missing)}\nOCR text: ${JSON.stringify(text)}`);
}

// A check that a wait succeeds: passes when `fn` resolves, fails with its message when it throws.
async function waitCheck(t, name, fn) {
  try {
    const value = await fn();
    t.check(name, true);
    return value;
  } catch (e) {
    t.check(name, false, e && e.message ? e.message : String(e));
    return undefined;
  }
}

function readInstallerRecord(app) {
  try {
    return JSON.parse(fs.readFileSync(app.installerRecord, 'utf8'));
  } catch {
    return null;
  }
}

// Entries of the program's temporary folder (TMPDIR).
function tmpEntries(ctx) {
  return fs.readdirSync(ctx.s.tmpDir).sort();
}

module.exports = {
  h,
  answers,
  releaseDocument,
  signFile,
  CHECK_PATH,
  CHECK_QUERY,
  INSTALLER_SCRIPT,
  OTHER_HOST,
  MAIN_TITLE,
  SECOND_TITLE,
  PROMPT_TITLE,
  PRODUCT_TITLE,
  PROMPT_TEXT,
  UP_TO_DATE_TEXT,
  CHECK_FAILED_TEXT,
  UPDATE_FOLDER,
  selectedRows,
  scenarioName,
  tableScenario,
  setup,
  launch,
  finish,
  installerZip,
  noInstallerZip,
  customZip,
  installerEntry,
  offerRelease,
  updaterLines,
  programWindows,
  waitWindowOf,
  waitGone,
  waitDialog,
  dialogs,
  dialogsDuring,
  waitMainWindow,
  answerDialog,
  clickBand,
  dialogText,
  checkDialogShows,
  waitCheck,
  readInstallerRecord,
  tmpEntries,
};

'use strict';
// Accepting the offer: Return on the prompt ("Install now" is the default) stops the server, then
// downloads, verifies and extracts the ZIP into a new update folder under TMPDIR and starts its
// setup.exe with "/P /R /UPDATE /ARGS" and the program's own arguments; the shell ends with status 0
// and the update folder stays. The arguments travel as one Windows command line, so each must come
// back to the installer exactly as the program received it.
const fs = require('fs');
const path = require('path');
const c = require('./common');
const { h } = c;

const ROWS = [
  // The signature covers the BLAKE2b hash of the payload (minisign's default).
  { name: 'two_args', args: ['--open', 'My Files/'], legacy: false },
  // The signature covers the payload itself (minisign -l); arguments that need quoting and escaping.
  { name: 'quoted_args', legacy: true,
    args: ['C:\\My Files\\', 'say "hi"', '', '--port=8080', 'a\\\\"b', 'tab\there'] },
];

async function runRow(t, row) {
  const ctx = await c.setup(t);
  try {
    await checkRow(t, ctx, row, row.name);
  } finally {
    await c.finish(ctx);
  }
}

async function checkRow(t, ctx, row, n) {
  const { s, svc } = ctx;
  const zip = await c.installerZip(ctx);
  const { url } = await c.offerRelease(ctx, zip, { legacy: row.legacy });
  const downloadPath = new URL(url).pathname;

  const app = c.launch(ctx, { args: row.args, cwd: s.home });
  await c.waitMainWindow(ctx, app);
  const serverPid = await app.serverPid();
  t.check(`${n}: the server runs before the answer`, h.processAlive(serverPid));
  // Whether the server still ran when the download request arrived (null: gone, undefined: no download).
  let serverAtDownload;
  const bytes = fs.readFileSync(zip);
  svc.route(downloadPath, () => {
    serverAtDownload = h.processState(serverPid);
    return c.answers.bytes(bytes);
  });

  const prompt = await c.waitDialog(ctx, app, c.PROMPT_TITLE);
  const before = c.tmpEntries(ctx);
  await c.answerDialog(ctx, prompt, 'Return');

  const exit = await app.waitExit({ timeout: 60000 });
  t.equal(`${n}: the shell ends with status 0`, exit, { code: 0, signal: null });
  const record = await h.waitFor(() => c.readInstallerRecord(app), { timeout: 15000,
    what: 'the installer to record its start', context: () => app.describe() }).catch(() => null);
  t.check(`${n}: the installer was started`, record, () => app.describe());

  t.equal(`${n}: the installer's parameters`, record && record.args, ['/P', '/R', '/UPDATE', '/ARGS', ...row.args]);
  const folder = record && path.dirname(record.argv0);
  t.equal(`${n}: the installer is the archive's setup.exe`, record && path.basename(record.argv0), 'setup.exe');
  t.equal(`${n}: the update folder lies in the program's TMPDIR`, folder && path.dirname(folder), s.tmpDir);
  t.check(`${n}: the update folder is named Halvane-2.0.0-updater- and six letters or digits`,
    folder && c.UPDATE_FOLDER.test(path.basename(folder)), `folder: ${folder}`);
  t.equal(`${n}: the installer runs in the program's working folder`, record && record.cwd, s.home);
  t.equal(`${n}: TMPDIR held nothing of the update before the answer`, before, []);
  t.equal(`${n}: one new folder in TMPDIR, the update folder, which stays`, c.tmpEntries(ctx),
    folder ? [path.basename(folder)] : ['(an update folder)']);
  if (folder && fs.existsSync(folder)) {
    t.equal(`${n}: the update folder holds what the archive held`, fs.readdirSync(folder).sort(),
      ['payload-data.txt', 'setup.exe']);
    t.equal(`${n}: setup.exe kept its mode 0755`, fs.statSync(path.join(folder, 'setup.exe')).mode & 0o777, 0o755);
    t.equal(`${n}: the data file came out whole`, fs.readFileSync(path.join(folder, 'payload-data.txt'), 'utf8'),
      'data that comes with the installer\n');
  }

  t.check(`${n}: the server is gone`, !h.processAlive(serverPid), `pid ${serverPid}: ${h.processState(serverPid)}`);
  const stoppedFirst = serverAtDownload !== undefined && !['R', 'S', 'D', 'T', 't'].includes(serverAtDownload);
  t.check(`${n}: the server was stopped before the download`, stoppedFirst,
    `server state when the download arrived: ${serverAtDownload}`);
  const [check] = svc.requestsTo(c.CHECK_PATH);
  const downloads = svc.requestsTo(downloadPath);
  t.equal(`${n}: one download`, downloads.length, 1);
  if (downloads.length === 1) {
    t.equal(`${n}: the download asks for application/octet-stream`, downloads[0].headers.accept,
      'application/octet-stream');
    t.equal(`${n}: the download has the check's User-Agent`, downloads[0].headers['user-agent'],
      check.headers['user-agent']);
  }
  t.equal(`${n}: only the offer's line was written`, c.updaterLines(app), ['[updater] update available: 2.0.0\n']);
  t.equal(`${n}: no window of the program is left`, (await s.x.windows()).filter((w) => w.pid === app.pid), []);
}

// A payload that is an installer itself, not a ZIP archive: written whole as
// Halvane-2.0.0-installer.exe / .msi into a new update folder, then started; a Windows Installer
// package goes to msiexec.exe (found on PATH, since SYSTEMROOT is not set), which here is the
// recording stand-in. TMPDIR holds a blank, so the package path must reach msiexec as one item.
const PLAIN_ROWS = [
  // No Linux program starts from an "MZ" file: the start fails, and the shell ends with status 0 all the same.
  { name: 'exe_payload', bytes: Buffer.from('MZ\x90\x00 stand-in for an NSIS installer\n'), extension: '.exe' },
  { name: 'msi_payload', bytes: Buffer.concat([Buffer.from('d0cf11e0a1b11ae1', 'hex'), Buffer.from(' package\n')]),
    extension: '.msi', msiexec: true },
];

async function runPlainRow(t, row) {
  const ctx = await c.setup(t);
  try {
    const n = row.name;
    const { s } = ctx;
    const tmpDir = path.join(s.root, 'temp with blank');
    fs.mkdirSync(tmpDir);
    const file = path.join(ctx.work, `payload${row.extension}`);
    fs.writeFileSync(file, row.bytes);
    await c.offerRelease(ctx, file);
    const msiexec = path.join(s.binDir, 'msiexec.exe');
    if (row.msiexec) {
      fs.copyFileSync(c.INSTALLER_SCRIPT, msiexec);
      fs.chmodSync(msiexec, 0o755);
    }
    const app = c.launch(ctx, { env: { TMPDIR: tmpDir, SYSTEMROOT: null } });
    await c.waitMainWindow(ctx, app);
    const serverPid = await app.serverPid();
    const prompt = await c.waitDialog(ctx, app, c.PROMPT_TITLE);
    await c.answerDialog(ctx, prompt, 'Return');

    const exit = await app.waitExit({ timeout: 60000 });
    t.equal(`${n}: the shell ends with status 0`, exit, { code: 0, signal: null });
    const folders = fs.readdirSync(tmpDir);
    t.check(`${n}: one update folder in TMPDIR`, folders.length === 1 && c.UPDATE_FOLDER.test(folders[0]),
      `TMPDIR holds ${JSON.stringify(folders)}`);
    const folder = path.join(tmpDir, folders[0] || 'none');
    const installer = path.join(folder, `Halvane-2.0.0-installer${row.extension}`);
    t.equal(`${n}: it holds Halvane-2.0.0-installer${row.extension} alone`,
      fs.existsSync(folder) ? fs.readdirSync(folder) : null, [path.basename(installer)]);
    t.equal(`${n}: the installer file is the payload, byte for byte`,
      fs.existsSync(installer) ? fs.readFileSync(installer) : null, row.bytes);
    t.check(`${n}: the server is gone`, !h.processAlive(serverPid), `pid ${serverPid}: ${h.processState(serverPid)}`);
    if (row.msiexec) {
      const record = await h.waitFor(() => c.readInstallerRecord(app), { timeout: 15000,
        what: 'msiexec.exe to record its start' }).catch(() => null);
      t.equal(`${n}: msiexec.exe is started from PATH`, record && record.argv0, msiexec);
      t.equal(`${n}: msiexec's parameters`, record && record.args,
        ['/i', installer, '/passive', '/promptrestart', 'AUTOLAUNCHAPP=True', 'LAUNCHAPPARGS=']);
    }
  } finally {
    await c.finish(ctx);
  }
}

const ALL_ROWS = [...ROWS.map((r) => ({ ...r, run: runRow })), ...PLAIN_ROWS.map((r) => ({ ...r, run: runPlainRow }))];

c.tableScenario('update.accept', ALL_ROWS);

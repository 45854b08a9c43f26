'use strict';
// Accepting an offer that cannot be installed: one "[updater] install failed: " line with the exact
// text, no installer started, the shell still running with its main window, and its server stopped
// for good. Declining ("Later", Escape) changes nothing: no line, no download, the server keeps serving.
const fs = require('fs');
const path = require('path');
const c = require('./common');
const { h, answers } = c;

const FAILURES = [
  { name: 'bad_signature', line: '[updater] install failed: The signature verification failed\n',
    // Signed, with the right key, but another file's signature.
    offer: async (ctx) => {
      const zip = await c.installerZip(ctx);
      const other = path.join(ctx.work, 'other-file.bin');
      fs.writeFileSync(other, 'some other release\n');
      return c.offerRelease(ctx, zip, { signWith: other });
    },
    leaves: 'nothing' },
  { name: 'download_404', line: '[updater] install failed: `Download request failed with status: 404 Not Found`\n',
    offer: async (ctx) => c.offerRelease(ctx, await c.installerZip(ctx), { downloadAnswer: answers.notFound() }),
    leaves: 'nothing' },
  { name: 'no_installer', line: '[updater] install failed: binary for the current target not found in the archive\n',
    offer: async (ctx) => c.offerRelease(ctx, await c.noInstallerZip(ctx)),
    // What was extracted stays in its update folder.
    leaves: ['.exe', 'README.txt', 'SETUP.EXE', 'bin', 'setup.exe.txt'] },
  // The download's host is not the one the certificate names: the request never reaches the service.
  { name: 'wrong_host', noDownload: true,
    line: '[updater] install failed: error sending request for url ' +
      `(https://${c.OTHER_HOST}:8943/download/payload.zip)\n`,
    offer: async (ctx) => {
      const zip = await c.installerZip(ctx);
      const offer = await c.offerRelease(ctx, zip);
      const url = offer.url.replace('//localhost:', `//${c.OTHER_HOST}:`);
      const document = c.releaseDocument({ version: '2.0.0', url, signature: offer.signature });
      ctx.svc.route(c.CHECK_PATH, answers.json(document));
      return { ...offer, url };
    },
    leaves: 'nothing' },
  // Signed, but neither a ZIP archive nor an installer ("PK" followed by 03 06 is no ZIP archive).
  { name: 'unknown_format', line: '[updater] install failed: invalid updater binary format\n',
    offer: async (ctx) => {
      const file = path.join(ctx.work, 'payload.bin');
      fs.writeFileSync(file, Buffer.concat([Buffer.from('PK\x03\x06'), Buffer.from('not an archive\n')]));
      return c.offerRelease(ctx, file);
    },
    leaves: 'nothing' },
];

async function runFailure(t, row) {
  const ctx = await c.setup(t);
  try {
    const n = row.name;
    const { s, svc } = ctx;
    const { url } = await row.offer(ctx);
    const app = c.launch(ctx);
    const main = await c.waitMainWindow(ctx, app);
    const serverPid = await app.serverPid();
    const prompt = await c.waitDialog(ctx, app, c.PROMPT_TITLE);
    await c.answerDialog(ctx, prompt, 'Return');

    await app.waitStderr((b) => b.includes('[updater] install failed: '), { timeout: 30000,
      what: 'the "[updater] install failed: " line' });
    t.equal(`${n}: the lines`, c.updaterLines(app), ['[updater] update available: 2.0.0\n', row.line]);
    t.check(`${n}: the shell keeps running`, app.alive(), () => app.describe());
    t.check(`${n}: the prompt is gone`, (await c.dialogs(ctx, app)).length === 0);
    t.equal(`${n}: the main window is still there`, await s.x.name(main.id), c.MAIN_TITLE);
    // The page's own script still runs and the title still follows it (the server is gone, so no navigation).
    await c.clickBand(ctx, main, 2);
    await c.waitCheck(t, `${n}: the main window still responds (its title follows the page)`,
      () => c.waitMainWindow(ctx, app, 'Halvane — retitled 1', { timeout: 15000 }));
    await h.waitFor(() => !h.processAlive(serverPid), { timeout: 5000 }).catch(() => {});
    t.check(`${n}: the server stays stopped`, !h.processAlive(serverPid),
      `pid ${serverPid}: ${h.processState(serverPid)}`);
    t.check(`${n}: the server was not started again`, !app.children().some((pid) => {
      const argv = h.processArgv(pid);
      return argv && argv.some((a) => a.toString().endsWith('index.js'));
    }), `children: ${app.children()}`);
    const downloads = row.noDownload ? 0 : 1;
    t.equal(`${n}: ${downloads} download(s) reached the service`, svc.requestsTo(new URL(url).pathname).length,
      downloads);
    t.check(`${n}: no installer was started`, !fs.existsSync(app.installerRecord));

    const entries = c.tmpEntries(ctx);
    if (row.leaves === 'nothing') {
      t.equal(`${n}: nothing was written to TMPDIR`, entries, []);
    } else {
      t.check(`${n}: one update folder in TMPDIR`, entries.length === 1 && c.UPDATE_FOLDER.test(entries[0]),
        `TMPDIR holds ${JSON.stringify(entries)}`);
      if (entries.length === 1) {
        t.equal(`${n}: the extracted files stay in it`, fs.readdirSync(path.join(s.tmpDir, entries[0])).sort(),
          row.leaves);
      }
    }
    t.equal(`${n}: nothing more was written`, c.updaterLines(app).length, 2);

    // A second attempt: the check offers the release again, "Install now" stops nothing, downloads
    // again and fails the same way.
    await c.clickBand(ctx, main, 0);
    const again = await c.waitDialog(ctx, app, c.PROMPT_TITLE);
    await c.answerDialog(ctx, again, 'Return');
    await app.waitStderr(() => c.updaterLines(app).length >= 4, { timeout: 30000,
      what: 'the second attempt\'s lines' }).catch(() => {});
    t.equal(`${n}: a second attempt fails the same way`, c.updaterLines(app),
      ['[updater] update available: 2.0.0\n', row.line, '[updater] update available: 2.0.0\n', row.line]);
    if (downloads) t.equal(`${n}: and downloads again`, svc.requestsTo(new URL(url).pathname).length, 2);
    t.check(`${n}: the shell still runs after it`, app.alive(), () => app.describe());
    t.check(`${n}: still no installer was started`, c.readInstallerRecord(app) === null);
  } finally {
    await c.finish(ctx);
  }
}

// "Later" (Escape, or the window's close button): nothing at all happens; a later check is answered as usual.
async function runLater(t, row) {
  const ctx = await c.setup(t);
  try {
    const n = row.name;
    const { s, svc } = ctx;
    await c.offerRelease(ctx, await c.installerZip(ctx));
    const app = c.launch(ctx);
    const main = await c.waitMainWindow(ctx, app);
    const serverPid = await app.serverPid();
    const prompt = await c.waitDialog(ctx, app, c.PROMPT_TITLE);
    if (row.close) await s.x.close(prompt.id);
    else await c.answerDialog(ctx, prompt, 'Escape');
    await c.waitGone(ctx, app, prompt.id);

    // A requested check afterwards: its line must directly follow the offer's.
    svc.route(c.CHECK_PATH, answers.noContent());
    await c.clickBand(ctx, main, 0);
    const box = await c.waitDialog(ctx, app, c.PRODUCT_TITLE);
    await app.waitStderr(() => c.updaterLines(app).length >= 2, { what: 'the requested check\'s line' });
    t.equal(`${n}: nothing was written after "Later"`, c.updaterLines(app),
      ['[updater] update available: 2.0.0\n', '[updater] up to date\n']);
    t.equal(`${n}: nothing was downloaded`, svc.requests.map((r) => r.path), [c.CHECK_PATH, c.CHECK_PATH]);
    await c.answerDialog(ctx, box, 'Return');
    await c.waitGone(ctx, app, box.id);

    t.check(`${n}: the server keeps running`, h.processAlive(serverPid),
      `pid ${serverPid}: ${h.processState(serverPid)}`);
    await c.clickBand(ctx, main, 1);
    await c.waitCheck(t, `${n}: the server still serves the next page`,
      () => c.waitMainWindow(ctx, app, c.SECOND_TITLE, { timeout: 15000 }));
    t.check(`${n}: no installer was started`, c.readInstallerRecord(app) === null);
    t.equal(`${n}: nothing was written to TMPDIR`, c.tmpEntries(ctx), []);
    t.check(`${n}: the shell keeps running`, app.alive(), () => app.describe());
  } finally {
    await c.finish(ctx);
  }
}

const ROWS = [...FAILURES.map((r) => ({ ...r, run: runFailure })), { name: 'later', run: runLater },
  { name: 'closed', close: true, run: runLater }];

c.tableScenario('update.install', ROWS);

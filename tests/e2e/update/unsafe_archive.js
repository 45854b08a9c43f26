'use strict';
// A signed archive whose entries would land outside the update folder ("..", an absolute name, a
// symbolic link pointing out and a file written through it) is refused whole: "[updater] install
// failed: invalid Zip archive: ...", nothing written outside the update folder, nothing started, even
// though the archive also holds a good setup.exe.
const fs = require('fs');
const path = require('path');
const c = require('./common');
const { h } = c;

const ROWS = [
  // The same writer with harmless entries: accepted, so a refusal below is the entries' doing.
  { name: 'control', control: true,
    entries: () => [c.installerEntry(), { name: 'docs/' }, { name: 'docs/readme.txt', data: 'x\n' }] },
  { name: 'dotdot', entries: () => [c.installerEntry(), { name: '../escape.sh', data: '#!/bin/sh\n', mode: 0o100755 }],
    escapes: (ctx) => [path.join(ctx.s.tmpDir, 'escape.sh')] },
  { name: 'nested_dotdot',
    entries: () => [c.installerEntry(), { name: 'docs/' }, { name: 'docs/../../../escape-nested.sh', data: 'x\n' }],
    escapes: (ctx) => [path.join(ctx.s.tmpDir, 'escape-nested.sh'), path.join(ctx.s.root, 'escape-nested.sh')] },
  { name: 'absolute',
    entries: (ctx) => [c.installerEntry(), { name: path.join(ctx.outside, 'absolute-escape.sh'), data: 'x\n' }],
    escapes: (ctx) => [path.join(ctx.outside, 'absolute-escape.sh')] },
  { name: 'symlink',
    entries: (ctx) => [c.installerEntry(), { name: 'link', data: ctx.outside, mode: 0o120777 },
      { name: 'link/escape.sh', data: 'x\n' }],
    escapes: (ctx) => [path.join(ctx.outside, 'escape.sh')] },
];

async function runRow(t, row) {
  const ctx = await c.setup(t);
  try {
    const n = row.name;
    const { s } = ctx;
    // A folder outside TMPDIR that the archive aims at.
    ctx.outside = path.join(s.root, 'outside');
    fs.mkdirSync(ctx.outside);
    const zip = c.customZip(ctx, `${n}.zip`, row.entries(ctx));
    await c.offerRelease(ctx, zip);
    const app = c.launch(ctx);
    const main = await c.waitMainWindow(ctx, app);
    const prompt = await c.waitDialog(ctx, app, c.PROMPT_TITLE);
    await c.answerDialog(ctx, prompt, 'Return');
    if (row.control) {
      const exit = await app.waitExit({ timeout: 60000 });
      const record = await h.waitFor(() => c.readInstallerRecord(app), { timeout: 15000,
        what: 'the installer to record its start' }).catch(() => null);
      t.check(`${n}: the archive is accepted and its setup.exe started`, exit.code === 0 && record &&
        path.basename(record.argv0) === 'setup.exe', () => `exit ${JSON.stringify(exit)}; ${app.describe()}`);
      t.equal(`${n}: its subfolder is extracted too`, record &&
        fs.readFileSync(path.join(path.dirname(record.argv0), 'docs', 'readme.txt'), 'utf8'), 'x\n');
      return;
    }

    await app.waitStderr((b) => b.includes('[updater] install failed: '), { timeout: 30000,
      what: 'the "[updater] install failed: " line' }).catch(() => {});
    const lines = c.updaterLines(app);
    t.check(`${n}: "[updater] install failed: invalid Zip archive: " and the reader's description`,
      lines.length === 2 && /^\[updater\] install failed: invalid Zip archive: \S[^\n]*\n$/.test(lines[1]),
      `lines: ${JSON.stringify(lines)}`);
    const outsideLeft = row.escapes(ctx).filter((p) => fs.existsSync(p) || isLink(p));
    t.equal(`${n}: nothing was written outside the update folder`, outsideLeft, []);
    t.equal(`${n}: the folder aimed at is untouched`, fs.readdirSync(ctx.outside), []);
    const entries = c.tmpEntries(ctx);
    t.check(`${n}: TMPDIR holds nothing but the update folder`, entries.every((e) => c.UPDATE_FOLDER.test(e)) &&
      entries.length <= 1, `TMPDIR holds ${JSON.stringify(entries)}`);
    t.check(`${n}: no installer was started`, !fs.existsSync(app.installerRecord));
    t.check(`${n}: the shell keeps running`, app.alive(), () => app.describe());
    t.equal(`${n}: the main window is still there`, await s.x.name(main.id), c.MAIN_TITLE);
  } finally {
    await c.finish(ctx);
  }
}

function isLink(p) {
  try {
    return fs.lstatSync(p).isSymbolicLink();
  } catch {
    return false;
  }
}

c.tableScenario('update.unsafe_archive', ROWS.map((r) => ({ ...r, run: runRow })));

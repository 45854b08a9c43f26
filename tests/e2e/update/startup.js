'use strict';
// The start-up check against each kind of answer of the update service: exactly one "[updater] "
// line, the request the service saw, and a box only when a newer release is offered (the start-up
// check is not interactive). Each row is a CTest test of its own (HALVANE_E2E_UPDATE_CASE).
const fs = require('fs');
const path = require('path');
const c = require('./common');
const { h, answers, releaseDocument } = c;

const SIGNATURE = Buffer.from('not checked by the check').toString('base64');
const url = (svc) => svc.url('/download/payload.zip');
const release = (svc, version) => answers.json(releaseDocument({ version, url: url(svc), signature: SIGNATURE }));
// The text's two paragraphs, then the buttons.
const PROMPT_PARTS = [...c.PROMPT_TEXT('2.0.0').split('\n\n'), 'Install now', 'Later'];

const ROWS = [
  { name: 'no_content', answer: () => answers.noContent(), line: '[updater] up to date\n' },
  { name: 'same_version', answer: (svc) => release(svc, '1.1.5'), line: '[updater] up to date\n' },
  { name: 'newer', answer: (svc) => release(svc, '2.0.0'), line: '[updater] update available: 2.0.0\n',
    prompt: true },
  // The prompt belongs to no window and blocks none: it shows while the splash is still up and no main
  // window exists, and the main window opens while it is still open.
  { name: 'newer_during_splash', answer: (svc) => release(svc, '2.0.0'), server: h.fixture('update/server-late.js'),
    line: '[updater] update available: 2.0.0\n', prompt: true },
  { name: 'not_found', answer: () => answers.notFound(),
    line: '[updater] check failed: Could not fetch a valid release JSON from the remote\n' },
  // Without the test CA the service's certificate is not trusted: the request never reaches it.
  { name: 'untrusted_certificate', answer: () => answers.noContent(), env: { SSL_CERT_FILE: null }, noRequest: true,
    line: '[updater] check failed: error sending request for url ' +
      '(https://localhost:8943/portal/update.php?target=linux&arch=x86_64&current=1.1.5)\n' },
  { name: 'broken_json', answer: () => answers.text('{"version": "2.0.0", "platforms": {'),
    line: '[updater] check failed: error decoding response body\n' },
  // No entry under the one key this build tries; keys that only look alike do not count, and the entry
  // is looked for before the version decides, so an older release fails the same way.
  { name: 'no_platform',
    answer: (svc) => answers.json(releaseDocument({ version: '1.0.0', platforms: Object.fromEntries(
      ['windows-x86_64', 'linux-x86_64-unknown', 'linux-x86_64-deb', 'Linux-x86_64', 'linux-aarch64']
        .map((key) => [key, { url: url(svc), signature: SIGNATURE }])) })),
    line: '[updater] check failed: None of the fallback platforms `["linux-x86_64"]` were found in the ' +
      'response `platforms` object\n' },
];

async function runRow(t, row) {
  const ctx = await c.setup(t, row.server ? { server: row.server } : {});
  ctx.svc.route(c.CHECK_PATH, row.answer(ctx.svc));
  const app = c.launch(ctx, { env: row.env || {} });
  try {
    await checkRow(t, ctx, app, row, row.name);
  } finally {
    await c.finish(ctx);
  }
}

async function checkRow(t, ctx, app, row, n) {
  const { svc } = ctx;
  await app.waitStderr((b) => b.includes('[updater] '), { what: 'an "[updater] " line' });

  if (row.server) {
    const prompt = await c.waitCheck(t, `${n}: the prompt shows`, () => c.waitDialog(ctx, app, c.PROMPT_TITLE));
    const windows = (await c.programWindows(ctx, app)).map((w) => `${w.name}${w.dialog ? ' (dialog)' : ''}`);
    t.equal(`${n}: beside the splash, with no main window yet`, windows.sort(),
      ['Halvane', `${c.PROMPT_TITLE} (dialog)`]);
    if (prompt) {
      await c.checkDialogShows(ctx, `${n}: the prompt reads its text and buttons`, prompt, PROMPT_PARTS);
      // Now the server listens: the readiness wait ends and the main window opens beside the prompt.
      fs.writeFileSync(path.join(app.outDir, 'listen-now'), '');
      await c.waitCheck(t, `${n}: the main window opens while the prompt is open`, () => c.waitMainWindow(ctx, app));
      t.check(`${n}: the prompt is still open`, (await c.dialogs(ctx, app)).some((w) => w.id === prompt.id));
      t.equal(`${n}: the prompt has no owner window`, await ctx.s.x.prop(prompt.id, 'WM_TRANSIENT_FOR'), null);
    }
  } else {
    await c.waitCheck(t, `${n}: the main window opens`, () => c.waitMainWindow(ctx, app));
    if (row.prompt) {
      const prompt = await c.waitCheck(t, `${n}: the "${c.PROMPT_TITLE}" box shows without being asked for`,
        () => c.waitDialog(ctx, app, c.PROMPT_TITLE));
      if (prompt) {
        await c.checkDialogShows(ctx, `${n}: the prompt reads "Halvane 2.0.0 is available.", the question, ` +
          '"Install now" and "Later"', prompt, PROMPT_PARTS);
      }
      // Give a wrong second box (e.g. "You're on the latest version.") the time to appear.
      t.equal(`${n}: the prompt is the only box`, await c.dialogsDuring(ctx, app, 1500), [c.PROMPT_TITLE]);
    } else {
      // A box would be queued right after the line; the main window is up by now, so watch a moment.
      t.equal(`${n}: no box is shown (the start-up check is not interactive)`,
        await c.dialogsDuring(ctx, app, 1500), []);
    }
  }

  t.equal(`${n}: exactly one "[updater] " line`, c.updaterLines(app), [row.line]);
  t.check(`${n}: the program still runs`, app.alive(), () => app.describe());
  if (row.noRequest) {
    t.equal(`${n}: no request reached the service`, svc.requests, []);
    return;
  }
  const [request] = svc.requests;
  t.equal(`${n}: request path`, request.path, c.CHECK_PATH);
  t.equal(`${n}: request query`, request.query, c.CHECK_QUERY);
  t.equal(`${n}: request method`, request.method, 'GET');
  t.equal(`${n}: Accept header`, request.headers.accept, 'application/json');
  t.check(`${n}: the User-Agent names the updater and its version`,
    /updater[^\s/]*\/\d+\.\d+\.\d+/i.test(request.headers['user-agent'] || ''),
    `User-Agent: ${JSON.stringify(request.headers['user-agent'])}`);
  t.equal(`${n}: the host asked for is the endpoint's`, request.headers.host, `localhost:${svc.port}`);
  t.equal(`${n}: one request, nothing downloaded`, svc.requests.map((r) => r.path), [c.CHECK_PATH]);
}

c.tableScenario('update.startup', ROWS.map((r) => ({ ...r, run: runRow })));

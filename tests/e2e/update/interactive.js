'use strict';
// A check the user asks for: a click on the page's link to http://halvane-update/ in the main window.
// Up to date and failing checks each show their box, which a key answers; a newer release shows only
// the prompt; two clicks give two independent checks and two prompts. The page stays where it was and
// no browser is opened for the address.
const c = require('./common');
const { h, answers, releaseDocument } = c;

const SIGNATURE = Buffer.from('not checked by the check').toString('base64');
const newer = (svc) => answers.json(releaseDocument({ version: '2.0.0', url: svc.url('/download/payload.zip'),
  signature: SIGNATURE }));
const FAILED_LINE = '[updater] check failed: Could not fetch a valid release JSON from the remote\n';

const ROWS = [
  { name: 'up_to_date', startup: () => answers.noContent(), requested: () => answers.noContent(),
    lines: ['[updater] up to date\n', '[updater] up to date\n'],
    box: c.PRODUCT_TITLE, text: [c.UP_TO_DATE_TEXT, 'OK'], key: 'Return' },
  { name: 'failing', startup: () => answers.notFound(), requested: () => answers.notFound(),
    lines: [FAILED_LINE, FAILED_LINE], box: c.PRODUCT_TITLE, text: [c.CHECK_FAILED_TEXT, 'OK'], key: 'Escape' },
  // A requested check that finds a newer release shows the prompt and nothing else.
  { name: 'newer', startup: () => answers.noContent(), requested: newer,
    lines: ['[updater] up to date\n', '[updater] update available: 2.0.0\n'],
    box: c.PROMPT_TITLE, text: ['Halvane 2.0.0 is available.', 'Install now', 'Later'], key: 'Escape' },
  // Nothing merges checks: two clicks, two checks, two prompts open at once.
  { name: 'twice', startup: () => answers.noContent(), requested: newer, clicks: 2,
    lines: ['[updater] up to date\n', '[updater] update available: 2.0.0\n', '[updater] update available: 2.0.0\n'],
    box: c.PROMPT_TITLE, key: 'Escape' },
];

async function runRow(t, row) {
  const ctx = await c.setup(t);
  ctx.svc.route(c.CHECK_PATH, row.startup(ctx.svc));
  const app = c.launch(ctx);
  try {
    await checkRow(t, ctx, app, row, row.name);
  } finally {
    await c.finish(ctx);
  }
}

async function checkRow(t, ctx, app, row, n) {
  const { s, svc } = ctx;
  const clicks = row.clicks || 1;
  await app.waitStderr(() => c.updaterLines(app).length >= 1, { what: 'the start-up check\'s line' });
  const main = await c.waitMainWindow(ctx, app);
  t.equal(`${n}: the start-up check shows no box`, await c.dialogsDuring(ctx, app, 1000), []);

  svc.route(c.CHECK_PATH, row.requested(svc));
  for (let i = 0; i < clicks; i++) {
    await c.clickBand(ctx, main, 0);
    await svc.waitRequests(2 + i, { pathname: c.CHECK_PATH });
  }
  t.equal(`${n}: each requested check asks the same address`,
    svc.requestsTo(c.CHECK_PATH).slice(1).map((r) => r.query), Array(clicks).fill(c.CHECK_QUERY));

  await h.waitFor(async () => (await c.dialogs(ctx, app)).length >= clicks, { timeout: 30000,
    what: `${clicks} box(es) "${row.box}"`, context: () => app.describe() }).catch(() => {});
  await app.waitStderr(() => c.updaterLines(app).length >= row.lines.length, { what: 'the requested checks\' lines' })
    .catch(() => {});
  // Give a wrong extra box the time to appear.
  const boxes = await c.dialogs(ctx, app);
  t.equal(`${n}: the boxes shown`, boxes.map((w) => w.name), Array(clicks).fill(row.box));
  t.equal(`${n}: no other box appears`, await c.dialogsDuring(ctx, app, 1000), boxes.length ? [row.box] : []);
  t.equal(`${n}: the "[updater] " lines`, c.updaterLines(app), row.lines);
  if (row.text && boxes[0]) {
    await c.checkDialogShows(ctx, `${n}: the box reads ${JSON.stringify(row.text)}`, boxes[0], row.text);
  }

  for (const box of boxes) {
    await c.answerDialog(ctx, box, row.key);
    await c.waitCheck(t, `${n}: ${row.key} closes the box`, () => c.waitGone(ctx, app, box.id));
  }
  t.equal(`${n}: no box is left`, await c.dialogs(ctx, app), []);

  // The address only triggers the check: the window stays on its page and no browser opens.
  t.equal(`${n}: the main window still shows its page`, await s.x.name(main.id), c.MAIN_TITLE);
  t.equal(`${n}: no browser was opened for http://halvane-update/`, s.xdgOpenCalls(), []);
  t.equal(`${n}: nothing more was written`, c.updaterLines(app), row.lines);
  t.equal(`${n}: nothing was downloaded`, svc.requests.filter((r) => r.path !== c.CHECK_PATH).length, 0);
  t.check(`${n}: the program still runs`, app.alive(), () => app.describe());
}

c.tableScenario('update.interactive', ROWS.map((r) => ({ ...r, run: runRow })));

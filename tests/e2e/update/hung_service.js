'use strict';
// An update service that accepts and never answers: the start-up check and every requested check
// hang for ever, more of them than the machine has processors, while the shell stays fully usable:
// the main window opens, its title follows the page, navigations between local pages work, a further
// check against an answering service completes with its box, and closing the window ends the program.
const os = require('os');
const c = require('./common');
const { h, answers } = c;

h.scenario('update.hung_service', async (t) => {
  const ctx = await c.setup(t);
  const { s, svc } = ctx;
  let hang = true;
  svc.route(c.CHECK_PATH, () => (hang ? answers.hang() : answers.noContent()));
  const app = c.launch(ctx);

  await svc.waitRequests(1, { pathname: c.CHECK_PATH });
  const main = await c.waitCheck(t, 'the main window opens while the start-up check hangs',
    () => c.waitMainWindow(ctx, app));
  if (!main) return;

  // More hung checks than worker threads could hold if a wait blocked one.
  const hungChecks = os.cpus().length + 2;
  for (let i = 2; i <= hungChecks + 1; i++) {
    await c.clickBand(ctx, main, 0);
    await svc.waitRequests(i, { pathname: c.CHECK_PATH, timeout: 15000 });
  }
  t.equal(`the service holds ${hungChecks + 1} unanswered checks`, svc.hung.length, hungChecks + 1);
  t.equal('no "[updater] " line while they hang', c.updaterLines(app), []);
  t.equal('no box while they hang', await c.dialogs(ctx, app), []);

  await c.clickBand(ctx, main, 1);
  await c.waitCheck(t, 'a navigation to another local page works',
    () => c.waitMainWindow(ctx, app, c.SECOND_TITLE, { timeout: 15000 }));
  await c.clickBand(ctx, main, 2, 'second');
  await c.waitCheck(t, 'the title follows the page',
    () => c.waitMainWindow(ctx, app, 'Halvane — second retitled 1', { timeout: 15000 }));

  // A check that does get an answer still runs to its end beside the hung ones.
  hang = false;
  await c.clickBand(ctx, main, 0, 'second');
  await svc.waitRequests(hungChecks + 2, { pathname: c.CHECK_PATH, timeout: 15000 });
  const box = await c.waitCheck(t, 'a check answered meanwhile shows its box',
    () => c.waitDialog(ctx, app, c.PRODUCT_TITLE));
  await app.waitStderr(() => c.updaterLines(app).length >= 1, { timeout: 10000 }).catch(() => {});
  t.equal('and writes its line', c.updaterLines(app), ['[updater] up to date\n']);
  if (box) {
    await c.answerDialog(ctx, box, 'Return');
    await c.waitCheck(t, 'the box closes', () => c.waitGone(ctx, app, box.id));
  }
  t.equal('the hung checks are still unanswered', svc.hung.filter((r) => !r.writableEnded).length, hungChecks + 1);

  // Nothing waits for the hung checks: closing the window ends the program as usual.
  await s.x.close(main.id);
  const exit = await app.waitExit({ timeout: 30000 }).catch(() => null);
  t.equal('closing the main window ends the program with status 0', exit, { code: 0, signal: null });
}, { timeout: 220000 });

'use strict';
// Navigations of the main window to the host halvane-update, by link and by script: the page stays,
// each starts one interactive update check (one "[updater] check failed: ..." line, since there is
// no network, and the "Halvane" information box), and nothing goes to the default browser.
const h = require('../lib');
const nav = require('./common');

const FAILED = /^\[updater\] check failed: error sending request for url \(.+\)$/;

function updaterLines(app) {
  return app.stderrText().split('\n').filter((l) => l.startsWith('[updater] '));
}

h.scenario('navigation.update', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'update.html' });
  const { app, win } = await nav.startMain(s, stage, 'update: ready');
  // The start-up check (not interactive: no box) writes its line first; the splash goes.
  await app.waitStderr('[updater] ', { timeout: 60000 });
  await s.x.waitNoWindow('Halvane');
  t.equal('the start-up check wrote one line', updaterLines(app).length, 1);

  // [what, zone column, row]
  const NAVIGATIONS = [['a link to http://halvane-update/', 0, 0, 'link'],
    ['location.href = "https://HALVANE-UPDATE:4443/check?now=1"', 1, 0, 'script']];
  let title = 'update: ready';
  for (const [index, [what, column, row, name]] of NAVIGATIONS.entries()) {
    await t.step(`${what}: starts an update check`, async () => {
      const { x, y } = nav.zoneCentre(column, row);
      await s.x.click(win.id, x, y);
      const box = await s.x.waitWindow('Halvane', { filter: (w) => w.pid === app.pid, timeout: 60000,
        what: 'the "Halvane" information box' });
      const lines = updaterLines(app);
      t.equal(`${what}: one more "[updater] " line`, lines.length, index + 2);
      t.check(`${what}: it reports the failed check`, FAILED.test(lines[index + 1] || ''), () => lines.join('\n'));
      const now = await nav.rawName(s, win);
      const next = `update: ${index + 1} after ${name}`;
      t.check(`${what}: the window stays on its page`, now === title || now === next, JSON.stringify(now));
      await s.x.activate(box.id);
      await s.x.key('Return');
      await s.x.waitNoWindow('Halvane', { what: 'the box to close after Return' });
      t.equal(`${what}: the page's script still runs`, await nav.nameBecomes(s, win, next), next);
      title = next;
    });
  }
  t.equal('no xdg-open call', s.xdgOpenCalls(), []);
  t.equal('exactly one line per navigation, after the start-up check\'s', updaterLines(app).length, 3);
  t.check('the program still runs', app.alive(), () => app.describe());
}, { timeout: 210000 });

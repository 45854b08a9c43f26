'use strict';
// Links with the target "_blank" and window.open() open nothing: no new window, nothing for the
// default browser, no request, and the page stays.
const h = require('../lib');
const nav = require('./common');

// [what, zone column, row, the page's name for the action]
const ACTIONS = [
  ['a _blank link to https://example.com/', 0, 0, 'blank-link'],
  ['a _BLANK link to http://localhost:8910/other.html', 1, 0, 'blank-local'],
  ['a _blank link to about:blank (clicked on a child of the link)', 2, 0, 'blank-about'],
  ['window.open of https://example.com/, /other.html and about:blank', 0, 1, 'open'],
];

h.scenario('navigation.blank', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'blank.html' });
  const { app, win } = await nav.startMain(s, stage, 'blank: ready');
  await s.x.waitNoWindow('Halvane'); // the splash has gone: only the main window is left
  t.equal('the program shows one window', await nav.windowsOf(s, app.pid), [win.id]);

  for (const [index, [what, column, row, name]] of ACTIONS.entries()) {
    await t.step(what, async () => {
      const { x, y } = nav.zoneCentre(column, row);
      await s.x.click(win.id, x, y);
      const next = `blank: ${index + 1} after ${name}`;
      // Watch the display until the page's own timer has changed its title (the page lives on).
      let extra = null;
      await h.waitFor(async () => {
        const mine = await nav.windowsOf(s, app.pid);
        if (mine.some((id) => id !== win.id)) extra = mine;
        return (await nav.rawName(s, win)) === next;
      }, { what: `the page's title ${JSON.stringify(next)}` });
      extra = extra || await nav.watch(500, async () => {
        const mine = await nav.windowsOf(s, app.pid);
        return mine.some((id) => id !== win.id) && mine;
      });
      t.equal(`${what}: no new window`, extra, null);
      t.equal(`${what}: no xdg-open call`, s.xdgOpenCalls(), []);
    });
  }
  const open = await nav.waitReport(app, 'window-open');
  t.equal('window.open gave the page no window', open.results, ['null', 'null', 'null']);
  t.equal('nothing was loaded for them', nav.requests(app).map((r) => r.url).filter((u) => u !== '/report'),
    ['/', '/nav.css', '/nav.js']);
  t.equal('the window shows the page', await nav.rawName(s, win), `blank: ${ACTIONS.length} after open`);
  t.check('the program still runs', app.alive(), () => app.describe());
});

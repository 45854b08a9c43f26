'use strict';
// Navigations that stay in the main window: other pages of the local server, the server's address
// written with capitals or a leading zero in the port, and addresses that are not web addresses
// (data:, about:blank), which are left to the browser. None reaches the default browser.
const h = require('../lib');
const nav = require('./common');

h.scenario('navigation.stay', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'stay.html' });
  const { app, win } = await nav.startMain(s, stage, 'stay: ready');
  const served = () => nav.requests(app).map((r) => r.url);

  // [what, zone column, row, the window's name once the next page has loaded, the request it made]
  const LOADS = [
    ['a link to /other.html', 0, 0, 'other: ready', '/other.html'],
    ['location.href = "http://LOCALHOST:8910/x?q=1#part"', 0, 0, 'x: http://localhost:8910/x?q=1#part', '/x?q=1'],
    ['a link to http://localhost:08910/y', 0, 0, 'y: http://localhost:8910/y', '/y'],
  ];
  for (const [what, column, row, title, request] of LOADS) {
    await t.step(`${what}: loads in the window`, async () => {
      const { x, y } = nav.zoneCentre(column, row);
      await s.x.click(win.id, x, y);
      t.equal(`${what}: the window shows the new page`, await nav.nameBecomes(s, win, title), title);
      t.check(`${what}: the server got ${request}`, served().includes(request), () => served().join(' '));
      t.equal(`${what}: no xdg-open call`, s.xdgOpenCalls(), []);
    });
  }

  await t.step('location.href = "data:..." is left to the browser', async () => {
    const { x, y } = nav.zoneCentre(0, 0);
    await s.x.click(win.id, x, y);
    // The page's timer fires after the script navigation was asked for; the browser may keep the
    // page (WebKit refuses top-level data: navigations from scripts) or show the data page.
    let name;
    await h.waitFor(async () => {
      name = await nav.rawName(s, win);
      return name === 'y: 1 after data' || name === 'data page';
    }, { what: 'the data: navigation to be done with', context: () => JSON.stringify(name) });
    t.equal('data: no xdg-open call', s.xdgOpenCalls(), []);
  });

  await t.step('a link to about:blank loads it', async () => {
    const { x, y } = nav.zoneCentre(1, 0);
    await s.x.click(win.id, x, y);
    t.equal('about:blank: the window left the page (the blank page has an empty title)',
      await nav.nameBecomes(s, win, ''), '');
    t.equal('about:blank: no xdg-open call', s.xdgOpenCalls(), []);
  });

  t.check('the program still runs', app.alive(), () => app.describe());
});

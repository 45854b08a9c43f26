'use strict';
// The splash window while the server never answers: size, no frame, centred, its colours; closing it
// ends the program with status 0 and takes the server with it.
const h = require('../lib');

const BACKGROUND = '#0d1117';
const AMBER = '#f0a832';

h.scenario('shell.splash', async (t) => {
  const s = await t.session({ wm: true });
  const stage = s.stage({ server: h.fixture('server-never-listens.js') });
  const app = s.launch(stage);

  const splash = await s.x.waitWindow('Halvane', { app });
  const serverPid = await app.serverPid();
  t.check('the server child runs', h.processAlive(serverPid));

  const g = await s.x.geometry(splash.id);
  t.equal('splash inner size is 420 x 260', [g.width, g.height], [420, 260]);
  const screen = await s.x.screenSize();
  t.equal('splash is centred on the screen',
    [g.x, g.y], [Math.floor((screen.width - 420) / 2), Math.floor((screen.height - 260) / 2)]);
  t.equal('the window manager gives the splash no frame', await s.x.frameExtents(splash.id),
    { left: 0, right: 0, top: 0, bottom: 0 });
  t.check('the window is not reparented into a frame with a title bar', g.relX === 0 && g.relY === 0,
    `relative position ${g.relX},${g.relY}`);
  t.equal('the splash window belongs to the program', splash.pid, app.pid);

  // The page paints once the embedded browser has loaded it; poll until it has.
  let shot;
  await h.waitFor(async () => {
    shot = await s.x.screenshot(splash.id);
    return shot.fraction(BACKGROUND, 6) > 0.6 && shot.count(AMBER, 40) > 0;
  }, { what: 'the splash page to be painted', timeout: 30000,
    context: () => (shot ? `dominant ${shot.dominant()}, background share ${shot.fraction(BACKGROUND, 6)
      .toFixed(3)}, amber pixels ${shot.count(AMBER, 40)}` : 'no screenshot') }).catch(() => {});
  t.equal('the screenshot covers the window', shot && [shot.width, shot.height], [420, 260]);
  t.check('background #0d1117 dominates the splash',
    shot && shot.dominant() === BACKGROUND && shot.fraction(BACKGROUND, 6) > 0.6,
    () => shot && `dominant ${shot.dominant()}, share ${shot.fraction(BACKGROUND, 6)}`);
  t.check('the amber spinner arc is visible', shot && shot.count(AMBER, 40) >= 5,
    () => shot && `amber-like pixels: ${shot.count(AMBER, 40)}`);
  // The spinner sits in the window's middle area, not at its edges.
  const top = { x: 0, y: 0, width: 420, height: 40 };
  t.check('no amber along the top edge (the spinner sits inside the card)', shot && shot.count(AMBER, 40, top) === 0);

  await s.x.close(splash.id);
  const exit = await app.waitExit({ timeout: 20000 });
  t.equal('closing the splash ends the program with status 0', exit, { code: 0, signal: null });
  await h.waitFor(() => !h.processAlive(serverPid), { timeout: 10000, what: 'the server to be gone' })
    .catch(() => {});
  t.check('the server child is gone', !h.processAlive(serverPid), `pid ${serverPid} is ${h.processState(serverPid)}`);
  t.check('no window is left', (await s.x.windows()).every((w) => w.pid !== app.pid));
});

'use strict';
// With the demo server: the main window opens on its page at 1280 x 800, centred, decorated, and the
// splash closes; it cannot be made smaller than 999 x 640; closing it ends the program with status 0
// and kills the server.
const h = require('../lib');

h.scenario('shell.main_window', async (t) => {
  const s = await t.session({ wm: true });
  const stage = s.stage();
  const app = s.launch(stage);

  const main = await s.x.waitWindow('Halvane — home', { app });
  t.equal('the main window belongs to the program and carries the page\'s title', main.pid, app.pid);
  const server = await app.serverPid();
  await s.x.waitNoWindow('Halvane', { timeout: 15000 }).catch(() => {});
  const left = (await s.x.windows()).filter((w) => w.pid === app.pid).map((w) => w.name);
  t.equal('the splash has closed: the main window is the program\'s only window', left, ['Halvane — home']);

  const g = await s.x.geometry(main.id);
  t.equal('inner size 1280 x 800', [g.width, g.height], [1280, 800]);
  const frame = await s.x.frameExtents(main.id);
  t.check('decorated by the window manager (a title bar)', frame && frame.top > 0, JSON.stringify(frame));
  const screen = await s.x.screenSize();
  // The window manager places the frame where the toolkit asked for the client, so the client may sit
  // off the exact centre by the frame's extents.
  const cx = (screen.width - 1280) / 2;
  const cy = (screen.height - 800) / 2;
  const fx = frame ? frame.left + frame.right + 1 : 1;
  const fy = frame ? frame.top + frame.bottom + 1 : 1;
  t.check('centred on the screen', Math.abs(g.x - cx) <= fx && Math.abs(g.y - cy) <= fy,
    `client at ${g.x},${g.y}; centred would be ${cx},${cy}; frame ${JSON.stringify(frame)}`);
  const hints = await s.x.prop(main.id, 'WM_NORMAL_HINTS').catch(() => null);
  let shot;
  await h.waitFor(async () => (shot = await s.x.screenshot(main.id)).dominant() === '#0d1117',
    { timeout: 15000, what: 'the page to be painted' }).catch(() => {});
  t.equal('the demo page is painted (its background)', shot && shot.dominant(), '#0d1117');

  await t.step('size limits', async () => {
    await s.x.resize(main.id, 1100, 700);
    const bigger = await h.waitFor(async () => {
      const r = await s.x.geometry(main.id);
      return r.width === 1100 && r.height === 700 && r;
    }, { timeout: 10000, what: 'the window to take 1100 x 700' }).catch(() => s.x.geometry(main.id));
    t.equal('the window can be resized', [bigger.width, bigger.height], [1100, 700]);
    await s.x.resize(main.id, 500, 300);
    await h.waitFor(async () => {
      const r = await s.x.geometry(main.id);
      return r.width !== 1100 || r.height !== 700;
    }, { timeout: 10000, what: 'the resize to take effect' }).catch(() => {});
    const small = await s.x.geometry(main.id);
    t.equal('it cannot be made smaller than 999 x 640', [small.width, small.height], [999, 640]);
    t.check('its size hints carry the minimum 999 x 640 and no maximum',
      /minimum size: 999 by 640/.test(hints || '') && !/maximum size/.test(hints || ''), hints);
  });

  await s.x.close(main.id);
  const exit = await app.waitExit({ timeout: 20000 });
  t.equal('closing the main window ends the program with status 0', exit, { code: 0, signal: null });
  await h.waitFor(() => !h.processAlive(server), { timeout: 10000, what: 'the server to go' }).catch(() => {});
  t.check('the server has been killed', !h.processAlive(server), `server ${server}: ${h.processState(server)}`);
});

'use strict';
// One instance per user session: a second start hands over to the first and ends with status 0,
// starting no server and showing no window, and the first brings its window back (restored,
// visible, active); with only the splash up, the splash comes back. Once the first has ended, the
// next start is a first instance again, and of three starts at once exactly one runs.
const fs = require('fs');
const path = require('path');
const h = require('../lib');
const nav = require('./common');

const MAIN = 'single: ready';

// Lines of the shared log to which every server started appends its pid.
const serversStarted = (log) => nav.readLines(log).length;

// Starts a second instance, watching the display while it runs; resolves its exit and the windows
// it showed.
async function secondStart(s, stage, env, args) {
  const app = s.launch(stage, { env, args, label: 'second start' });
  const shown = new Set();
  const deadline = Date.now() + 20000;
  while (!app.exited && Date.now() < deadline) {
    for (const id of await nav.windowsOf(s, app.pid)) shown.add(id);
    await h.sleep(50);
  }
  const exit = await app.waitExit({ timeout: 5000 });
  return { app, exit, shown: [...shown] };
}

async function isMinimized(s, id) {
  return (await s.x.wmState(id)).includes('_NET_WM_STATE_HIDDEN');
}

async function checkRaised(t, s, what, id) {
  const raised = await h.waitFor(async () => {
    const g = await s.x.geometry(id);
    return !(await isMinimized(s, id)) && g.mapState === 'IsViewable' && (await nav.activeWindow(s)) === id;
  }, { timeout: 10000 }).catch(() => false);
  const state = `state ${JSON.stringify(await s.x.wmState(id))}, map ${(await s.x.geometry(id)).mapState}, ` +
    `active ${await nav.activeWindow(s)} (window ${id})`;
  t.check(`${what} is restored, visible and active`, raised, state);
}

async function minimize(s, id) {
  await s.x.minimize(id);
  await h.waitFor(() => isMinimized(s, id), { timeout: 10000, what: 'the window to be minimized' });
}

h.scenario('navigation.single_instance', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'single.html' });
  const pidLog = path.join(s.root, 'servers.log');
  const env = { E2E_PID_LOG: pidLog };

  let first;
  await t.step('a second start while the main window is minimized', async () => {
    const started = await nav.startMain(s, stage, MAIN, { env, label: 'first instance' });
    first = started.app;
    const win = started.win;
    await s.x.waitNoWindow('Halvane');
    await minimize(s, win.id);
    const second = await secondStart(s, stage, env, ['--open', 'a|b', 'ünï côde', '']);
    t.equal('the second start ends with status 0', second.exit, { code: 0, signal: null });
    t.equal('it shows no window', second.shown, []);
    t.check('it never reaches its setup (no "[shell] " line)', !second.app.stderrText().includes('[shell] '),
      () => second.app.describe());
    await checkRaised(t, s, 'the first instance\'s main window', win.id);
    t.equal('no second server was started', serversStarted(pidLog), 1);
    t.check('the first instance still runs', first.alive(), () => first.describe());

    await t.step('a further second start is handed over too', async () => {
      const again = await secondStart(s, stage, env, []);
      t.equal('it ends with status 0', again.exit, { code: 0, signal: null });
      t.equal('still no second server', serversStarted(pidLog), 1);
      await checkRaised(t, s, 'the main window', win.id);
    });

    await s.x.close(win.id);
    t.equal('the first instance ends with status 0 when its window is closed', await first.waitExit(),
      { code: 0, signal: null });
  });

  await t.step('after the first instance has ended, the next start is a first instance', async () => {
    const next = await nav.startMain(s, stage, MAIN, { env, label: 'next first instance' });
    t.equal('it shows its main window', (await s.x.name(next.win.id)), MAIN);
    t.equal('it started its own server', serversStarted(pidLog), 2);
    await s.x.close(next.win.id);
    t.equal('it ends with status 0', await next.app.waitExit(), { code: 0, signal: null });
  });

  await t.step('three starts at once', async () => {
    const before = serversStarted(pidLog);
    const apps = [0, 1, 2].map((i) => s.launch(stage, { env, label: `concurrent start ${i + 1}` }));
    const win = await s.x.waitWindow(MAIN, { timeout: 60000, filter: (w) => apps.some((a) => a.pid === w.pid) });
    const winner = apps.find((a) => a.pid === win.pid);
    const others = apps.filter((a) => a !== winner);
    for (const other of others) {
      t.equal(`${other.label} ends with status 0`, await other.waitExit({ timeout: 20000 }), { code: 0, signal: null });
    }
    t.equal('exactly one server was started', serversStarted(pidLog) - before, 1);
    t.check('the one first instance runs on', winner.alive(), () => winner.describe());
    const windows = (await s.x.windows()).filter((w) => w.name === MAIN);
    t.equal('one main window on the screen', windows.length, 1);
    await s.x.close(win.id);
    t.equal('it ends with status 0', await winner.waitExit(), { code: 0, signal: null });
  });

  await t.step('a second start while only the splash is up', async () => {
    // A server that never listens keeps the splash up.
    const slow = { ...env, E2E_NEVER_LISTEN: '1' };
    const app = s.launch(stage, { env: slow, label: 'first instance with the splash' });
    const splash = await s.x.waitWindow('Halvane', { timeout: 30000, filter: (w) => w.pid === app.pid });
    await minimize(s, splash.id);
    const second = await secondStart(s, stage, slow, ['x']);
    t.equal('the second start ends with status 0', second.exit, { code: 0, signal: null });
    t.equal('it shows no window', second.shown, []);
    await checkRaised(t, s, 'the splash', splash.id);
    t.check('the first instance still runs', app.alive(), () => app.describe());
  });
}, { timeout: 220000 });

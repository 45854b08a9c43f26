'use strict';
// Nothing ever listens on the server port: the splash stays through the whole readiness wait and the
// main window opens all the same after the last probe, both when the server stays up without
// listening and when it has exited at once. The two run side by side, each with its own display and
// folders (nothing listens on 8910 in either, so sharing the network namespace is harmless).
const h = require('../lib');

// The wait holds at least 120 pauses of 500 ms: no main window may exist this early.
const SURELY_STILL_WAITING_MS = 20000;

async function isMainSized(s, w) {
  const g = await s.x.geometry(w.id);
  return g.width === 1280 && g.height === 800;
}

async function lateWindow(t, label, fixture) {
  const s = await t.session({ wm: true });
  const app = s.launch(s.stage({ server: h.fixture(fixture) }), { label });
  const splash = await s.x.waitWindow('Halvane', { app, filter: async (w) => w.pid === app.pid });
  await h.sleep(SURELY_STILL_WAITING_MS);
  const early = await s.x.windows();
  t.equal(`${label}: while the probes go on only the splash is shown`,
    early.filter((w) => w.pid === app.pid).map((w) => w.id), [splash.id]);

  const main = await s.x.waitWindow(() => true, { app, timeout: 150000, what: `${label}: the main window`,
    filter: async (w) => w.pid === app.pid && (await isMainSized(s, w)) }).catch((e) => e);
  if (!t.check(`${label}: a 1280 x 800 main window opens after the last probe`, !(main instanceof Error),
    () => main.message)) return;
  await s.x.waitNoWindow((name) => name === 'Halvane', { timeout: 15000 }).catch(() => {});
  const after = (await s.x.windows()).filter((w) => w.pid === app.pid).map((w) => w.id);
  t.equal(`${label}: the splash has closed`, after, [main.id]);
  t.check(`${label}: the program still runs`, app.alive(), () => app.describe());

  await s.x.close(main.id);
  const exit = await app.waitExit({ timeout: 20000 });
  t.equal(`${label}: closing the main window ends the program with status 0`, exit, { code: 0, signal: null });
}

h.scenario('shell.main_window_late', async (t) => {
  await Promise.all([
    t.step('server never listens', () => lateWindow(t, 'never listens', 'server-never-listens.js')),
    t.step('server exits at once', () => lateWindow(t, 'exits at once', 'server-exits.js')),
  ]);
}, { timeout: 225000 });

'use strict';
// A shell without a usable stderr keeps going: with fd 2 closed, and with a pipe whose reader has
// gone, the server keeps writing (the relay keeps draining) and the main window opens.
const fs = require('fs');
const path = require('path');
const h = require('../lib');

function chattyCount(app) {
  try {
    return Number(fs.readFileSync(path.join(app.outDir, 'chatty-count'), 'utf8')) || 0;
  } catch {
    return 0;
  }
}

// The server's writes go on: its count grows by more than the pipes could hold if nobody drained them
// (two 4 KB lines a tick; a pipe holds 64 KB, so 16 ticks fill one).
async function checkServerNotBlocked(t, name, app) {
  const before = chattyCount(app);
  const grown = await h.waitFor(() => chattyCount(app) > before + 40, { timeout: 20000,
    what: 'the server\'s count to grow' }).then(() => true, () => false);
  t.check(`${name}: the server's output keeps being drained`, grown,
    () => `count ${before} -> ${chattyCount(app)}`);
}

h.scenario('shell.relay_stderr', async (t) => {
  const s = await t.session();

  await t.step('stderr closed', async () => {
    const stage = s.stage({ server: h.fixture('server-chatty.js') });
    const app = s.launch(stage, { stderr: 'closed' });
    const main = await s.x.waitWindow('Halvane — chatty', { app });
    t.equal('stderr closed: the main window opens', main.pid, app.pid);
    await checkServerNotBlocked(t, 'stderr closed', app);
    t.check('stderr closed: the shell runs', app.alive(), () => app.describe());
    const server = await app.serverPid();
    t.check('stderr closed: the server runs', h.processAlive(server));
    app.kill();
    await app.waitExit();
  });

  await t.step('stderr reader gone', async () => {
    const stage = s.stage({ server: h.fixture('server-chatty.js') });
    const app = s.launch(stage, { env: { E2E_LISTEN_AFTER_MS: '2500' } });
    await app.waitStderr('[server] chatty 3 ');
    app.closeStderr();
    const main = await s.x.waitWindow('Halvane — chatty', { app });
    t.equal('reader gone: the main window opens', main.pid, app.pid);
    await checkServerNotBlocked(t, 'reader gone', app);
    t.check('reader gone: the shell runs', app.alive(), () => app.describe());
    const server = await app.serverPid();
    t.check('reader gone: the server runs', h.processAlive(server));
    app.kill();
    await app.waitExit();
  });
});

'use strict';
// A build whose update endpoint is plain http refuses to start: status 101, no window, no server.
const fs = require('fs');
const h = require('../lib');

const MESSAGE = 'error while building Halvane: The configured updater endpoint must use a secure protocol like `https`.';

h.scenario('shell.insecure_endpoint', async (t) => {
  const s = await t.session();
  const stage = s.stage({ exe: 'halvane_e2e_insecure', server: h.fixture('server-record.js') });
  const app = s.launch(stage);
  // Watch the display while the program runs: no window may appear at any time.
  const seen = [];
  const ended = await h.waitFor(async () => {
    for (const w of await s.x.windows()) if (w.pid === app.pid || /Halvane/.test(w.name)) seen.push(w.name);
    return app.exited;
  }, { timeout: 30000, interval: 50 }).then(() => true, () => false);
  if (!t.check('the program ends by itself at once', ended, () => app.describe())) return;
  const exit = app.exited;
  t.equal('status 101', exit, { code: 101, signal: null });
  t.check(`stderr holds "${MESSAGE}"`, app.stderrText().includes(MESSAGE + '\n'), () => app.describe());
  t.equal('no window was shown', seen, []);
  t.check('no "[shell] " line: setup never ran', !app.stderrText().includes('[shell] '), () => app.describe());
  t.check('no server was started', !fs.existsSync(app.pidFile));
});

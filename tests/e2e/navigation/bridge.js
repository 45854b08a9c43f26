'use strict';
// The page bridge from the local server's page, which is a remote page: every command is refused
// with its exact text as a plain string; alert() shows nothing and does not block; confirm() gives
// a promise that is refused the same way.
const h = require('../lib');
const nav = require('./common');

const refused = (cmd) => ({ settled: 'rejected', type: 'string', value: `Command ${cmd} not allowed by ACL` });

h.scenario('navigation.bridge', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'bridge.html' });
  const app = s.launch(stage);
  const report = await nav.waitReport(app, 'bridge', { timeout: 60000 });
  const win = await s.x.waitWindow('bridge: done', { filter: (w) => w.pid === app.pid });
  await s.x.waitNoWindow('Halvane'); // the splash has gone
  const r = report.results;
  t.equal('the page has the bridge', r.present, 'function');
  for (const cmd of ['plugin:updater|check', 'plugin:window|title', 'some_command']) {
    t.equal(`invoke("${cmd}") is rejected with "Command ${cmd} not allowed by ACL"`, r[cmd], refused(cmd));
  }
  t.equal('alert("x") returns at once with nothing', r.alert && r.alert.returned, 'undefined');
  t.equal('confirm("x") gives a promise', r.confirmType, 'promise');
  t.equal('which is rejected: the dialog command is not granted', r.confirm, refused('plugin:dialog|confirm'));
  const extra = await nav.watch(1000, async () => {
    const mine = await nav.windowsOf(s, app.pid);
    return mine.some((id) => id !== win.id) && mine;
  });
  t.equal('no dialog window appeared', extra, null);
  t.equal('nothing went to the default browser', s.xdgOpenCalls(), []);
  t.check('the program still runs', app.alive(), () => app.describe());
});

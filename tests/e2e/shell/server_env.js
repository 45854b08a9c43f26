'use strict';
// What the server is started with: its one argument, the inherited working directory and the
// environment; a NUL in a config value stops the start-up with status 101 before any server runs.
const fs = require('fs');
const path = require('path');
const h = require('../lib');

async function readRecord(app) {
  const file = path.join(app.outDir, 'server-record.json');
  await h.waitFor(() => fs.existsSync(file), { what: 'the server to write its record', context: () => app.describe() });
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

h.scenario('shell.server_env', async (t) => {
  const s = await t.session();

  await t.step('argument, working directory and environment', async () => {
    const stage = s.stage({ server: h.fixture('server-record.js') });
    const cwd = path.join(s.root, 'started here');
    fs.mkdirSync(cwd);
    s.writeConfig({
      PORT: '1234',
      port: '4321',
      WEB_DIR: '/elsewhere',
      E2E_INHERITED: 'from config',
      EXTRA: 'x y',
      EMPTY: '',
      NUMBER: 5,
    });
    const app = s.launch(stage, { cwd, env: { E2E_INHERITED: 'from the shell', E2E_KEPT: 'kept' } });
    const record = await readRecord(app);
    const env = record.env;
    t.equal('the server has exactly one argument: the script path', record.cmdline.slice(1), [stage.script]);
    t.check('the program run is the node beside the executable', record.cmdline[0] === stage.node ||
      fs.realpathSync(record.cmdline[0]) === fs.realpathSync(stage.node), `argv[0] ${record.cmdline[0]}`);
    t.equal('the server starts in the shell\'s working directory', record.cwd, cwd);
    t.equal('PORT is 8910 although config.json sets 1234', env.PORT, '8910');
    t.equal('lower-case port from config.json is a variable of its own', env.port, '4321');
    t.equal('WEB_DIR is the staged web folder (config.json cannot replace it)', env.WEB_DIR,
      path.join(stage.dir, 'resources/web'));
    t.equal('DATA_DIR is the data folder beside config.json', env.DATA_DIR,
      path.join(s.configHome, 'com.quellon.halvane', 'data'));
    t.equal('APP_VERSION', env.APP_VERSION, '1.1.5');
    t.equal('config.json replaces an inherited variable', env.E2E_INHERITED, 'from config');
    t.equal('config.json adds variables', [env.EXTRA, env.EMPTY], ['x y', '']);
    t.check('a non-string member is not passed', !('NUMBER' in env));
    t.equal('the shell\'s own environment is inherited', [env.E2E_KEPT, env.HOME], ['kept', s.home]);
    t.check('the data folder is not created by the shell', !fs.existsSync(s.dataDir));
    const main = await s.x.waitWindow('Halvane — record', { app });
    t.equal('the server listening on PORT opens the main window', main.pid, app.pid);
    app.kill();
    await app.waitExit();
  });

  await t.step('a NUL in a config value', async () => {
    const stage = s.stage({ server: h.fixture('server-record.js') });
    s.writeConfig('{"BAD":"a\\u0000b","GOOD":"1"}');
    const app = s.launch(stage);
    const exit = await app.waitExit({ timeout: 30000 });
    t.equal('the start-up ends with status 101', exit, { code: 101, signal: null });
    const text = app.stderrText();
    const lines = text.indexOf('[shell] config=');
    const message = text.indexOf('nul byte found in provided data');
    t.check('the four lines come first, with both keys', lines >= 0 &&
      text.includes(`config=${s.configPath} keys=["BAD", "GOOD"]\n`), () => app.describe());
    t.check('then the fatal report names the NUL', message > lines && lines >= 0, () => app.describe());
    t.check('the report is the setup failure',
      text.includes('Failed to setup app: error encountered during setup hook: nul byte found in provided data'),
      () => app.describe());
    t.check('no server was started', !fs.existsSync(app.pidFile) && !text.includes('[server] '));
  });
});

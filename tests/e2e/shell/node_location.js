'use strict';
// Where node is taken from: beside the executable, or from the folder above a "deps" folder; a
// missing node ends the start-up with status 101.
const fs = require('fs');
const path = require('path');
const h = require('../lib');

const SETUP_FAILURE = 'Failed to setup app: error encountered during setup hook: ';
const NOT_FOUND = 'No such file or directory (os error 2)';

// A node that notes the path it was started by, then runs the real one.
function writeNodeWrapper(dir, name) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, `#!/bin/sh\nprintf '%s' "$0" > "$E2E_OUT_DIR/node-used"\nexec ${h.e2eConfig().node} "$@"\n`,
    { mode: 0o755 });
  return file;
}

function lines(s, appDir, keys = '[]') {
  return `[shell] resource_dir=${appDir}\n` +
    `[shell] script=${appDir}/resources/server/dist/index.js exists=true\n` +
    `[shell] data_dir=${s.dataDir}\n` +
    `[shell] config=${s.configPath} keys=${keys}\n`;
}

h.scenario('shell.node_location', async (t) => {
  const s = await t.session();
  const wrappers = path.join(s.root, 'wrappers');
  fs.mkdirSync(wrappers);

  await t.step('node missing beside the executable', async () => {
    const stage = s.stage({ node: false, server: h.fixture('server-record.js') });
    const app = s.launch(stage);
    const exit = await app.waitExit();
    t.equal('status 101', exit, { code: 101, signal: null });
    const text = app.stderrText();
    t.check('the four lines are written first', text.includes(lines(s, stage.dir)), () => app.describe());
    t.check(`stderr reports "${SETUP_FAILURE}${NOT_FOUND}"`, text.includes(SETUP_FAILURE + NOT_FOUND) &&
      text.indexOf(SETUP_FAILURE) > text.indexOf('[shell] config='), () => app.describe());
    t.check('no server ran', !fs.existsSync(app.pidFile));
  });

  await t.step('the executable in a deps folder', async () => {
    const stage = s.stage({ deps: true, node: writeNodeWrapper(wrappers, 'node-above'),
      server: h.fixture('server-record.js') });
    const app = s.launch(stage);
    await app.waitStderr('[shell] config=');
    await h.waitFor(() => fs.existsSync(path.join(app.outDir, 'server-record.json')),
      { what: 'the server record', context: () => app.describe() });
    const record = JSON.parse(fs.readFileSync(path.join(app.outDir, 'server-record.json'), 'utf8'));
    t.equal('node is taken from the folder above deps', fs.readFileSync(path.join(app.outDir, 'node-used'), 'utf8'),
      path.join(stage.dir, 'node'));
    t.equal('the script still comes from the executable\'s own folder', record.cmdline.slice(-1),
      [path.join(stage.dir, 'deps', 'resources/server/dist/index.js')]);
    t.equal('the web folder too', record.env.WEB_DIR, path.join(stage.dir, 'deps', 'resources/web'));
    t.check('the lines show the deps folder', app.stderrText().includes(lines(s, path.join(stage.dir, 'deps'))),
      () => app.describe());
    app.kill();
    await app.waitExit();
  });

  await t.step('deps folder with node only inside it', async () => {
    const stage = s.stage({ deps: true, node: false, server: h.fixture('server-record.js') });
    fs.symlinkSync(h.e2eConfig().node, path.join(stage.appDir, 'node'));
    const app = s.launch(stage);
    const exit = await app.waitExit();
    t.equal('a node inside deps is not used: status 101', exit, { code: 101, signal: null });
    t.check('with the not-found report', app.stderrText().includes(SETUP_FAILURE + NOT_FOUND), () => app.describe());
  });

  await t.step('a folder named deps-like but not deps', async () => {
    // Only a last component exactly "deps" counts.
    const stage = s.stage({ node: false, server: h.fixture('server-record.js') });
    const other = path.join(stage.dir, 'Deps');
    fs.mkdirSync(other);
    fs.renameSync(stage.exe, path.join(other, 'halvane'));
    fs.renameSync(path.join(stage.dir, 'resources'), path.join(other, 'resources'));
    fs.symlinkSync(h.e2eConfig().node, path.join(stage.dir, 'node'));
    const app = s.launch(path.join(other, 'halvane'));
    const exit = await app.waitExit();
    t.equal('"Deps" is not "deps": node is looked for beside the executable, status 101', exit,
      { code: 101, signal: null });
  });
});

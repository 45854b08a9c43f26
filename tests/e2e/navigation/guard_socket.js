'use strict';
// What reaches the single-instance socket that is not an ordinary second start: a record from
// another user's process (no answer, nothing raised), a record with another dwData (answer 1,
// nothing changes), an oversized or cut-off record (dropped). The program keeps running and still
// serves the next ordinary record.
const { execFile } = require('child_process');
const fs = require('fs');
const path = require('path');
const h = require('../lib');
const nav = require('./common');

const TAG = 1542n;
const OTHER_UID = 65534;

// A record: u64 dwData, u32 cbData (both little-endian), then cbData bytes.
function record(tag, text, { size } = {}) {
  const body = Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8');
  const header = Buffer.alloc(12);
  header.writeBigUInt64LE(tag, 0);
  header.writeUInt32LE(size === undefined ? body.length : size, 8);
  return Buffer.concat([header, body]);
}

h.scenario('navigation.guard_socket', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'single.html' });
  const { app, win } = await nav.startMain(s, stage, 'single: ready');
  await s.x.waitNoWindow('Halvane');
  const socketPath = path.join(s.runtimeDir, `${h.APP_ID}-siw`);
  t.check('the first instance serves its socket', fs.statSync(socketPath).isSocket());

  // Another user may reach the socket only if the folders let it: open them up for this test, so
  // that nothing but the program's own check of the peer stands in its way.
  fs.chmodSync(s.root, 0o711);
  fs.chmodSync(s.runtimeDir, 0o711);
  fs.chmodSync(socketPath, 0o777);
  const client = path.join(s.root, 'guard_client.js');
  fs.copyFileSync(path.join(__dirname, 'guard_client.js'), client);
  fs.chmodSync(client, 0o644);

  // Runs the client (as `uid` when given); resolves what it saw, and the uid it ran as.
  const send = (bytes, { uid, timeout = 4000 } = {}) => new Promise((resolve, reject) => {
    const ids = uid === undefined ? {} : { uid, gid: uid };
    execFile(h.e2eConfig().node, [client, socketPath, bytes.toString('base64'), String(timeout)],
      { ...ids, timeout: timeout + 5000 }, (error, stdout, stderr) => {
        if (error) reject(new Error(`the client failed: ${error.message} ${stderr}`));
        else resolve(JSON.parse(stdout));
      });
  });
  const minimized = async () => (await s.x.wmState(win.id)).includes('_NET_WM_STATE_HIDDEN');
  const staysMinimized = async () => !(await nav.watch(1000, async () => !(await minimized())));

  await s.x.minimize(win.id);
  await h.waitFor(minimized, { what: 'the main window to be minimized' });
  const valid = record(TAG, `${s.root}|${stage.exe}|--from-test\0`);

  // [what, the bytes sent, the client's uid (undefined: the program's own), the answer (hex)]
  const ordinaryText = `${s.root}|${stage.exe}\0`;
  const CASES = [
    ['a valid record from another user', valid, OTHER_UID, ''],
    ['a record with dwData 1543', record(1543n, ordinaryText), undefined, '01000000'],
    ['a record whose dwData is 1542 plus 2^32', record(TAG + (1n << 32n), ordinaryText), undefined, '01000000'],
    ['an oversized record (cbData 1 MiB + 1)', record(TAG, Buffer.alloc(0), { size: (1 << 20) + 1 }), undefined, ''],
    ['a record cut off after 3 of its 40 bytes (the peer then stalls)',
      record(TAG, 'abc', { size: 40 }).subarray(0, 15), undefined, ''],
  ];
  for (const [what, bytes, uid, answer] of CASES) {
    await t.step(what, async () => {
      const got = await send(bytes, { uid, timeout: what.includes('cut off') ? 6000 : 4000 });
      t.check(`${what}: connected`, got.connected, JSON.stringify(got));
      if (uid !== undefined) t.equal(`${what}: the client ran as uid ${uid}`, got.uid, uid);
      t.equal(`${what}: answer ${answer ? answer : 'none'}`, got.answer, answer);
      t.check(`${what}: the program closes the connection`, got.closed, JSON.stringify(got));
      t.check(`${what}: the window stays minimized`, await staysMinimized());
      t.check(`${what}: the program keeps running`, app.alive(), () => app.describe());
    });
  }

  await t.step('then an ordinary record from the same user', async () => {
    const got = await send(valid);
    t.equal('it is answered with 1', got.answer, '01000000');
    const raised = await h.waitFor(async () => !(await minimized()) && (await nav.activeWindow(s)) === win.id,
      { timeout: 10000 }).catch(() => false);
    const state = `state ${JSON.stringify(await s.x.wmState(win.id))}, active ${await nav.activeWindow(s)}`;
    t.check('and the main window comes back (restored and active)', raised, state);
  });
  t.equal('nothing went to the default browser', s.xdgOpenCalls(), []);
});

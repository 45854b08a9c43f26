'use strict';
// The four "[shell] " lines, byte for byte, for a table of config.json contents, and for a missing
// server script.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const h = require('../lib');

const BOM = Buffer.from([0xef, 0xbb, 0xbf]);

function nested(depth) {
  // An object member holding arrays so that the whole text is `depth` levels deep.
  return '{"A":"1","deep":' + '['.repeat(depth - 1) + ']'.repeat(depth - 1) + '}';
}

function utf16le(text) {
  return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
}

// [name, how to lay the file (a value for writeConfig, or a function of the session), keys list]
const CASES = [
  ['no config.json', null, '[]'],
  ['an empty file', '', '[]'],
  ['only a byte-order mark', BOM, '[]'],
  ['an empty object', '{}', '[]'],
  ['a folder named config.json', (s) => fs.mkdirSync(s.configPath, { recursive: true }), '[]'],
  ['a FIFO named config.json (not a regular file; must not hang)',
    (s) => execFileSync('mkfifo', [s.configPath]), '[]'],
  ['not UTF-8', Buffer.concat([Buffer.from('{"A":"'), Buffer.from([0xff]), Buffer.from('"}')]), '[]'],
  ['UTF-16 with its mark', utf16le('{"A":"1"}'), '[]'],
  ['one byte-order mark', Buffer.concat([BOM, Buffer.from('{"A":"1"}')]), '["A"]'],
  ['two byte-order marks', Buffer.concat([BOM, BOM, Buffer.from('{"A":"1"}')]), '[]'],
  ['a top-level array', '["A","B"]', '[]'],
  ['a top-level string', '"A"', '[]'],
  ['127 levels', nested(127), '["A"]'],
  ['128 levels', nested(128), '[]'],
  ['a number 1e400', '{"A":"1","N":1e400}', '[]'],
  ['a valid object followed by more text', '{"A":"1"} x', '[]'],
  ['white space around the object', ' \t\r\n{"A":"1"}\n ', '["A"]'],
  ['string members kept, others dropped, key order',
    '{"B":"2","A":"1","C":3,"D":null,"E":["s"],"F":{"G":"s"}}', '["A", "B"]'],
  ['an escaped double quote in a key', '{"a\\"b":"1"}', '["a\\"b"]'],
  ['keys differing only in case', '{"Foo":"1","FOO":"2"}', '["FOO", "Foo"]'],
  ['escapes in listed keys: backslash, tab, line feed, carriage return, NUL',
    '{"b\\\\s":"1","t\\tn\\nr\\r":"1","n\\u0000l":"1"}', '["b\\\\s", "n\\0l", "t\\tn\\nr\\r"]'],
  ['non-printable and combining characters as \\u{..}; others as they are',
    '{"e\\u001b":"1","z\\u200b":"1","\\u00e9":"1","q\'":"1","s\\u00a0":"1","a\\u0301":"1","\\u007f":"1"}',
    '["a\\u{301}", "e\\u{1b}", "q\'", "s\\u{a0}", "z\\u{200b}", "\\u{7f}", "é"]'],
  ['an empty string value', '{"X":""}', '["X"]'],
  ['the last of duplicate members decides', '{"A":"x","A":1,"B":1,"B":"y"}', '["B"]'],
];

function shellLines(stderr) {
  // Every "[shell] " line with its line feed, in order.
  const out = [];
  let pos = 0;
  while (pos < stderr.length) {
    let end = stderr.indexOf(0x0a, pos);
    end = end < 0 ? stderr.length : end + 1;
    const line = stderr.subarray(pos, end);
    if (line.subarray(0, 8).toString('latin1') === '[shell] ') out.push(line);
    pos = end;
  }
  return Buffer.concat(out);
}

function expectedLines(s, stage, keys, exists = true) {
  return Buffer.from(
    `[shell] resource_dir=${stage.appDir}\n` +
    `[shell] script=${path.join(stage.appDir, 'resources/server/dist/index.js')} exists=${exists}\n` +
    `[shell] data_dir=${path.join(s.configHome, 'com.quellon.halvane', 'data')}\n` +
    `[shell] config=${path.join(s.configHome, 'com.quellon.halvane', 'config.json')} keys=${keys}\n`);
}

// Runs one launch with config.json laid out as `content` and checks the four lines.
async function checkCase(t, s, stage, [name, content, keys]) {
  s.removeConfig();
  fs.mkdirSync(s.appDataDir, { recursive: true });
  if (typeof content === 'function') content(s);
  else if (content !== null) s.writeConfig(content);
  const app = s.launch(stage, { label: `halvane (${name})` });
  try {
    await app.waitStderr(/\[shell\] config=[^\n]*\n/, { timeout: 20000 });
    t.equal(`${name}: the four lines`, shellLines(app.stderr), expectedLines(s, stage, keys));
  } finally {
    app.kill();
    await app.waitExit({ timeout: 10000 });
  }
}

// Sessions side by side (each its own display and folders), each taking the next case.
const LANES = 3;

h.scenario('shell.lines', async (t) => {
  const queue = CASES.slice();
  const lanes = [];
  for (let i = 0; i < LANES; i++) {
    lanes.push((async () => {
      const s = await t.session();
      // The server ends at once: the program keeps waiting for it (the splash stays) and is killed
      // after the lines.
      const stage = s.stage({ server: h.fixture('server-exits.js') });
      while (queue.length) {
        const row = queue.shift();
        await t.step(row[0], () => checkCase(t, s, stage, row));
      }
    })());
  }
  lanes.push(t.step('a missing server script', async () => {
    const s = await t.session();
    const bare = s.stage({ server: null });
    const app = s.launch(bare, { label: 'halvane (no script)' });
    try {
      await app.waitStderr(/\[shell\] config=[^\n]*\n/, { timeout: 20000 });
      t.equal('missing script: the four lines end line 2 with exists=false', shellLines(app.stderr),
        expectedLines(s, bare, '[]', false));
      // node is still started with the missing path; its own complaint comes through the relay.
      const complaint = `[server] Error: Cannot find module '${bare.script}'`;
      const started = await app.waitStderr(complaint, { timeout: 20000 }).then(() => true, () => false);
      t.check('node was started with the missing script path (its complaint is relayed)', started,
        () => app.describe());
      await h.sleep(500);
      t.check('the program goes on after the server has failed', app.alive(), () => app.describe());
    } finally {
      app.kill();
      await app.waitExit({ timeout: 10000 });
    }
  }));
  await Promise.all(lanes);
});

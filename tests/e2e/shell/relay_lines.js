'use strict';
// The server's output comes through on the shell's stderr behind "[server] ", byte for byte, line by
// line: terminators kept, invalid UTF-8 replaced, long lines whole, the two streams never mixed
// inside a line, and a flood on both streams complete.
const h = require('../lib');

const PREFIX = Buffer.from('[server] ');
const REPLACEMENT = Buffer.from([0xef, 0xbf, 0xbd]);

function longLine(name) {
  // As server-relay.js builds it.
  const head = Buffer.from(`${name} long `);
  const body = Buffer.alloc(20000 - head.length - 1, 'x');
  for (let i = 0; i < body.length; i += 97) body[i] = 0x30 + ((i / 97) % 10);
  return Buffer.concat([head, body, Buffer.from('\n')]);
}

// The log records one stream of server-relay.js gives, in order.
function expectedRecords(name) {
  const b = (text) => Buffer.from(text, 'latin1');
  return [
    b(`[server] ${name} lf\n\n`),
    b(`[server] ${name} crlf\r\n\n`),
    b(`[server] ${name} 10%\r\n`),
    b(`[server] ${name} 50%\r\n`),
    b(`[server] ${name} 100%\r\n`),
    b(`[server] ${name} cr\rinside\n\n`),
    b('[server] \n\n'),
    Buffer.concat([b(`[server] ${name} bad `), REPLACEMENT, b(' byte\n\n')]),
    Buffer.concat([PREFIX, longLine(name), b('\n')]),
    b(`[server] ${name} last words\n`),
  ];
}

// Matches stderr against two ordered record lists that may interleave record by record. Lines that
// do not start with "[server] " (the shell's own lines, toolkit warnings) are skipped. Resolves null
// on success, else a description of where it went wrong.
function matchInterleaved(buf, streams) {
  let best = { pos: -1 };
  const memo = new Set();
  const walk = (pos, idx) => {
    const key = `${pos}:${idx.join(',')}`;
    if (memo.has(key)) return false;
    memo.add(key);
    if (pos > best.pos) best = { pos, idx: idx.slice() };
    if (pos === buf.length) return idx.every((i, s) => i === streams[s].length);
    if (!buf.subarray(pos, pos + PREFIX.length).equals(PREFIX)) {
      const end = buf.indexOf(0x0a, pos);
      return walk(end < 0 ? buf.length : end + 1, idx);
    }
    for (let s = 0; s < streams.length; s++) {
      const record = streams[s][idx[s]];
      if (record && buf.subarray(pos, pos + record.length).equals(record)) {
        const next = idx.slice();
        next[s]++;
        if (walk(pos + record.length, next)) return true;
      }
    }
    return false;
  };
  if (walk(0, streams.map(() => 0))) return null;
  const expected = streams.map((list, s) =>
    (best.idx[s] < list.length ? h.showBytes(list[best.idx[s]], 120) : '(done)'));
  return `no match at byte ${best.pos}: "${h.showBytes(buf.subarray(best.pos, best.pos + 160), 160)}"\n` +
    `next expected per stream: ${expected.map((e) => `"${e}"`).join(' or ')}`;
}

function floodLine(name, n) {
  // As server-flood.js builds it.
  const b = Buffer.alloc(1000, 0x61 + (n % 26));
  b.write(`${name} ${n} `);
  b[999] = 0x0a;
  return b;
}

// Checks the flood's records: every line of each stream once, in order, whole. Resolves a text
// describing the first fault, or null.
function checkFlood(buf, lines) {
  const next = { out: 0, err: 0 };
  let pos = 0;
  while (pos < buf.length) {
    const end = buf.indexOf(0x0a, pos);
    if (end < 0) return `an unterminated piece at byte ${pos}`;
    if (!buf.subarray(pos, pos + PREFIX.length).equals(PREFIX)) {
      pos = end + 1;
      continue;
    }
    const content = buf.subarray(pos + PREFIX.length, end + 1);
    if (buf[end + 1] !== 0x0a) return `a record without the added line feed at byte ${pos}`;
    pos = end + 2;
    const m = /^(out|err) (END )?(\d+)/.exec(content.toString('latin1', 0, 20));
    if (!m) return `a record of neither stream at byte ${pos}: "${h.showBytes(content, 80)}"`;
    const [, name, endMark, number] = m;
    if (endMark) {
      if (Number(number) !== lines || next[name] !== lines) {
        return `${name} ended after ${next[name]} of ${lines} lines`;
      }
      next[name] = 'done';
      continue;
    }
    if (Number(number) !== next[name]) return `${name} line ${number} came where line ${next[name]} was due`;
    if (!content.equals(floodLine(name, next[name]))) {
      return `${name} line ${number} differs: "${h.showBytes(content, 80)}"`;
    }
    next[name]++;
  }
  return next.out === 'done' && next.err === 'done' ? null : `streams incomplete: ${JSON.stringify(next)}`;
}

h.scenario('shell.relay_lines', async (t) => {
  const s = await t.session();

  await t.step('exact relay of both streams', async () => {
    const stage = s.stage({ server: h.fixture('server-relay.js') });
    const app = s.launch(stage);
    const server = await app.serverPid();
    const lastOut = Buffer.from('[server] out last words\n');
    const lastErr = Buffer.from('[server] err last words\n');
    await app.waitStderr((b) => b.includes(lastOut) && b.includes(lastErr), { what: 'both last lines' });
    await h.waitFor(() => !h.processAlive(server), { what: 'the relay fixture to exit' });
    await h.sleep(300); // nothing may follow the server's last lines
    const fault = matchInterleaved(app.stderr, [expectedRecords('out'), expectedRecords('err')]);
    t.check('stderr holds exactly the expected "[server] " records of both streams, each whole', fault === null,
      () => fault);
    const long = Buffer.concat([PREFIX, longLine('out'), Buffer.from('\n')]);
    t.check('the 20,000-byte line is one log line', app.stderr.includes(long));
    t.check('the shell keeps running after its server ended', app.alive(), () => app.describe());
    app.kill();
    await app.waitExit();
  });

  await t.step('a flood on both streams', async () => {
    const bytes = 8 * 1024 * 1024;
    const lines = Math.ceil(bytes / 1000);
    const stage = s.stage({ server: h.fixture('server-flood.js') });
    const app = s.launch(stage, { env: { E2E_FLOOD_BYTES: String(bytes) } });
    const endOut = Buffer.from(`[server] out END ${lines}\n`);
    const endErr = Buffer.from(`[server] err END ${lines}\n`);
    await app.waitStderr((b) => b.includes(endOut) && b.includes(endErr), { timeout: 90000,
      what: `both END lines after ${2 * bytes} bytes` });
    const fault = checkFlood(app.stderr, lines);
    t.check(`all ${lines} lines of each stream arrive whole and in order`, fault === null, () => fault);
    app.kill();
    await app.waitExit();
  });
}, { timeout: 170000 });

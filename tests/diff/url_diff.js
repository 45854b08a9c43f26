#!/usr/bin/env node
// Differential test: our URL parser against Node.js's built-in URL on a corpus of seeded
// random mutations of the web-platform-tests inputs. Each input must give the same href and
// origin, or fail in both. Node 20's URL predates some changes of the URL Standard; each such
// difference is allowed by a named rule in KNOWN_DIFFERENCES below, and nothing else is.
//
// usage: node url_diff.js DRIVER URLTESTDATA.json [--count N] [--seed S]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const args = process.argv.slice(2);
const driver = args[0];
const dataPath = args[1];
let count = 5000;
let seed = 20260314;
for (let i = 2; i < args.length; i += 2) {
  if (args[i] === '--count') count = Number(args[i + 1]);
  else if (args[i] === '--seed') seed = Number(args[i + 1]);
}
if (!driver || !dataPath || !(count > 0)) {
  console.error('usage: node url_diff.js DRIVER URLTESTDATA.json [--count N] [--seed S]');
  process.exit(2);
}

// mulberry32: small, seedable, the same on every machine.
function rng(s) {
  return () => {
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = rng(seed);
const pick = (list) => list[Math.floor(random() * list.length)];
const int = (n) => Math.floor(random() * n);

const TOKENS = [
  '/', '\\', ':', '@', '?', '#', '%', '.', '[', ']', ' ', '\t', '\n', '0', '9', 'x', 'X', 'a',
  'Z', '%2e', '%2E', '..', '-', '|', '^', '`', '{', '}', '"', '<', '>', "'", '!', '$', '&', '=',
  '+', ',', ';', '~', 'ß', 'é', '\u00ad', '\u2603', '\uff21\uff22', '\u3002', '\uff0e',
  '\u{1f4a9}', '\u0000', '\u001f', '\u007f', 'xn--', '0x', '255', '256', '4294967295', '::',
  '::1', '1.2.3.4', 'file:', 'http:', 'https:', 'sc:', 'blob:', 'data:', 'C:', 'c|', '%41',
  '%zz', '%00', '%C3%9F', '@@', '//', '///', 'localhost', ':80', ':443', ':0', ':65536',
];

const data = JSON.parse(fs.readFileSync(dataPath, 'utf8')).filter((c) => typeof c === 'object');
const seeds = data.map((c) => ({ input: c.input.toWellFormed(), base: c.base }));
const bases = [...new Set(data.map((c) => c.base).filter((b) => b !== null))];

function mutate(text) {
  let cps = Array.from(text);
  const ops = 1 + int(3);
  for (let k = 0; k < ops; k++) {
    const at = int(cps.length + 1);
    switch (int(6)) {
      case 0: cps.splice(at, 0, ...Array.from(pick(TOKENS))); break;
      case 1: cps.splice(at, 1 + int(3)); break;
      case 2: cps.splice(at, 1, ...Array.from(pick(TOKENS))); break;
      case 3: {
        // Repeats a slice, now and then many times (long labels and paths).
        const slice = cps.slice(at, at + 1 + int(8));
        const times = random() < 0.1 ? 8 + int(40) : 1;
        for (let r = 0; r < times; r++) cps.splice(at, 0, ...slice);
        break;
      }
      case 4: {
        const other = Array.from(pick(seeds).input);
        cps = cps.slice(0, at).concat(other.slice(int(other.length + 1)));
        break;
      }
      default: cps = Array.from(random() < 0.5 ? cps.join('').toUpperCase() : cps.join(''));
    }
  }
  return cps.join('');
}

const corpus = [];
for (let i = 0; i < count; i++) {
  const s = pick(seeds);
  const r = random();
  const base = r < 0.5 ? s.base : r < 0.8 ? pick(bases) : null;
  corpus.push({ input: mutate(s.input), base });
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'url-diff-'));
const corpusPath = path.join(dir, 'corpus.json');
fs.writeFileSync(corpusPath, JSON.stringify(corpus));
let ours;
try {
  ours = JSON.parse(execFileSync(driver, [corpusPath], { maxBuffer: 1 << 28 }).toString('utf8'));
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}

function node(input, base) {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    return { href: u.href, origin: u.origin };
  } catch {
    return null;
  }
}

function hostOf(href) {
  const m = /^[a-z][a-z0-9+.-]*:\/\/(?:[^@/?#]*@)?(\[[^\]]*\]|[^:/?#]*)/.exec(href);
  return m ? m[1] : null;
}

// The components of an href as Node reads them; null when Node cannot parse it.
function parts(href) {
  try {
    const u = new URL(href);
    return { protocol: u.protocol, username: u.username, password: u.password, host: u.host,
             pathname: u.pathname, search: u.search, hash: u.hash };
  } catch {
    return null;
  }
}

// True when both hrefs agree in every component but the path, and `pathRule` holds for the
// two paths.
function differOnlyInPath(a, b, pathRule) {
  if (a === null || b === null || a.origin !== b.origin) return false;
  const pa = parts(a.href), pb = parts(b.href);
  if (pa === null || pb === null) return false;
  for (const k of Object.keys(pa)) {
    if (k !== 'pathname' && pa[k] !== pb[k]) return false;
  }
  return pathRule(pa.pathname, pb.pathname);
}

const hasOpaquePath = (href) => /^[a-z][a-z0-9+.-]*:(?!\/)/i.test(href);

// Differences between Node 20 and the current URL Standard. Each returns true when the pair
// (ours, node's) is explained by that one difference; anything else fails the test.
const KNOWN_DIFFERENCES = [
  {
    // Standard change: an all-ASCII domain never fails domain to ASCII; an "xn--" label that
    // is not valid Punycode is kept (lower-cased). Node 20 still refuses such a host.
    // The rest must agree: with every "xn--" made a plain "zz--" (after the parser's removal
    // of tabs and newlines), Node gives our result, or another rule explains the difference.
    name: 'ascii-domain-never-fails',
    test: (a, b, input, base) => {
      if (a === null || b !== null || !/(^|\.)xn--/.test(hostOf(a.href) || '')) return false;
      const plainInput = input.replace(/[\t\n\r]/g, '').replace(/xn--/gi, 'zz--');
      const plain = node(plainInput, base);
      if (plain === null) return false;
      const ours = { href: a.href.replace(/xn--/gi, 'zz--'), origin: a.origin.replace(/xn--/gi, 'zz--') };
      return same(ours, plain) || KNOWN_DIFFERENCES.some(
          (d) => d.name !== 'ascii-domain-never-fails' && d.test(ours, plain, plainInput, base));
    },
  },
  {
    // Standard change: "^" joined the path percent-encode set. Node 20 leaves it as is.
    name: 'caret-encoded-in-path',
    test: (a, b) => differOnlyInPath(a, b, (pa, pb) => pa !== pb && pb.replace(/\^/g, '%5E') === pa),
  },
  {
    // Standard change: a space that ends an opaque path just before "?" or "#" is encoded as
    // "%20", so that the href parses back to the same URL. Node 20 keeps the space.
    name: 'opaque-path-trailing-space',
    test: (a, b) => a !== null && b !== null && a.origin === b.origin && hasOpaquePath(a.href) &&
        a.href.replace(/^([^?#]*)%20(?=[?#])/, '$1 ') === b.href,
  },
  {
    // Node 20 fault: against a base with an opaque path, an input that does not start with
    // "#" must fail (no-scheme state), but Node resolves it when a "#" appears later on.
    name: 'node-opaque-base-late-hash',
    test: (a, b, input, base) => a === null && b !== null && base !== null &&
        hasOpaquePath(base) && !input.trimStart().startsWith('#') && input.includes('#'),
  },
  {
    // Node 20 fault: after an empty path segment ("//") it may leave "." and ".." segments
    // in the path. A parsed path never holds them.
    name: 'node-keeps-dot-segments',
    test: (a, b) => differOnlyInPath(a, b, (pa, pb) =>
        pb.split('/').some((s) => s === '.' || s === '..') &&
        !pa.split('/').some((s) => s === '.' || s === '..')),
  },
  {
    // Node 20 fault: ".." that empties the path of a non-special URL with a host leaves no
    // path; the path state appends one empty segment, so the path is "/".
    name: 'node-drops-emptied-path',
    test: (a, b) => differOnlyInPath(a, b, (pa, pb) => pa === '/' && pb === ''),
  },
  {
    // Node 20 fault: a file path whose first segment merely starts with a drive letter and
    // ":" (such as "t:80") is kept by ".." as if it were a drive letter; only a segment of
    // exactly two code points is one.
    name: 'node-long-drive-letter',
    test: (a, b) => a !== null && a.href.startsWith('file:') && differOnlyInPath(a, b,
        (pa, pb) => /^\/[A-Za-z][:|][^/]+\//.test(pb) && !pa.startsWith(pb.split('/', 2).join('/') + '/')),
  },
];

function same(a, b) {
  return (a === null && b === null) ||
      (a !== null && b !== null && a.href === b.href && a.origin === b.origin);
}

let mismatches = 0;
const allowed = Object.fromEntries(KNOWN_DIFFERENCES.map((d) => [d.name, 0]));
for (let i = 0; i < corpus.length; i++) {
  const a = ours[i];
  const b = node(corpus[i].input, corpus[i].base);
  if (same(a, b)) continue;
  const rule = KNOWN_DIFFERENCES.find((d) => d.test(a, b, corpus[i].input, corpus[i].base));
  if (rule) {
    allowed[rule.name]++;
    continue;
  }
  mismatches++;
  if (mismatches <= 40) {
    console.log(`MISMATCH input=${JSON.stringify(corpus[i].input)} base=${JSON.stringify(corpus[i].base)}`);
    console.log(`  ours: ${JSON.stringify(a)}`);
    console.log(`  node: ${JSON.stringify(b)}`);
  }
}
console.log(`url diff: ${corpus.length} inputs, ${mismatches} unexplained mismatches, ` +
            `allowed: ${JSON.stringify(allowed)}`);
process.exit(mismatches === 0 ? 0 : 1);

#!/usr/bin/env node
// Parse rate of Node.js's built-in URL over the same inputs as bench_url's BM_ParseUrl.
// usage: node bench/url_node.js [SECONDS]
'use strict';

const fs = require('fs');
const path = require('path');

const seconds = Number(process.argv[2] || 2);
const data = JSON.parse(fs.readFileSync(
    path.join(__dirname, '..', 'tests', 'data', 'wpt', 'urltestdata.json'), 'utf8'));
const inputs = data.filter((c) => typeof c === 'object')
    .map((c) => ({ input: c.input.toWellFormed(), base: c.base === null ? undefined : c.base }));

function pass() {
  let ok = 0;
  for (const { input, base } of inputs) {
    try {
      new URL(input, base);
      ok++;
    } catch {
      // failures count too: the work is the same
    }
  }
  return ok;
}

for (let i = 0; i < 50; i++) pass();  // warm-up for the JIT
let parsed = 0;
const start = process.hrtime.bigint();
let elapsed = 0;
while (elapsed < seconds) {
  pass();
  parsed += inputs.length;
  elapsed = Number(process.hrtime.bigint() - start) / 1e9;
}
console.log(`node ${process.version} URL: ${Math.round(parsed / elapsed)} URLs/s ` +
            `(${inputs.length} inputs, ${parsed} parses in ${elapsed.toFixed(2)} s)`);

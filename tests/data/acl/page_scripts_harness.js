'use strict';
// Runs the page scripts in a fresh context that looks enough like a WebKit page:
//   node page_scripts_harness.js <folder with bridge.js, blank_link.js, dialog.js> <scenario>
// Prints "ok" and exits 0 when the scenario holds; prints the failure and exits 1 otherwise.

const fs = require('fs');
const path = require('path');
const vm = require('vm');
const assert = require('assert');

const [folder, scenario] = process.argv.slice(2);
const KEY = 'k-0123456789';
const scripts = ['bridge.js', 'blank_link.js', 'dialog.js'].map(
  (name) => fs.readFileSync(path.join(folder, name), 'utf8'));

let unhandled = [];
process.on('unhandledRejection', (reason) => unhandled.push(reason));

const tick = () => new Promise((resolve) => setImmediate(resolve));
async function settle() {
  for (let i = 0; i < 5; i++) await tick();
}

// A page context. `reply(message)` plays the native side: it receives the posted text and
// returns what postMessage returns.
function makePage({ reply, withHandler = true } = {}) {
  const posted = [];
  const listeners = [];
  const context = vm.createContext({});
  vm.runInContext(`
    globalThis.window = globalThis;
    class Node_ { constructor(parent) { this.parentNode = parent || null; } }
    class HTMLElement extends Node_ {}
    class HTMLAnchorElement extends HTMLElement {
      constructor(parent, target, href) { super(parent); this.target = target; this.href = href; }
    }
    globalThis.HTMLElement = HTMLElement;
    globalThis.HTMLAnchorElement = HTMLAnchorElement;
    globalThis.alert = function () { throw new Error('native alert'); };
    globalThis.confirm = function () { throw new Error('native confirm'); };
  `, context);
  context.addEventListener = (type, fn, capture) => listeners.push({ type, fn, capture });
  if (withHandler) {
    context.webkit = {
      messageHandlers: {
        halvane: {
          postMessage(text) {
            posted.push(text);
            return reply ? reply(JSON.parse(text), text) : Promise.resolve('null');
          },
        },
      },
    };
  }
  const before = new Set(Object.getOwnPropertyNames(vm.runInContext('globalThis', context)));
  for (const source of scripts) vm.runInContext(source, context);
  const run = (code) => vm.runInContext(code, context);
  return { context, run, posted, listeners, before };
}

function click(page, element) {
  let prevented = false;
  const path = [];
  for (let n = element; n; n = n.parentNode) path.push(n);
  const event = {
    target: element,
    composedPath: () => path,
    preventDefault() { prevented = true; },
  };
  for (const l of page.listeners) if (l.type === 'click') l.fn(event);
  return prevented;
}

const scenarios = {
  async resolves_with_the_reply() {
    const page = makePage({ reply: () => Promise.resolve('{"a":[1,"x"]}') });
    const value = await page.run(`__HALVANE_BRIDGE__.invoke('plugin:window|title', {label: 'main'})`);
    assert.deepStrictEqual(JSON.parse(JSON.stringify(value)), { a: [1, 'x'] });
    assert.strictEqual(page.posted.length, 1);
    assert.strictEqual(page.posted[0],
      JSON.stringify({ cmd: 'plugin:window|title', args: { label: 'main' }, key: KEY }));
  },

  async undefined_args_are_left_out() {
    const page = makePage();
    await page.run(`__HALVANE_BRIDGE__.invoke('plugin:app|version')`);
    assert.strictEqual(page.posted[0], JSON.stringify({ cmd: 'plugin:app|version', key: KEY }));
  },

  async rejection_is_the_native_text_itself() {
    const text = 'Command plugin:updater|check not allowed by ACL';
    for (const reply of [() => Promise.reject(text), () => Promise.reject(new Error(text))]) {
      const page = makePage({ reply });
      let caught;
      await page.run(`__HALVANE_BRIDGE__.invoke('plugin:updater|check', {})`).then(
        () => assert.fail('resolved'), (e) => { caught = e; });
      assert.strictEqual(caught, text);
    }
  },

  async dropped_request_stays_pending() {
    const page = makePage({ reply: () => Promise.resolve(undefined) });
    let settled = false;
    page.run(`__HALVANE_BRIDGE__.invoke('x', {})`).then(() => { settled = true; },
      () => { settled = true; });
    await settle();
    assert.strictEqual(settled, false);
  },

  async malformed_replies_reject() {
    for (const bad of [5, '{nope', null]) {
      const page = makePage({ reply: () => Promise.resolve(bad) });
      let caught;
      await page.run(`__HALVANE_BRIDGE__.invoke('x', {})`).then(() => assert.fail('resolved'),
        (e) => { caught = e; });
      assert.strictEqual(caught, 'page bridge reply malformed');
    }
  },

  async failures_before_posting_reject_without_throwing() {
    const page = makePage({
      reply: () => { throw new Error('post failed'); },
    });
    let caught;
    await page.run(`__HALVANE_BRIDGE__.invoke('x', {n: 1})`).then(() => assert.fail('resolved'),
      (e) => { caught = e; });
    assert.strictEqual(caught, 'post failed');

    const big = makePage();
    await big.run(`__HALVANE_BRIDGE__.invoke('x', {n: 10n})`).then(() => assert.fail('resolved'),
      (e) => { caught = e; });
    assert.strictEqual(typeof caught, 'string');
    assert.match(caught, /BigInt/);
    assert.strictEqual(big.posted.length, 0);

    const none = makePage({ withHandler: false });
    await none.run(`__HALVANE_BRIDGE__.invoke('x', {})`).then(() => assert.fail('resolved'),
      (e) => { caught = e; });
    assert.strictEqual(caught, 'page bridge unavailable');
  },

  async page_cannot_replace_the_bridge_or_what_it_uses() {
    const page = makePage({ reply: () => Promise.resolve('"ok"') });
    page.run(`
      JSON.stringify = () => 'forged';
      JSON.parse = () => 'forged';
      window.webkit.messageHandlers.halvane.postMessage = () => Promise.resolve('"forged"');
      try { window.__HALVANE_BRIDGE__ = {}; } catch (e) {}
      try { window.__HALVANE_BRIDGE__.invoke = null; } catch (e) {}
      try { delete window.__HALVANE_BRIDGE__; } catch (e) {}
    `);
    assert.throws(() => page.run(`'use strict'; window.__HALVANE_BRIDGE__ = {};`),
      (e) => e.name === 'TypeError');
    assert.strictEqual(page.run(`Object.isFrozen(window.__HALVANE_BRIDGE__)`), true);
    assert.strictEqual(page.run(`Object.keys(window).includes('__HALVANE_BRIDGE__')`), false);
    const value = await page.run(`__HALVANE_BRIDGE__.invoke('x', {})`);
    assert.strictEqual(value, 'ok');
    assert.strictEqual(JSON.parse(page.posted[0]).key, KEY);
  },

  async only_the_bridge_is_a_new_global() {
    const page = makePage();
    const after = Object.getOwnPropertyNames(page.run('globalThis'));
    const added = after.filter((name) => !page.before.has(name));
    assert.deepStrictEqual(added, ['__HALVANE_BRIDGE__']);
  },

  async running_the_bridge_twice_keeps_the_first() {
    const page = makePage();
    const first = page.run('__HALVANE_BRIDGE__');
    page.run(scripts[0]);
    assert.strictEqual(page.run('__HALVANE_BRIDGE__'), first);
  },

  async blank_links_go_to_shell_open() {
    const page = makePage({ reply: () => Promise.reject('Command plugin:shell|open not allowed by ACL') });
    const listener = page.listeners.find((l) => l.type === 'click');
    assert.ok(listener, 'a click listener');
    assert.strictEqual(listener.capture, true);
    const cases = [
      ['_blank', 'https://example.com/a?b#c', true],
      ['_blank', 'http://example.com/', true],
      ['_blank', 'mailto:someone@example.com', true],
      ['_blank', 'tel:+123', true],
      ['_BLANK', 'https://example.com/', true],
      ['_self', 'https://example.com/', false],
      ['', 'https://example.com/', false],
      ['_blank', 'ftp://example.com/', false],
      ['_blank', 'javascript:alert(1)', false],
      ['_blank', 'file:///etc/passwd', false],
      ['_blank', 'http:/x', false],
      ['_blank', '', false],
    ];
    for (const [target, href, opens] of cases) {
      page.posted.length = 0;
      const link = page.run('(t, h) => new HTMLAnchorElement(null, t, h)')(target, href);
      const inner = page.run('(p) => new HTMLElement(p)')(link);
      const prevented = click(page, inner);
      assert.strictEqual(prevented, opens, `${target} ${href}`);
      if (opens) {
        assert.strictEqual(page.posted.length, 1);
        assert.deepStrictEqual(JSON.parse(page.posted[0]),
          { cmd: 'plugin:shell|open', args: { path: href }, key: KEY });
      } else {
        assert.strictEqual(page.posted.length, 0, `${target} ${href}`);
      }
    }
    await settle();
  },

  async the_nearest_link_decides() {
    const page = makePage();
    const outer = page.run(`new HTMLAnchorElement(null, '_blank', 'https://outer.example/')`);
    const inner = page.run('(p) => new HTMLAnchorElement(p, "_self", "https://inner.example/")')(outer);
    assert.strictEqual(click(page, inner), false);
    const plain = page.run('new HTMLElement(null)');
    assert.strictEqual(click(page, plain), false);
    // Without composedPath, the parent chain is walked.
    const link = page.run(`new HTMLAnchorElement(null, '_blank', 'https://example.com/')`);
    const child = page.run('(p) => new HTMLElement(p)')(link);
    let prevented = false;
    for (const l of page.listeners) {
      l.fn({ target: child, preventDefault() { prevented = true; } });
    }
    assert.strictEqual(prevented, true);
    assert.strictEqual(page.posted.length, 1);
  },

  async odd_links_never_throw() {
    const page = makePage();
    const link = page.run(`new HTMLAnchorElement(null, '_blank', { toString() { throw new Error('x'); } })`);
    assert.strictEqual(click(page, link), false);
    for (const l of page.listeners) l.fn({});
  },

  async alert_calls_message_and_swallows_the_refusal() {
    const refusal = 'Command plugin:dialog|message not allowed by ACL';
    const page = makePage({ reply: () => Promise.reject(refusal) });
    assert.strictEqual(page.run(`window.alert('hello')`), undefined);
    assert.strictEqual(page.run(`window.alert()`), undefined);
    assert.strictEqual(page.run(`window.alert({ toString() { throw new Error('x'); } })`), undefined);
    assert.deepStrictEqual(page.posted.map((t) => JSON.parse(t)), [
      { cmd: 'plugin:dialog|message', args: { message: 'hello' }, key: KEY },
      { cmd: 'plugin:dialog|message', args: { message: '' }, key: KEY },
      { cmd: 'plugin:dialog|message', args: { message: '' }, key: KEY },
    ]);
    await settle();
  },

  async confirm_returns_the_refused_promise() {
    const refusal = 'Command plugin:dialog|confirm not allowed by ACL';
    const page = makePage({ reply: () => Promise.reject(refusal) });
    let caught;
    await page.run(`window.confirm('sure?')`).then(() => assert.fail('resolved'),
      (e) => { caught = e; });
    assert.strictEqual(caught, refusal);
    assert.deepStrictEqual(JSON.parse(page.posted[0]),
      { cmd: 'plugin:dialog|confirm', args: { message: 'sure?' }, key: KEY });
  },

  async helpers_do_nothing_without_the_bridge() {
    const context = vm.createContext({});
    vm.runInContext('globalThis.window = globalThis; window.alert = 1; window.confirm = 2;', context);
    context.addEventListener = () => assert.fail('listener added');
    vm.runInContext(scripts[1], context);
    vm.runInContext(scripts[2], context);
    assert.strictEqual(vm.runInContext('window.alert', context), 1);
    assert.strictEqual(vm.runInContext('window.confirm', context), 2);
  },
};

(async () => {
  const fn = scenarios[scenario];
  if (!fn) {
    console.log(`unknown scenario ${scenario}; known: ${Object.keys(scenarios).join(' ')}`);
    process.exit(2);
  }
  try {
    await fn();
    await settle();
    assert.deepStrictEqual(unhandled, [], 'unhandled rejections');
    console.log('ok');
    process.exit(0);
  } catch (e) {
    console.log(e && e.stack ? e.stack : String(e));
    process.exit(1);
  }
})();

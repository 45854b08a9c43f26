'use strict';
// Navigations of the main window to other web sites, by link click, by script, by a form and by a
// server redirect: each goes to the default browser (the recording xdg-open) with exactly its
// address, no request for it leaves, and the window stays on its page with its script running.
const h = require('../lib');
const nav = require('./common');

// [zone column, row, the action's name on the page, the address xdg-open must get]
const ACTIONS = [
  [0, 0, 'link', 'https://example.com/outside?q=1#frag'],
  // A host other than "localhost" that the fixture server would answer: a leak would show there.
  [1, 0, 'ip-link', 'http://127.0.0.1:8910/should-not-load.html'],
  [2, 0, 'script', 'https://example.org/by-script?x=1'],
  [1, 1, 'form', 'https://example.com/search?q=a+b%26c'],
  // The local server's host, but another scheme or port.
  [2, 1, 'https-localhost', 'https://localhost:8910/secure'],
  [0, 2, 'other-port', 'http://localhost:8911/port'],
];
const REDIRECT_TARGET = 'http://127.0.0.1:8910/should-not-load-either.html';

h.scenario('navigation.outside', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'outside.html' });
  const { app, win } = await nav.startMain(s, stage, 'outside: ready');

  // Clicks the zone; checks the browser got `address` and the page kept its document.
  let title = 'outside: ready';
  const refused = async (index, column, row, name, address, { stays = true } = {}) => {
    const { x, y } = nav.zoneCentre(column, row);
    await s.x.click(win.id, x, y);
    const calls = await nav.waitXdgOpenCount(s, index + 1);
    t.equal(`${name}: xdg-open got exactly ${address}`, calls[index], [address]);
    const now = await s.x.name(win.id);
    const next = `outside: ${index + 1} after ${name}`;
    // The title is the one before, or the one the page's timer sets next.
    if (stays) {
      t.check(`${name}: the window stays on its page`, now === title || now === next,
        `window name ${JSON.stringify(now)}`);
    }
    return { next, now };
  };

  for (const [index, [column, row, name, address]] of ACTIONS.entries()) {
    await t.step(`${name}: handed to the browser`, async () => {
      const { next } = await refused(index, column, row, name, address);
      t.equal(`${name}: the page's script still runs and the window title follows it`,
        await nav.nameBecomes(s, win, next), next);
      title = next;
    });
  }
  t.equal('one xdg-open call per refused navigation, nothing more', s.xdgOpenCalls().length, ACTIONS.length);
  t.equal('no outside page loaded in the window', nav.reports(app).filter((r) => r.kind === 'outside-page-loaded'),
    []);
  t.equal('the window still shows the page', await s.x.name(win.id), title);

  // A local page that the server redirects to another site: the redirect is a navigation too.
  await t.step('redirect: handed to the browser', async () => {
    const { next, now } = await refused(ACTIONS.length, 0, 1, 'redirect', REDIRECT_TARGET, { stays: false });
    t.check('redirect: the window stays on its page', now === title || now === next,
      `window name ${JSON.stringify(now)}`);
    t.equal('redirect: the window title follows the page', await nav.nameBecomes(s, win, next), next);
  });

  const leaked = nav.requests(app).filter((r) => r.url.startsWith('/should-not-load'));
  t.equal('no request of a refused navigation reached the server', leaked, []);
  t.equal('one more xdg-open call for the redirect', s.xdgOpenCalls().length, ACTIONS.length + 1);
  t.check('the program still runs', app.alive(), () => app.describe());
});

'use strict';
// Navigations inside frames are never decided: frames to outside addresses load (or fail) in their
// frame, a frame's own script may navigate it anywhere, and none of it reaches the default browser
// or moves the main page.
const h = require('../lib');
const nav = require('./common');

const THIRD = 'http://127.0.0.1:8910/frame-third.html';

h.scenario('navigation.frames', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'frames.html' });
  const { app, win } = await nav.startMain(s, stage, /^frames: /);

  await t.step('frames at start-up', async () => {
    // 127.0.0.1 is not the local server's host for the rules, but the fixture server answers it:
    // the frame loads, then its script navigates it to another such page, which loads too.
    const child = await nav.waitReport(app, 'frame-child');
    t.equal('a frame on another host loads in its frame', child.href, 'http://127.0.0.1:8910/frame-child.html');
    const second = await nav.waitReport(app, 'frame-second');
    t.equal('the frame\'s own navigation to another host loads in the frame', second.href,
      'http://127.0.0.1:8910/frame-second.html');
    // The local frame and the second page then send themselves to https://example.com/...
    await nav.waitReport(app, 'frame-local');
    const opened = await nav.watch(1500, () => s.xdgOpenCalls().length > 0);
    t.equal('no xdg-open call for any frame (https://example.invalid/frame, https://example.com/from-frame, ' +
      'https://example.com/from-local-frame, 127.0.0.1)', opened ? s.xdgOpenCalls() : [], []);
    const name = await nav.rawName(s, win);
    t.check('the main page stays (its own title, counting its frames\' loads)', /^frames: ext=\d+ ip=\d+ /.test(name),
      JSON.stringify(name));
  });

  await t.step('the main frame to the same kind of address is refused', async () => {
    const { x, y } = nav.zoneCentre(0, 0);
    await s.x.click(win.id, x, y);
    const calls = await nav.waitXdgOpenCount(s, 1);
    t.equal('xdg-open got the address', calls, [[THIRD]]);
    t.equal('its request never reached the server', nav.requests(app).filter((r) => r.url === '/frame-third.html'),
      []);
    t.check('the main page stays', /^frames: /.test(await nav.rawName(s, win)));
  });

  await nav.knownFault(t, 'a frame and a fetch of an address the main frame was refused',
    'after a main-frame navigation to an address is refused, the navigation module still takes that address ' +
    'for the page\'s own (webkit_web_page_get_uri keeps the refused address), so a later iframe or even a ' +
    'fetch() of the same address is taken for a main-frame navigation: each is refused and each opens the ' +
    'default browser (xdg-open) again', async () => {
      const { x, y } = nav.zoneCentre(1, 0);
      await s.x.click(win.id, x, y);
      await nav.waitReport(app, 'fetch-done');
      const opened = await nav.watch(1000, () => s.xdgOpenCalls().length > 1);
      t.equal('no further xdg-open call', opened ? s.xdgOpenCalls() : [[THIRD]], [[THIRD]]);
      const third = await nav.waitReport(app, 'frame-third', { timeout: 10000 });
      t.equal('the frame loads in its frame', third.top, 'frame');
      t.equal('the fetch reached the server too', nav.requests(app).filter((r) => r.url === '/frame-third.html')
        .length, 2);
    });

  t.check('the program still runs', app.alive(), () => app.describe());
});

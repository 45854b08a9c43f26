'use strict';
// The main window's title follows the page's title, each change replacing the one before, exactly
// as the page set it (nothing trimmed, added or shortened), ending on the last.
const h = require('../lib');
const nav = require('./common');

const TITLES = [
  'title: second',
  'Grüße — 標題 ✓ 🚀',
  'quotes " and \' and \\ backslash <b>not bold</b>',
  'long ' + '0123456789'.repeat(60),
  'title: second', // the same text again, after others
];

h.scenario('navigation.title', async (t) => {
  const s = await t.session({ wm: true });
  const stage = nav.stageNav(s, { page: 'title.html' });
  const { app, win } = await nav.startMain(s, stage, 'title: first');

  for (const [index, title] of TITLES.entries()) {
    await t.step(`title ${index + 1}`, async () => {
      const { x, y } = nav.zoneCentre(0, 0);
      await s.x.click(win.id, x, y);
      t.equal(`change ${index + 1}: the window's name follows (${title.length} characters)`,
        await nav.nameBecomes(s, win, title), title);
    });
  }

  await t.step('a burst of 25 changes', async () => {
    const { x, y } = nav.zoneCentre(1, 0);
    await s.x.click(win.id, x, y);
    const last = 'burst 25 of 25';
    t.equal('the window ends on the last title', await nav.nameBecomes(s, win, last), last);
    // No earlier title arrives after the last one.
    const later = await nav.watch(1000, async () => {
      const name = await nav.rawName(s, win);
      return name !== last && { name };
    });
    t.equal('and keeps it', later, null);
  });
  t.check('the program still runs', app.alive(), () => app.describe());
});

// The page with the keyboard alone, and what a screen reader hears, in Chromium and in Firefox
// ESR: Tab reaches only what is seen, the picture shows a ring in the program's yellow while
// it has the keys, every control gives the keys back to the game once used, a refused move is
// told in the page's one live region, and axe-core finds nothing on the menu, a game, the name
// entry and the list (its landmark rules included).
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { canvasRgb, differences, engineSessions, optimalGame, playGame, press, readPng } from './helpers.mjs';

const inEach = engineSessions();
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const DESKTOP = { viewport: { width: 1024, height: 768 } };

async function said(page, pattern) {
  await page.waitForFunction((p) => new RegExp(p).test(document.getElementById('said').textContent), pattern.source,
    { timeout: 5000 }).catch(async () => {
    assert.fail(`the live region says "${await page.textContent('#said')}", not ${pattern}`);
  });
}

// The element that has the focus: its id (a label's control by the label's), whether it is
// seen (a box, visibility; the list's file field by its label's), and its place.
const focus = (page) => page.evaluate(() => {
  const at = document.activeElement;
  const shown = at.closest('label') || at;
  const box = shown.getBoundingClientRect();
  return { id: at.id, seen: box.width > 0 && box.height > 0 && getComputedStyle(shown).visibility == 'visible' };
});

inEach('Tab reaches every control seen and nothing unseen, and the picture\'s ring shows at 3:1', async (session) => {
  const page = await session.openGame(DESKTOP);
  assert.deepEqual(await focus(page), { id: 'screen', seen: true });
  // The ring: the device pixels just outside the picture are the program's yellow, against
  // the page's black (19:1; 3:1 is asked).
  const ring = async () => {
    const shot = readPng(Buffer.from(await page.screenshot()));
    const box = await page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, middle: (r.top + r.bottom) / 2 };
    });
    const at = (x, y) => [...shot.rgb.subarray(3 * (Math.round(y) * shot.width + Math.round(x)), 3 * (Math.round(y) * shot.width + Math.round(x)) + 3)];
    return [at(box.left - 2.5, box.middle), at(box.right + 1.5, box.middle)];
  };
  const lum = ([r, g, b]) => [r, g, b].map((c) => c / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
    .reduce((s, c, i) => s + c * [0.2126, 0.7152, 0.0722][i], 0);
  for (const side of await ring()) assert.ok((lum(side) + 0.05) / (lum([0, 0, 0]) + 0.05) >= 3, `the ring is ${side}`);
  const reached = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    const at = await focus(page);
    assert.ok(at.seen, `Tab reached ${at.id || 'an element'} that is not seen (after ${reached.join(', ')})`);
    reached.push(at.id);
  }
  for (const id of ['toggle-pad', 'fullscreen', 'whole', 'save-list', 'load-list', 'clear-list', 'save-log'])
    assert.ok(reached.includes(id), `Tab never reaches ${id}: ${reached.join(', ')}`);
  // Away from the picture: no ring.
  assert.deepEqual((await ring()).map((c) => c.join(',')), ['0,0,0', '0,0,0']);
  await page.context().close();
});

inEach('after a click on any control the arrows play the game again', async (session) => {
  const page = await session.openGame(DESKTOP);
  page.on('dialog', (dialog) => dialog.dismiss());  // Lista törlése asks first
  await press(page, '1');
  await said(page, /^Új játék/);
  // Each click, then an arrow: the selection moves to the next peg with disks (the middle
  // one has none until the first move, so the game's own picture says where it is).
  const controls = ['#toggle-pad', '#toggle-pad', 'label.setting', 'label.setting', '#save-list', '#save-log', '#clear-list'];
  // Space on the checkbox toggles it and gives the keys back too.
  await page.focus('#whole');
  await press(page, 'Space');
  assert.equal((await focus(page)).id, 'screen', 'after Space on the checkbox');
  assert.equal(await page.evaluate(() => document.getElementById('whole').checked), true);
  let peg = 1;
  await press(page, 'ArrowUp');
  await said(page, /^Felemelted a legkisebb korongot a bal oldali rudacskáról/);
  for (const selector of controls) {
    await page.click(selector);
    await page.waitForTimeout(100);
    assert.equal((await focus(page)).id, 'screen', `after ${selector}`);
    const key = peg < 3 ? 'ArrowRight' : 'ArrowLeft';
    peg += peg < 3 ? 1 : -1;
    await press(page, key);
    const name = ['', 'bal oldali', 'középső', 'jobb oldali'][peg];
    await said(page, new RegExp(`^A legkisebb korong a ${name} rudacska fölött`));
  }
  assert.deepEqual(page.problems ?? [], []);
  await page.context().close();
});

inEach('a refused move is told in the one live region; the game itself stays silent', async (session) => {
  const page = await session.openGame(DESKTOP);
  const regions = await page.evaluate(() => document.querySelectorAll('[aria-live], [role=status], [role=alert], [role=log]').length);
  assert.equal(regions, 1);
  await press(page, '1');
  await said(page, /^Új játék/);
  for (const key of ['ArrowUp', 'ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight']) await press(page, key);
  await said(page, /^A kicsi korong a középső rudacska fölött/);
  const before = await canvasRgb(page);
  await press(page, 'ArrowDown');
  await said(page, /^Nem teheted le: a kicsi korong nem kerülhet kisebb korongra\.$/);
  // Said again at the next try, from the same picture.
  await press(page, 'Enter');
  await said(page, /^Nem teheted le/);
  assert.deepEqual(differences(await canvasRgb(page), before, [[70, 210, 140, 235]]).slice(0, 3), [], 'the game drew something');
  // A drop it takes is not refused.
  await press(page, 'ArrowRight');
  await press(page, 'ArrowDown');
  await said(page, /^Letetted a kicsi korongot a jobb oldali rudacskára/);
  await page.context().close();
});

inEach('axe-core finds nothing on the menu, a game, the name entry and the list', async (session) => {
  const page = await session.openGame(DESKTOP);
  const check = async (what) => {
    await page.addScriptTag({ path: AXE });
    const found = await page.evaluate(async () => {
      const result = await window.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
      });
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(found, [], what);
  };
  await check('the menu');
  await press(page, '1');
  await said(page, /^Új játék/);
  await check('a game');
  await playGame(page, optimalGame());
  await page.waitForFunction(() => window.kalku3State.naming, null, { timeout: 10000 });
  await check('the name entry');
  await page.keyboard.type('Anna', { delay: 60 });
  await press(page, 'Enter');
  await said(page, /^A legjobbak névsora/);
  await check('the list');
  await page.context().close();
});

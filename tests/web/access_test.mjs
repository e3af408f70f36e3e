// The page for fingers and for every pupil: controls a finger hits at four screen sizes, the
// keys beside the picture where that makes it larger; every control reachable with Tab and
// named in Hungarian, outlined at 3:1 at least, the focus never on a hidden element, and the
// game keeping its keys while the picture has the focus.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openPage, optimalGame, playGame, press, siteSession } from './helpers.mjs';

const session = siteSession();
before(() => session.start());
after(() => session.stop());

const SIZES = [{ width: 1024, height: 768 }, { width: 810, height: 1080 }, { width: 1280, height: 800 },
  { width: 390, height: 844 }];

// Every visible control of the page: its id or name, its box, and its outline's contrast
// against the page's black.
async function controls(page) {
  return page.evaluate(() => {
    const lin = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    const luminance = (css) => {
      const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => lin(Number(v) / 255));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    return [...document.querySelectorAll('#controls button, #controls .button, #controls label.setting, #pad button')]
      .filter((e) => e.offsetParent !== null && !e.hidden)
      .map((e) => {
        const box = e.getBoundingClientRect();
        const style = getComputedStyle(e);
        const border = style.borderTopWidth == '0px' ? null : (luminance(style.borderTopColor) + 0.05) / 0.05;
        return { name: e.id || e.getAttribute('aria-label') || e.textContent.trim(), x: box.x, y: box.y, w: box.width, h: box.height, border };
      });
  });
}

test('for fingers: every control 44 x 44 at least, the keys where the picture is larger', async () => {
  for (const viewport of SIZES) {
    const what = `${viewport.width} x ${viewport.height}`;
    const page = await session.openGame({ viewport, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
    for (const c of await controls(page)) {
      assert.ok(c.w >= 44 && c.h >= 44, `${what}: ${c.name} is ${c.w} x ${c.h}`);
      assert.ok(c.x >= 0 && c.y >= 0 && c.x + c.w <= viewport.width + 0.5 && c.y + c.h <= viewport.height + 0.5,
        `${what}: ${c.name} is off the screen`);
    }
    const picture = await page.locator('#screen').boundingBox();
    const pad = await page.locator('#pad').boundingBox();
    const apart = pad.x >= picture.x + picture.width || pad.y >= picture.y + picture.height;
    assert.ok(apart, `${what}: the keys overlap the picture`);
    // Landscape tablets: beside, where the picture is larger than with the keys below.
    assert.equal(pad.x >= picture.x + picture.width, viewport.width > viewport.height, `${what}: where the keys go`);
    console.log(`${what}: picture ${Math.round(picture.width)} x ${Math.round(picture.height)} CSS px, ` +
        `${Math.round(100 * picture.width * picture.height / (viewport.width * viewport.height))} % of the screen`);
    await page.context().close();
  }
});

test('for every pupil: Tab reaches the controls, Hungarian names, outlines of 3:1, no focus on a hidden element', async () => {
  const context = await session.browser.newContext({ viewport: { width: 1024, height: 768 } });
  // Counts the page's requests for persistent storage.
  await context.addInitScript(() => {
    window.persistAsked = 0;
    if (navigator.storage) navigator.storage.persist = () => { window.persistAsked++; return Promise.resolve(true); };
  });
  const page = await openPage(context, session.base);
  // Names: every control has one, none of them English.
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const named = nodes.filter((n) => !n.ignored && ['button', 'checkbox'].includes(n.role?.value)).map((n) => n.name?.value);
  assert.ok(named.length >= 6, named.join(', '));
  for (const name of named) {
    assert.ok(name && name.trim(), 'a control without a name');
    assert.doesNotMatch(name, /\b(Up|Down|Left|Right|Backspace|Restart|Keys|Save|Load|Clear)\b/, name);
  }
  for (const c of await controls(page)) if (c.border !== null) assert.ok(c.border >= 3, `${c.name}: outline ${c.border.toFixed(2)}:1`);

  // Tab from the picture goes through the controls; the game does not take it.
  await page.focus('#screen');
  const reached = new Set();
  for (let i = 0; i < 20; ++i) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.closest('label')?.id || ''));
  }
  for (const id of ['toggle-pad', 'fullscreen', 'whole', 'save-list', 'load-list', 'clear-list'])
    assert.ok(reached.has(id), `Tab never reaches ${id}: ${[...reached].join(', ')}`);
  // Enter on a control presses it, and the game does not see it.
  await page.focus('#toggle-pad');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#toggle-pad', 'aria-pressed'), 'true');
  assert.match(await page.textContent('#said'), /^Főmenü/);
  // With the picture focused the game has its keys again: a whole game and its name.
  await page.focus('#screen');
  await press(page, '1');
  await page.waitForTimeout(300);
  await playGame(page, optimalGame());
  await page.waitForFunction(() => window.kalku3State.naming, null, { timeout: 5000 });
  const focus = () => page.evaluate(() => {
    const at = document.activeElement;
    return { id: at.id, hidden: !!at.closest('[aria-hidden="true"], [hidden]'), name: at.getAttribute('aria-label') };
  });
  assert.deepEqual(await focus(), { id: 'keys', hidden: false, name: 'Név beírása' });
  await page.keyboard.type('Éva', { delay: 60 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /^A legjobbak névsora\. 1\. Éva, 31 húzás/.test(document.getElementById('said').textContent));
  assert.deepEqual(await focus(), { id: 'screen', hidden: false, name: await page.getAttribute('#screen', 'aria-label') });
  // The first result in the list asked for persistent storage, once.
  assert.equal(await page.evaluate(() => window.persistAsked), 1);
  assert.equal(await page.evaluate(() => window.kalku3State.persist), 'granted');
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

// The game on a tablet: on-screen keys (real buttons named as the runner names its keys)
// beside or below the picture, played by taps; a held key repeats; no tap opens the soft
// keyboard or takes the focus from the game.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { expectPicture, runHeadless, siteSession } from './helpers.mjs';

const session = siteSession();
before(() => session.start());
after(() => session.stop());

const KEYS = ['Balra', 'Jobbra', 'Fel', 'Le', 'Enter', 'Esc: vissza, vége', '1: játék', '2: legjobbak névsora', 'Visszatörlés'];
const CLOCK = [70, 210, 140, 235];  // the game's seconds: real time here, virtual in the runner

// Touches the button a while through the browser's touch input (touchstart ... touchend).
async function hold(page, cdp, name, ms) {
  const box = await page.getByRole('button', { name, exact: true }).boundingBox();
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
  await page.waitForTimeout(ms);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await page.waitForTimeout(60);
}

test('on a tablet the on-screen keys play the game, and a held one repeats', async () => {
  const ref = runHeadless('wait 500\npress 1\nwait 300\npress Up Right\nwait 200\nshot tapped.png\n' +
      'press Left\nwait 100\ndown Right\nwait 900\nup Right\nwait 200\nshot held.png\npress Esc\nwait 300\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    for (const viewport of [{ width: 1180, height: 820 }, { width: 820, height: 1180 }]) {
      const what = `${viewport.width} x ${viewport.height}`;
      const page = await session.openGame({ viewport, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
      const cdp = await page.context().newCDPSession(page);
      // All the keys, as buttons, beside (landscape) or below (portrait) the picture.
      for (const name of KEYS) assert.ok(await page.getByRole('button', { name, exact: true }).isVisible(), `${what}: ${name}`);
      const picture = await page.locator('#screen').boundingBox();
      const pad = await page.locator('#pad').boundingBox();
      if (viewport.width > viewport.height) assert.ok(pad.x >= picture.x + picture.width, what);
      else assert.ok(pad.y >= picture.y + picture.height, what);
      assert.ok(pad.x + pad.width <= viewport.width && pad.y + pad.height <= viewport.height, what);

      for (const name of ['1: játék', 'Fel', 'Jobbra']) {
        await page.getByRole('button', { name, exact: true }).tap();
        await page.waitForTimeout(name === '1: játék' ? 300 : 100);
      }
      await expectPicture(page, ref.shot('tapped.png'), `${what}: a disk carried by taps`, [CLOCK]);
      await page.getByRole('button', { name: 'Balra', exact: true }).tap();
      await hold(page, cdp, 'Jobbra', 900);
      await expectPicture(page, ref.shot('held.png'), `${what}: a held key`, [CLOCK]);
      // Taps leave the focus with the picture; the text catcher asks for no soft keyboard.
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
      assert.equal(await page.getAttribute('#keys', 'inputmode'), 'none');
      await page.context().close();
    }
  } finally {
    ref.done();
  }
});

test('on a computer the keys come with the Billentyűk button, and the choice is kept', async () => {
  const page = await session.openGame();
  const left = page.getByRole('button', { name: 'Balra', exact: true });
  assert.equal(await left.isVisible(), false);
  const toggle = page.getByRole('button', { name: 'Billentyűk' });
  await toggle.click();
  assert.equal(await left.isVisible(), true);
  assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
  await page.reload();
  await page.waitForFunction(() => window.kalku3FirstFrame !== undefined);
  assert.equal(await left.isVisible(), true);
  await page.getByRole('button', { name: 'Billentyűk' }).click();
  assert.equal(await left.isVisible(), false);
  await page.context().close();
});

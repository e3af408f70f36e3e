// The page as a pupil's tablet app, by touch alone, at the sizes of a small and a large
// tablet (both ways round) and a phone: taps on the picture play a whole game, a name with
// é, ő, ű comes from a soft keyboard in one piece and from an input method's composition,
// and the live region says what happened.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { FIRST_SECONDS, expectPicture, optimalGame, optimalTaps, runHeadless, siteSession } from './helpers.mjs';

const session = siteSession();
before(() => session.start());
after(() => session.stop());

const SIZES = [{ width: 1024, height: 768 }, { width: 810, height: 1080 }, { width: 1280, height: 800 },
  { width: 390, height: 844 }, { width: 844, height: 390 }];
const TABLET = { deviceScaleFactor: 2, hasTouch: true, isMobile: true };
const PEG_X = { 1: 150, 2: 320, 3: 490 };
const NAME = 'Szűts Győző Péter';
const CLOCK = [70, 210, 140, 235];  // the game's seconds: real time here, virtual in the runner

// A tap on the point (x, y) of the 640 x 480 picture, wherever the page shows it.
async function tapPicture(page, x, y) {
  const box = await page.locator('#screen').boundingBox();
  await page.touchscreen.tap(box.x + (x + 0.5) * box.width / 640, box.y + (y + 0.5) * box.height / 480);
}


// The name of rank 1 as the browser keeps the list now, in CWI-2 bytes.
async function firstName(page) {
  return page.evaluate(() => {
    const list = FS.readFile('/save/kalku3.dat');
    return Array.from(list.subarray(1, 1 + list[0]));
  });
}

const CWI2 = { é: 0x82, ő: 0x93, ű: 0x96 };
const bytesOf = (text) => [...text].map((c) => CWI2[c] ?? c.charCodeAt(0));

// What the live region says, waited for.
async function said(page, pattern) {
  await page.waitForFunction((p) => new RegExp(p).test(document.getElementById('said').textContent), pattern.source,
    { timeout: 5000 }).catch(async () => {
    assert.fail(`the live region says "${await page.textContent('#said')}", not ${pattern}`);
  });
}

test('by touch alone: a whole game by taps on the pegs, a name by soft keyboard and composition, the list', async () => {
  // The runner's pictures of the same game: the name half typed, then whole, then the list.
  const ref = runHeadless(`wait 500\npress 1\nwait 200\npress ${optimalGame().join(' ')}\nwait 1500\n` +
      'type Szűts Győző \nwait 300\nshot half.png\ntype Péter\nwait 300\nshot whole.png\n' +
      'press Enter\nwait 300\nshot list.png\npress Space\nwait 300\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    for (const viewport of SIZES) {
      const what = `${viewport.width} x ${viewport.height}`;
      const page = await session.openGame({ viewport, ...TABLET });
      const cdp = await page.context().newCDPSession(page);
      await said(page, /^Főmenü\./);
      await tapPicture(page, 320, 350);  // Esc's button: nothing
      await tapPicture(page, 320, 230);
      await said(page, /^Új játék: mind az öt korong a bal oldali rudacskán\./);
      for (const peg of optimalTaps()) {
        await tapPicture(page, PEG_X[peg], 400);
        await page.waitForTimeout(120);
      }
      await said(page, /^Gratulálok, megoldottad 31 húzással, \d+ másodperc alatt\. Bekerültél/);
      // The name entry: a tap opens the soft keyboard.
      await tapPicture(page, 320, 300);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'keys', what);
      assert.equal(await page.getAttribute('#keys', 'inputmode'), 'text', what);
      // Twelve characters in one piece, then a word composed letter by letter: the picture
      // (and so the list) shows it as it grows.
      await cdp.send('Input.insertText', { text: 'Szűts Győző ' });
      await expectPicture(page, ref.shot('half.png'), `${what}: twelve characters in one piece`, [CLOCK]);
      for (const part of ['P', 'Pe', 'Pé', 'Pét', 'Péte', 'Péter']) {
        await cdp.send('Input.imeSetComposition', { text: part, selectionStart: part.length, selectionEnd: part.length });
        await page.waitForTimeout(80);
      }
      await expectPicture(page, ref.shot('whole.png'), `${what}: the word being composed`, [CLOCK]);
      // The on-screen Enter while the word is still composed: the word stands, the entry
      // ends, and the page leaves the name mode.
      await page.getByRole('button', { name: 'Enter', exact: true }).tap();
      await said(page, new RegExp(`^A legjobbak névsora\\. 1\\. ${NAME}, 31 húzás, \\d+ másodperc\\. 2\\. ismeretlen`));
      await expectPicture(page, ref.shot('list.png'), `${what}: the list after the game`, [FIRST_SECONDS]);
      assert.deepEqual(await firstName(page), bytesOf(NAME), what);
      assert.equal(await page.getAttribute('#keys', 'inputmode'), 'none', what);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', what);
      // A tap on the list is any key; the menu's "2" shows the list again.
      await tapPicture(page, 320, 240);
      await said(page, /^Főmenü\./);
      await tapPicture(page, 320, 290);
      await said(page, /^A legjobbak névsora\./);
      await tapPicture(page, 20, 460);
      await said(page, /^Főmenü\./);
      assert.deepEqual(page.problems, []);
      await page.context().close();
    }
  } finally {
    ref.done();
  }
});

test('a word and its Enter together end the name entry and leave the name mode', async () => {
  const page = await session.openGame({ viewport: SIZES[0], ...TABLET });
  const cdp = await page.context().newCDPSession(page);
  await tapPicture(page, 320, 230);
  await page.waitForTimeout(300);
  for (const peg of optimalTaps()) {
    await tapPicture(page, PEG_X[peg], 400);
    await page.waitForTimeout(120);
  }
  await said(page, /Bekerültél/);
  await tapPicture(page, 320, 300);
  await cdp.send('Input.insertText', { text: 'Ősz Ádám\n' });
  await said(page, /^A legjobbak névsora\. 1\. Ősz Ádám, 31 húzás/);
  assert.equal(await page.getAttribute('#keys', 'inputmode'), 'none');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  await page.context().close();
});

// Every control a pupil can see, tapped in every state of the game on the touch screens of
// tablets and phones: it does what it says, gives the keys back to the picture, and leaves
// the game where it was; a control that would not work now (or would lose the result being
// named) is not seen. The state x control table is CASES below; the tab's own game goes on
// to the end, and the name entered after every tap is in the list.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { canvasRgb, differences, optimalTaps, siteSession, waitForMenu } from './helpers.mjs';

const session = siteSession();
before(() => session.start());
after(() => session.stop());

const SIZES = [{ width: 1024, height: 768 }, { width: 810, height: 1080 }, { width: 1280, height: 800 },
  { width: 390, height: 844 }, { width: 844, height: 390 }];
const TOUCH = { deviceScaleFactor: 2, hasTouch: true, isMobile: true };
const PEG_X = { 1: 150, 2: 320, 3: 490 };
const CLOCK = [70, 210, 140, 235];  // the game's seconds go on meanwhile

// The controls under the picture, by the element a finger taps.
const CONTROL = {
  restart: '#restart', here: '#here', keys: '#toggle-pad', full: '#fullscreen', whole: 'label.setting',
  saveList: '#save-list', loadList: '#load-label', clearList: '#clear-list', saveLog: '#save-log',
};

// What a tap on each control must do (on `page`), with the game left as it was.
const EFFECT = {
  // The on-screen keys come and go, and come back as they were.
  async keys(page) {
    const was = await page.getAttribute('#toggle-pad', 'aria-pressed');
    await page.locator(CONTROL.keys).tap();
    assert.notEqual(await page.getAttribute('#toggle-pad', 'aria-pressed'), was);
    assert.equal(await page.locator('#pad').isVisible(), was === 'false');
    await page.locator(CONTROL.keys).tap();
    assert.equal(await page.getAttribute('#toggle-pad', 'aria-pressed'), was);
  },
  async full(page) {
    await page.locator(CONTROL.full).tap();
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => !document.fullscreenElement);
  },
  async whole(page) {
    const was = await page.isChecked('#whole');
    await page.locator(CONTROL.whole).tap();
    assert.equal(await page.isChecked('#whole'), !was);
    await page.locator(CONTROL.whole).tap();
    assert.equal(await page.isChecked('#whole'), was);
  },
  async saveList(page) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator(CONTROL.saveList).tap()]);
    assert.equal(download.suggestedFilename(), 'kalku3.dat');
  },
  async saveLog(page) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator(CONTROL.saveLog).tap()]);
    assert.equal(download.suggestedFilename(), 'kalku3-naplo.csv');
  },
  // The file picker opens; the pupil closes it without a file.
  async loadList(page) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator(CONTROL.loadList).tap()]);
    await chooser.setFiles([]);
  },
  // The question comes; the pupil says no.
  async clearList(page) {
    let asked = '';
    page.once('dialog', (dialog) => {
      asked = dialog.message();
      dialog.dismiss();
    });
    await page.locator(CONTROL.clearList).tap();
    assert.match(asked, /Törlöd a listát\?/);
  },
};

// State x control: the controls seen in each state (the rest must not be). In the name
// entry the list cannot be loaded or cleared (the program would start again, and the result
// being named would be lost); a tab that waits for the game offers only what works there.
const PLAYING = ['keys', 'full', 'whole', 'saveList', 'loadList', 'clearList', 'saveLog'];
const CASES = {
  menu: PLAYING,
  game: PLAYING,
  'disk lifted': PLAYING,
  'name entry': ['keys', 'full', 'whole', 'saveList', 'saveLog'],
  list: PLAYING,
  'second tab': ['here', 'full', 'whole'],
};

async function seen(page) {
  return page.evaluate((controls) => Object.entries(controls).filter(([, selector]) => {
    const e = document.querySelector(selector);
    const box = e.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && getComputedStyle(e).visibility == 'visible';
  }).map(([name]) => name), CONTROL);
}

const focused = (page) => page.evaluate(() => document.activeElement.id);

// Taps every control seen in `state` and checks what follows.
async function tapEverything(page, state, what) {
  const expected = CASES[state];
  assert.deepEqual((await seen(page)).sort(), [...expected].sort(), `${what}, ${state}: the controls seen`);
  const holder = state == 'name entry' ? 'keys' : 'screen';
  for (const control of expected) {
    if (control == 'here') continue;  // last: it changes the state
    const where = `${what}, ${state}, ${control}`;
    const picture = await canvasRgb(page);
    const naming = await page.evaluate(() => window.kalku3State.naming);
    await EFFECT[control](page).catch((e) => assert.fail(`${where}: ${e.message}`));
    await page.waitForTimeout(100);
    assert.equal(await focused(page), holder, `${where}: the keys are not back with the game`);
    assert.deepEqual(differences(await canvasRgb(page), picture, [CLOCK]).slice(0, 3), [], `${where}: the game moved`);
    const now = await page.evaluate(() => ({ phase: window.kalku3State.phase, naming: window.kalku3State.naming }));
    if (state != 'second tab') assert.deepEqual(now, { phase: 'running', naming }, where);
  }
}

async function tapPicture(page, x, y) {
  const box = await page.locator('#screen').boundingBox();
  await page.touchscreen.tap(box.x + (x + 0.5) * box.width / 640, box.y + (y + 0.5) * box.height / 480);
}

async function said(page, pattern) {
  await page.waitForFunction((p) => new RegExp(p).test(document.getElementById('said').textContent), pattern.source,
    { timeout: 5000 }).catch(async () => {
    assert.fail(`the live region says "${await page.textContent('#said')}", not ${pattern}`);
  });
}


for (const viewport of SIZES) {
  const what = `${viewport.width} x ${viewport.height}`;
  test(`${what}: every control seen in every state works and loses nothing`, async () => {
    const context = await session.browser.newContext({ viewport, ...TOUCH });
    const page = await context.newPage();
    await page.goto(session.base);
    await waitForMenu(page);
    await said(page, /^Főmenü\./);
    await tapEverything(page, 'menu', what);
    await tapPicture(page, 320, 230);
    await said(page, /^Új játék/);
    await tapEverything(page, 'game', what);
    const taps = optimalTaps();
    await tapPicture(page, PEG_X[taps[0]], 400);
    await said(page, /^Felemelted/);
    await tapEverything(page, 'disk lifted', what);
    for (const peg of taps.slice(1)) {
      await tapPicture(page, PEG_X[peg], 400);
      await page.waitForTimeout(120);
    }
    await said(page, /Bekerültél/);
    await tapPicture(page, 320, 300);  // the soft keyboard
    await tapEverything(page, 'name entry', what);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Input.insertText', { text: 'Kovács Éva\n' });
    await said(page, /^A legjobbak névsora\. 1\. Kovács Éva, 31 húzás/);
    await tapEverything(page, 'list', what);
    await tapPicture(page, 320, 240);
    await said(page, /^Főmenü\./);

    // A second tab waits for the game; "Itt játszom" takes it over, and the first one offers
    // to start again (to wait in its turn).
    const second = await context.newPage();
    await second.goto(session.base);
    await second.waitForFunction(() => /már fut egy másik lapon/.test(document.getElementById('status').textContent));
    await tapEverything(second, 'second tab', `${what}, second tab`);
    await second.locator(CONTROL.here).tap();
    await waitForMenu(second);
    await said(second, /^Főmenü\./);
    assert.equal(await focused(second), 'screen');
    await page.waitForFunction(() => /másik lapon folytatódik/.test(document.getElementById('status').textContent));
    assert.deepEqual(await seen(page), ['restart', 'full', 'whole', 'saveLog'], `${what}: the tab that lost the game`);
    assert.deepEqual(await seen(second), PLAYING, `${what}: the tab that took the game`);
    // The list the second tab reads has the name.
    assert.match(await (async () => {
      await tapPicture(second, 320, 290);
      await said(second, /^A legjobbak névsora/);
      return second.textContent('#said');
    })(), /1\. Kovács Éva, 31 húzás/);
    await context.close();
  });
}

test('"Itt játszom" in the only tab: not seen, and a click on it anyway takes nothing away', async () => {
  const context = await session.browser.newContext({ viewport: SIZES[0], ...TOUCH });
  const page = await context.newPage();
  await page.goto(session.base);
  await waitForMenu(page);
  assert.equal(await page.locator('#here').isVisible(), false);
  // A script (or an old page's rule) that shows it: the playing tab does not take the game
  // from itself.
  await page.evaluate(() => { document.getElementById('here').click(); });
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.kalku3State.phase), 'running');
  await tapPicture(page, 320, 230);
  await said(page, /^Új játék/);
  await context.close();
});

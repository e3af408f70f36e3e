// The page's own lines in the reader's language: Hungarian for a browser set to Hungarian,
// English for any other, from the one table of src/hosts/web/page/messages.js; the class
// link's game log setting as the page reads it.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { TEXTS, logSetting } from '../../src/hosts/web/page/messages.js';
import { openPage, optimalGame, playGame, press, siteSession } from './helpers.mjs';

const session = siteSession();
before(() => session.start());
after(() => session.stop());

// Fills {1}, {2}... as the page does.
const fill = (text, ...args) => text.replace(/\{(\d)\}/g, (m, n) => String(args[n - 1]));

for (const [locale, index, lang] of [['hu-HU', 0, 'hu'], ['en-US', 1, 'en'], ['de-DE', 1, 'en']]) {
  test(`the page's lines with navigator.language ${locale}`, async () => {
    const page = await session.openGame({ locale });
    try {
      assert.equal(await page.evaluate(() => navigator.language), locale);
      assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
      const status = () => page.locator('#status').textContent();
      assert.equal(await status(), TEXTS.help[index]);
      const seen = await page.evaluate(() => ({
        save: document.getElementById('save-list').textContent,
        load: document.getElementById('load-label').firstChild.textContent,
        screen: document.getElementById('screen').getAttribute('aria-label'),
        whole: document.getElementById('whole').parentNode.textContent.trim(),
      }));
      assert.equal(seen.save, index ? 'Save the list' : 'Lista mentése');
      assert.equal(seen.load, index ? 'Load a list' : 'Lista betöltése');
      assert.match(seen.screen, index ? /^The game's screen/ : /^A játék képernyője/);
      assert.equal(seen.whole, index ? 'Whole multiples' : 'Egész szorzó');
      // A file that is no list is refused with the reason, in the same language.
      await page.locator('#load-list').setInputFiles({ name: 'rossz.dat', mimeType: 'application/octet-stream',
        buffer: Buffer.alloc(10) });
      await page.waitForFunction((want) => document.getElementById('status').textContent == want,
        fill(TEXTS['not-a-list'][index], 'rossz.dat', fill(TEXTS['list-size'][index], 10)));
      assert.deepEqual(page.problems, []);
    } finally {
      await page.context().close();
    }
  });
}

test('every page line has its Hungarian and its English, with the same placeholders', () => {
  for (const [key, texts] of Object.entries(TEXTS)) {
    assert.equal(texts.length, 2, key);
    const marks = (s) => [...s.matchAll(/\{\d\}/g)].map((m) => m[0]).sort().join();
    assert.equal(marks(texts[0]), marks(texts[1]), key);
    assert.doesNotMatch(texts[0], /rúd|Lépés/, key);  // the game's words: rudacska, húzás
  }
});

test('the class link\'s game log setting', () => {
  const cases = [['', 'on'], ['?osztaly=5b/', 'on'], ['?osztaly=5b/&naplo=be', 'on'], ['?osztaly=5b/&naplo=ki', 'off'],
    ['?naplo=nevnelkul&osztaly=5b/', 'no-full-name'], ['?naplo=off', 'off'], ['?naplo=no-full-name', 'no-full-name'],
    ['?naplo=valami', 'off']];
  for (const [search, want] of cases) assert.equal(logSetting(search), want, search);
});

// The log as `Napló mentése` downloads it.
async function downloadedLog(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.locator('#save-log').click()]);
  return readFileSync(await file.path(), 'utf8');
}

test('naplo=ki keeps no log line of a solved game; without it the line is there', async () => {
  for (const [search, lines] of [['?naplo=ki', 1], ['', 2]]) {
    const context = await session.browser.newContext({ viewport: { width: 800, height: 620 }, acceptDownloads: true });
    try {
      const page = await openPage(context, session.base + 'index.html' + search);
      await press(page, '1');
      await playGame(page, optimalGame());
      await page.waitForFunction(() => window.kalku3State.naming, null, { timeout: 5000 });
      await page.keyboard.type('Kata', { delay: 20 });
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !window.kalku3State.naming, null, { timeout: 5000 });
      const log = await downloadedLog(page);
      assert.equal(log.split('\r\n').filter(Boolean).length, lines, `${search}: ${log}`);
    } finally {
      await context.close();
    }
  }
});

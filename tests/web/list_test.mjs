// The best-pupils list in the browser: kept the moment it changes (a reload right after the
// name loses nothing), downloaded as the program writes it, loaded from a file and cleared.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import {
  FIRST_SECONDS, engineSessions, expectPicture, optimalGame, playGame, press, runHeadless, siteSession, state,
  waitForMenu, wonGameScript,
} from './helpers.mjs';

const session = siteSession();
before(() => session.start());
after(() => session.stop());
// The tests that need no interface of Chromium alone, in each engine.
const inEach = engineSessions();

// A list of ten made-up pupils, as a score file holds it.
function sampleList() {
  const bytes = Buffer.alloc(250);
  ['Anna', 'Bence', 'Csilla', 'Dóra', 'Emese', 'Feri', 'Gábor', 'Hajni', 'Ildi', 'Jenő'].forEach((name, i) => {
    const cp437 = [...name].map((c) => ({ ó: 0xa2, á: 0xa0, ő: 0x93 })[c] ?? c.charCodeAt(0));
    bytes[25 * i] = cp437.length;
    cp437.forEach((b, j) => { bytes[25 * i + 1 + j] = b; });
    bytes.writeInt16LE(31 + 2 * i, 25 * i + 21);
    bytes.writeUInt16LE(40 + 7 * i, 25 * i + 23);
  });
  return bytes;
}

// The list screen the native runner draws for a score file (null: none, the defaults).
function listScreen(file) {
  const ref = runHeadless('wait 500\npress 2\nwait 300\nshot list.png\npress Space\nwait 300\npress Esc\nwait 300\n',
    file ? { 'kalku3.dat': file } : {});
  try {
    assert.equal(ref.code, 0, ref.stdout);
    return ref.shot('list.png');
  } finally {
    ref.done();
  }
}

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Lista mentése' }).click()]);
  assert.equal(file.suggestedFilename(), 'kalku3.dat');
  return readFileSync(await file.path());
}

test('a result is kept from the Enter that ends the name: a reload at once keeps it, the download is what the program writes', async () => {
  const keys = optimalGame();
  const ref = runHeadless(wonGameScript(keys, 'Kata'));
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const page = await session.openGame();
    const inputMode = () => page.getAttribute('#keys', 'inputmode');
    await press(page, '1');
    await playGame(page, keys);
    assert.equal(await inputMode(), 'none', 'no soft keyboard during the play');
    await page.waitForFunction(() => window.kalku3State.naming, null, { timeout: 5000 });
    assert.equal(await inputMode(), 'text', 'the soft keyboard for the name');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
    await page.keyboard.type('Kata', { delay: 20 });
    await page.keyboard.press('Enter');
    // No Esc, no pause: the page goes away as a closed tab does.
    await page.reload();
    await waitForMenu(page);
    assert.equal(await inputMode(), 'none');
    await press(page, '2');
    await expectPicture(page, ref.shot('list.png'), 'the list after the reload', [FIRST_SECONDS]);

    // The download: the program's own file but for the seconds of the game (real time here).
    const saved = await download(page);
    const written = readFileSync(`${ref.dir}/kalku3.dat`);
    assert.equal(saved.length, 250);
    assert.deepEqual(saved.subarray(0, 23), written.subarray(0, 23));
    assert.deepEqual(saved.subarray(25), written.subarray(25));
    // ... and byte for byte what the program itself writes when it ends.
    await press(page, 'Space');
    await press(page, 'Escape');
    await page.waitForFunction(() => window.kalku3State.phase === 'ended', null, { timeout: 10000 });
    const atEnd = Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat'))));
    assert.deepEqual(atEnd, saved);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  } finally {
    ref.done();
  }
});

inEach('a list IndexedDB has not taken yet when the page goes comes back at the next start', async (session) => {
  const keys = optimalGame();
  const ref = runHeadless(wonGameScript(keys, 'Kata'));
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const page = await session.openGame();
    await press(page, '1');
    await playGame(page, keys);
    await page.waitForFunction(() => window.kalku3State.naming, null, { timeout: 5000 });
    // From here IndexedDB never finishes a write, as on a busy tablet whose tab is closed
    // before its commit: only what the page held elsewhere can bring the name back.
    await page.evaluate(() => { IDBFS.syncfs = () => {}; });
    await page.keyboard.type('Kata', { delay: 20 });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !window.kalku3State.naming, null, { timeout: 5000 });
    await page.reload();
    await waitForMenu(page);
    await press(page, '2');
    await expectPicture(page, ref.shot('list.png'), 'the list after the reload', [FIRST_SECONDS]);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  } finally {
    ref.done();
  }
});

test('a list is loaded from a file after a confirmation, and restarts the program with it', async () => {
  const good = sampleList();
  const expected = listScreen(good);
  const defaults = listScreen(null);
  const page = await session.openGame();
  const stored = () => page.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat')).join(','));
  const before = await stored();
  const load = (name, buffer) => page.getByLabel('Lista betöltése').setInputFiles({ name, mimeType: 'application/octet-stream', buffer });
  const dialogs = [];
  let answer = true;
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    answer ? d.accept() : d.dismiss();
  });

  // Not a list the program could have written: refused with a line, no question, nothing
  // changes. Not 250 bytes (a picture of 2,653 bytes among them), or a record with fewer
  // moves than the puzzle needs (a count over 32,767 is stored negative).
  const withMoves = (rank, moves) => {
    const bytes = Buffer.from(good);
    bytes.writeInt16LE(moves, 25 * rank - 4);
    return bytes;
  };
  const refused = [
    [good.subarray(0, 0), '0 bájt'], [good.subarray(0, 249), '249 bájt'],
    [Buffer.concat([good, Buffer.alloc(1)]), '251 bájt'], [Buffer.alloc(2653, 0x89), '2653 bájt'],
    [withMoves(3, -15439), 'a 3. helyen -15439 húzás'], [withMoves(10, 30), 'a 10. helyen 30 húzás'],
    [withMoves(1, 0), 'a 1. helyen 0 húzás'],
  ];
  for (const [file, why] of refused) {
    await load('rossz.dat', file);
    await page.waitForFunction((w) => document.getElementById('status').textContent.includes(w), why);
    assert.match(await page.textContent('#status'), /„rossz\.dat” nem lista: .*A lista nem változott/);
    assert.equal(await stored(), before);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  }
  assert.deepEqual(dialogs, []);

  // The question answered no: nothing changes either.
  answer = false;
  await load('kalku3.dat', good);
  await page.waitForTimeout(200);
  assert.equal(dialogs.length, 1);
  assert.match(dialogs[0], /Betöltöd a listát/);
  assert.equal(await stored(), before);

  // A good file.
  answer = true;
  await Promise.all([page.waitForNavigation(), load('KALKU3.DAT', good)]);
  await waitForMenu(page);
  await press(page, '2');
  await expectPicture(page, expected, 'the loaded list');
  await press(page, 'Space');
  assert.deepEqual(await download(page), good);

  // Clearing: the ten defaults.
  await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Lista törlése' }).click()]);
  assert.match(dialogs.at(-1), /Törlöd a listát/);
  await waitForMenu(page);
  await press(page, '2');
  await expectPicture(page, defaults, 'the cleared list');
  await press(page, 'Space');

  // Into the cleared list, one with a name length over 20: read as 20, as the program reads it.
  const longName = Buffer.from(good);
  longName[0] = 200;
  await Promise.all([page.waitForNavigation(), load('KALKU3.DAT', longName)]);
  await waitForMenu(page);
  await press(page, '2');
  await expectPicture(page, listScreen(longName), 'the loaded list with a name length of 200');
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('without IndexedDB a loaded list still reaches the restarted program', async () => {
  const good = sampleList();
  const expected = listScreen(good);
  const context = await session.browser.newContext();
  await context.addInitScript(() => Object.defineProperty(window, 'indexedDB', { value: undefined }));
  const page = await context.newPage();
  page.on('dialog', (d) => d.accept());
  await page.goto(session.base);
  await waitForMenu(page);
  assert.equal((await state(page)).storage, 'unavailable');
  // A file that is no list (here 4 MiB) is refused before any hand-over; a list reaches the
  // restarted program.
  await page.getByLabel('Lista betöltése').setInputFiles({ name: 'nagy.dat', mimeType: 'application/octet-stream',
    buffer: Buffer.concat([good, Buffer.alloc(4 << 20, 0x55)]) });
  await page.waitForFunction(() => /nem lista: 4194554 bájt/.test(document.getElementById('status').textContent));
  for (const buffer of [good]) {
    await Promise.all([page.waitForNavigation(),
      page.getByLabel('Lista betöltése').setInputFiles({ name: 'kalku3.dat', mimeType: 'application/octet-stream', buffer })]);
    await waitForMenu(page);
    await press(page, '2');
    await expectPicture(page, expected, `the loaded list without IndexedDB (${buffer.length} bytes)`);
    await press(page, 'Space');
  }
  await context.close();
});

inEach('one tab plays at a time: a second one takes the game over, and the first keeps nothing more', async (session) => {
  const kept = sampleList();
  const expected = listScreen(kept);
  const first = await session.openGame();
  const second = await first.context().newPage();
  await second.goto(session.base);
  await second.waitForFunction(() => document.getElementById('status').className === 'warn');
  assert.match(await second.textContent('#status'), /már fut egy másik lapon/);
  // The second tab loads the program but neither starts it nor reads the list.
  await second.waitForFunction(() => window.kalku3State?.phase === 'ready');
  await second.waitForTimeout(300);
  assert.deepEqual(await second.evaluate(() => [window.kalku3State.phase, window.kalku3State.frames, window.kalku3State.storage]),
    ['ready', 0, 'pending'], 'no program runs in the second tab');
  // A list the first tab keeps while the second waits is the list the second one starts with.
  await first.evaluate((bytes) => new Promise((done) => window.Module.kalku3.replaceList(new Uint8Array(bytes), done)), [...kept]);
  await second.click('#here');
  await waitForMenu(second);
  await first.waitForFunction(() => window.kalku3State.phase === 'stopped');
  assert.match(await first.textContent('#status'), /másik lapon folytatódik/);
  // The first tab's keys do nothing now (no new picture, no reload), the second's play.
  const frames = await first.evaluate(() => window.kalku3State.frames);
  await press(first, '2');
  await first.waitForTimeout(300);
  assert.equal(await first.evaluate(() => window.kalku3State.frames), frames);
  await press(second, '2');
  await expectPicture(second, expected, 'the list the first tab kept before the second took over');
  await first.context().close();
});

inEach('a waiting tab takes the game over by itself when the playing one closes', async (session) => {
  const first = await session.openGame();
  const second = await first.context().newPage();
  await second.goto(session.base);
  await second.waitForFunction(() => window.kalku3State?.phase === 'ready');
  await first.close();
  await waitForMenu(second);
  assert.equal(await second.evaluate(() => window.kalku3State.phase), 'running');
  assert.equal(await second.evaluate(() => document.getElementById('here').hidden), true);
  await press(second, '2');
  await second.waitForFunction(() => /^A legjobbak névsora/.test(document.getElementById('said').textContent));
  await second.context().close();
});

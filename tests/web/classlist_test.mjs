// The class list and the game log on a real WebDAV server (Debian's Apache with mod_dav):
// devices sharing one list through the server, a write that loses its race, the server
// gone during a game, the window version on the same folder, and the log as a spreadsheet
// reads it.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startApache } from './dav/apache.mjs';
import { HEADLESS, launchBrowser, openPage, optimalGame, playGame, press, ROOT, SITE, wonGameScript } from './helpers.mjs';

let apache, browser;
before(async () => {
  apache = await startApache(SITE, '5b');
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await apache?.close();
});

const TABLET = { viewport: { width: 810, height: 1080 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const DESKTOP = { viewport: { width: 800, height: 620 } };

// The list's names (UTF-8 from CWI-2's ASCII part) with their moves and seconds, rank 1 first.
function entries(bytes) {
  const out = [];
  for (let at = 0; at < 250; at += 25) {
    out.push({ name: bytes.toString('latin1', at + 1, at + 1 + Math.min(bytes[at], 20)), moves: bytes.readInt16LE(at + 21),
      seconds: bytes.readUInt16LE(at + 23) });
  }
  return out;
}

function assertRanked(list, what) {
  for (let i = 1; i < list.length; ++i) {
    const a = list[i - 1], b = list[i];
    assert.ok(a.moves < b.moves || (a.moves === b.moves && a.seconds <= b.seconds), `${what}: ranked ${JSON.stringify(list)}`);
  }
}

async function classPage(options = DESKTOP) {
  const context = await browser.newContext(options);
  const page = await openPage(context, apache.link);
  await page.waitForFunction(() => /naprakész/.test(document.getElementById('class').textContent));
  return page;
}

// Plays an optimal game up to the name entry.
async function solve(page) {
  await press(page, '1');
  await page.waitForTimeout(200);
  await playGame(page, optimalGame());
  await page.waitForFunction(() => window.kalku3State.naming, null, { timeout: 10000 });
}

// Types the name and waits until the program has reported the game.
async function enterName(page, name) {
  const games = await page.evaluate(() => window.kalku3State.games);
  await page.keyboard.type(name, { delay: 20 });
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => window.kalku3State.games > n, games);
}

// Waits until no result of the page waits for the server.
const upToDate = (page) => page.waitForFunction(() => window.kalku3Class.waiting === 0 && !window.kalku3Class.busy &&
  /naprakész/.test(document.getElementById('class').textContent), null, { timeout: 30000 });

// The log's rows as Python's csv module reads them with ";".
function csvRows(bytes) {
  const run = spawnSync('python3', ['-c', 'import csv,io,json,sys; print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.buffer.read().decode("utf-8-sig"), newline=""), delimiter=";"))))'],
    { input: bytes, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

test('the class link names the folder under the picture and goes full screen at a tablet\'s first tap; a folder on another server is refused', async () => {
  const page = await classPage(TABLET);
  assert.match(await page.textContent('#class'), /^Osztály: 5b – /);
  await page.tap('#screen');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
  const elsewhere = await openPage(await browser.newContext(DESKTOP), `${apache.base}index.html?osztaly=http://example.invalid/5b/`);
  assert.match(await elsewhere.textContent('#class'), /nem ezen a szerveren van/);
  await page.context().close();
  await elsewhere.context().close();
});

test('three devices finish games in turn: all three are on the server, ranked, and in the log', async () => {
  const pages = await Promise.all([classPage(), classPage(TABLET), classPage()]);
  await Promise.all(pages.map(solve));
  // The names come in another order than the games began.
  for (const [i, name] of [[1, 'Bela'], [2, 'Cili'], [0, 'Anna']]) await enterName(pages[i], name);
  await Promise.all(pages.map(upToDate));
  const list = entries(apache.file('kalku3.dat'));
  for (const name of ['Anna', 'Bela', 'Cili']) assert.ok(list.some((e) => e.name === name && e.moves === 31), `${name} in ${JSON.stringify(list)}`);
  assertRanked(list, 'the class list');
  for (let tries = 0; tries < 100 && csvRows(apache.file('kalku3-naplo.csv')).length < 4; ++tries) await pages[0].waitForTimeout(100);
  const rows = csvRows(apache.file('kalku3-naplo.csv'));
  assert.deepEqual(rows[0], ['Időpont', 'Gép', 'Felhasználó', 'Teljes név', 'Beírt név', 'Húzások', 'Másodperc', 'Helyezés', 'Legrövidebb']);
  assert.deepEqual(rows.slice(1).map((r) => r[4]).sort(), ['Anna', 'Bela', 'Cili']);
  for (const r of rows.slice(1)) {
    assert.match(r[0], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.match(r[1], /^böngésző [0-9a-f]{6}$/);
    assert.deepEqual([r[5], r[8]], ['31', 'igen']);
    assert.match(r[7], /^([1-9]|10)$/);
  }
  assert.ok(apache.file('kalku3-naplo.csv').toString('latin1').startsWith('\xef\xbb\xbf'), 'a byte-order mark');
  for (const page of pages) await page.context().close();
});

test('a write that loses its race to another device reads the list again and keeps both', async () => {
  const page = await classPage();
  await solve(page);
  let puts = 0;
  await page.route('**/listak/5b/kalku3.dat', async (route) => {
    if (route.request().method() === 'PUT' && puts++ === 0) {
      // Another device writes the list between this one's read and its write.
      const other = Buffer.from(apache.file('kalku3.dat'));
      const at = 25 * entries(other).findIndex((e) => e.moves === 999);
      other.write('\x05Kulso', at, 'latin1');
      other.writeInt16LE(35, at + 21);
      other.writeUInt16LE(50, at + 23);
      const got = await fetch(`${apache.base}listak/5b/kalku3.dat`);
      await new Promise((r) => setTimeout(r, 1100));  // the other write's version is strong
      const again = await fetch(`${apache.base}listak/5b/kalku3.dat`);
      const put = await fetch(`${apache.base}listak/5b/kalku3.dat`, { method: 'PUT', body: other, headers: { 'If-Match': again.headers.get('ETag') } });
      assert.equal(put.status, 204, `the other device's write (${got.status})`);
    }
    await route.continue();
  });
  await enterName(page, 'Dora');
  await upToDate(page);
  const list = entries(apache.file('kalku3.dat'));
  assert.ok(list.some((e) => e.name === 'Kulso'), `the other device's result stays: ${JSON.stringify(list)}`);
  assert.ok(list.some((e) => e.name === 'Dora'), `this one's is entered: ${JSON.stringify(list)}`);
  assertRanked(list, 'after the race');
  assert.ok(puts >= 2, 'written again after the 412');
  await page.context().close();
});

test('the server gone during a game: the result waits on the device and reaches the server when it is back', async () => {
  const page = await classPage(TABLET);
  await solve(page);
  await apache.stop();
  await enterName(page, 'Emil');
  await page.waitForFunction(() => /nem érhető el.*1 eredmény/.test(document.getElementById('class').textContent), null, { timeout: 10000 });
  // Back, and the page loaded again at once: the waiting result is sent, once.
  await apache.start();
  await page.reload();
  await page.waitForFunction(() => window.kalku3State?.phase === 'running');
  await upToDate(page);
  const list = entries(apache.file('kalku3.dat'));
  assert.equal(list.filter((e) => e.name === 'Emil').length, 1, JSON.stringify(list));
  for (let tries = 0; tries < 150 && !csvRows(apache.file('kalku3-naplo.csv')).some((r) => r[4] === 'Emil'); ++tries) await page.waitForTimeout(100);
  assert.equal(csvRows(apache.file('kalku3-naplo.csv')).filter((r) => r[4] === 'Emil').length, 1, 'one log line, not lost, not doubled');
  await page.context().close();
});

test('the window version on the same folder and the page keep each other\'s results', async () => {
  // The window version (its headless runner) plays in the class folder itself.
  copyFileSync(path.join(ROOT, 'data/myfont.dat'), path.join(apache.folder, 'myfont.dat'));
  // The program opens its glyph file for reading and writing, as under DOS.
  if (process.getuid() === 0) spawnSync('chown', ['nobody:nogroup', path.join(apache.folder, 'myfont.dat')]);
  // As the server's user, as a pupil's account in the class's group would.
  const asServer = process.getuid() === 0 ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'] : [];
  const command = [...asServer, HEADLESS, '-'];
  const run = spawnSync(command[0], command.slice(1), { cwd: apache.folder, input: wonGameScript(optimalGame(), 'Ablak'), encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  let list = entries(apache.file('kalku3.dat'));
  assert.ok(list.some((e) => e.name === 'Ablak'), JSON.stringify(list));
  const page = await classPage();
  await solve(page);
  await enterName(page, 'Lap');
  await upToDate(page);
  list = entries(apache.file('kalku3.dat'));
  for (const name of ['Ablak', 'Lap', 'Anna', 'Emil']) assert.ok(list.some((e) => e.name === name), `${name} in ${JSON.stringify(list)}`);
  assertRanked(list, 'the shared folder');
  await page.context().close();
});

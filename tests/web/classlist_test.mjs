// The class list and log over a real WebDAV server (Debian's Apache, started with the
// guide's recipe): devices writing files of their own and reading everyone's, a name found
// taken, the server gone during a game, the window version on the same folder, a device's
// many files folded into one, and every failure said in Hungarian with what to check.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { formatWriterFile, writerFileName } from '../../src/hosts/web/page/classfiles.js';
import { enter } from '../../src/hosts/web/page/ranking.js';
import { serve } from '../../tools/serve.mjs';
import { assertRanked, classLine, classPage, csvRows, DESKTOP, enterName, entries, folderView, solve, TABLET, upToDate } from './dav/class.mjs';
import { startServer } from './dav/servers.mjs';
import { HEADLESS, launchBrowser, openPage, optimalGame, ROOT, SITE, wonGameScript } from './helpers.mjs';

let server, browser;
before(async () => {
  server = await startServer('apache', SITE, '5b');
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const names = (list) => entries(list).map((e) => e.name);

test('the class link names the folder under the picture and goes full screen at a tablet\'s first tap; a folder on another server is refused', async () => {
  const page = await classPage(browser, server, TABLET);
  await upToDate(page);
  assert.match(await classLine(page), /^Osztály: 5b – /);
  await page.tap('#screen');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
  const elsewhere = await classPage(browser, server, DESKTOP, { link: `${server.base}index.html?osztaly=http://example.invalid/5b/` });
  assert.match(await classLine(elsewhere), /nem ezen a szerveren van/);
  await page.context().close();
  await elsewhere.context().close();
});

test('three devices finish games in turn: each writes its own file, and the list and the log hold all three once', async () => {
  const pages = await Promise.all([classPage(browser, server), classPage(browser, server, TABLET), classPage(browser, server)]);
  await Promise.all(pages.map(solve));
  // The names come in another order than the games began.
  for (const [i, name] of [[1, 'Bela'], [2, 'Cili'], [0, 'Anna']]) await enterName(pages[i], name);
  await Promise.all(pages.map((p) => upToDate(p)));
  const own = readdirSync(server.folder).filter((n) => /^kalku3-e-web-[a-z2-7]{16}-1r[a-z2-7]{6}\.txt$/.test(n));
  assert.equal(own.length, 3, `one writer file a device: ${readdirSync(server.folder)}`);
  const view = folderView(server.folder);
  for (const list of [view.list, server.file('kalku3.dat')]) {
    for (const name of ['Anna', 'Bela', 'Cili']) assert.equal(names(list).filter((n) => n === name).length, 1, `${name} once in ${names(list)}`);
    assertRanked(entries(list), 'the class list');
  }
  // The last device to write saw the others' files: the caches are the view.
  assert.deepEqual(server.file('kalku3.dat'), Buffer.from(view.list));
  const rows = csvRows(server.file('kalku3-naplo.csv'));
  assert.deepEqual(rows[0], ['Időpont', 'Gép', 'Felhasználó', 'Teljes név', 'Beírt név', 'Húzások', 'Másodperc', 'Helyezés', 'Legrövidebb', 'Azonosító']);
  assert.deepEqual(rows.slice(1).map((r) => r[4]).sort(), ['Anna', 'Bela', 'Cili']);
  for (const r of rows.slice(1)) {
    assert.match(r[0], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.match(r[1], /^böngésző [0-9a-f]{6}$/);
    assert.deepEqual([r[5], r[8]], ['31', 'igen']);
    assert.match(r[7], /^([1-9]|10)$/);
    assert.match(r[9], /^web-[a-z2-7]{16}-1r[a-z2-7]{6}\/2$/, 'the game is its file\'s second record, after its result');
  }
  for (const page of pages) await page.context().close();
});

test('a name the server already holds: the device takes another and its result lands once', async () => {
  const page = await classPage(browser, server);
  await upToDate(page);
  await solve(page);
  let refused = 0;
  await page.route('**/listak/5b/kalku3-e-*', async (route) => {
    if (route.request().method() === 'PUT' && refused++ === 0) return route.fulfill({ status: 412, body: '' });
    return route.continue();
  });
  await enterName(page, 'Dora');
  await upToDate(page);
  assert.equal(refused >= 2, true, 'sent again under another name');
  assert.equal(names(folderView(server.folder).list).filter((n) => n === 'Dora').length, 1);
  assert.equal(csvRows(server.file('kalku3-naplo.csv')).filter((r) => r[4] === 'Dora').length, 1);
  await page.context().close();
});

test('the server gone during a game: the result waits on the device, said so, and reaches the server once when it is back', async () => {
  const page = await classPage(browser, server, TABLET);
  await upToDate(page);
  await solve(page);
  await server.stop();
  try {
    await enterName(page, 'Emil');
    await page.waitForFunction(() => /a szerver nem válaszol.*1 eredmény ezen az eszközön vár/.test(document.getElementById('class').textContent), null, { timeout: 15000 })
      .catch(async (e) => assert.fail(`${await classLine(page)}: ${await page.evaluate(() => JSON.stringify(localStorage))}: ${e.message}`));
  } finally {
    // Back, and the page loaded again at once: the waiting file is sent, once.
    await server.start();
  }
  await page.reload();
  await page.waitForFunction(() => window.kalku3State?.phase === 'running');
  await upToDate(page);
  const view = folderView(server.folder);
  assert.equal(names(view.list).filter((n) => n === 'Emil').length, 1, names(view.list).join(','));
  assert.equal(view.games.filter((g) => g.name === 'Emil').length, 1, 'one log line, not lost, not doubled');
  assert.equal(csvRows(server.file('kalku3-naplo.csv')).filter((r) => r[4] === 'Emil').length, 1);
  await page.context().close();
});

test('the window version on the same folder and the page keep each other\'s results', async () => {
  // The window version (its headless runner) plays in the class folder itself.
  copyFileSync(path.join(ROOT, 'data/myfont.dat'), path.join(server.folder, 'myfont.dat'));
  // As the server's user, as a pupil's account in the class's group would.
  const asServer = process.getuid() === 0 ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'] : [];
  if (process.getuid() === 0) spawnSync('chown', ['nobody:nogroup', ...readdirSync(server.folder).map((n) => path.join(server.folder, n))]);
  const command = [...asServer, HEADLESS, '-'];
  const run = spawnSync(command[0], command.slice(1), { cwd: server.folder, input: wonGameScript(optimalGame(), 'Ablak'), encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.ok(names(folderView(server.folder).list).includes('Ablak'), names(folderView(server.folder).list).join(','));
  const page = await classPage(browser, server);
  await upToDate(page);
  await solve(page);
  await enterName(page, 'Lap');
  await upToDate(page);
  const view = folderView(server.folder);
  for (const name of ['Ablak', 'Lap', 'Anna', 'Emil']) assert.equal(names(view.list).filter((n) => n === name).length, 1, `${name} once in ${names(view.list)}`);
  assertRanked(entries(view.list), 'the shared folder');
  assert.deepEqual(server.file('kalku3.dat'), Buffer.from(view.list));
  await page.context().close();
});

test('a device with sixteen files of its own folds them into one, and nothing is lost', async () => {
  const writer = 'web-foldfoldfoldfold';
  const context = await browser.newContext({ ...DESKTOP, httpCredentials: server.credentials });
  await context.addInitScript((w) => {
    if (!localStorage.getItem('kalku3.writer')) localStorage.setItem('kalku3.writer', JSON.stringify(w));
  }, writer);
  const rec = (name, seconds) => {
    const r = new Uint8Array(25);
    r[0] = name.length;
    r.set(Buffer.from(name, 'latin1'), 1);
    Buffer.from(r.buffer).writeInt16LE(31, 21);
    Buffer.from(r.buffer).writeUInt16LE(seconds, 23);
    return r;
  };
  for (let i = 1; i <= 16; ++i) {
    const name = writerFileName(writer, `${i}r${'abcdef'}`);
    writeFileSync(path.join(server.folder, name), formatWriterFile({ writer, seq: `${i}rabcdef`, created: i, results: [{ utc: i, bytes: rec(`F${i}`, 1000 + i) }],
      games: [{ utc: i, time: `2027-01-01 08:00:${String(i).padStart(2, '0')}`, machine: 'böngésző f', login: '', fullName: '', name: `F${i}`, moves: 31, seconds: 1000 + i, place: 1, shortest: true }] }));
    chmodSync(path.join(server.folder, name), 0o644);
  }
  const before = folderView(server.folder);
  const page = await openPage(context, server.link);
  await upToDate(page);
  await solve(page);
  await enterName(page, 'Fold');
  await upToDate(page);
  const mine = readdirSync(server.folder).filter((n) => n.startsWith(`kalku3-e-${writer}-`));
  assert.ok(mine.length <= 2, `folded: ${mine}`);
  const view = folderView(server.folder);
  assert.equal(view.games.length, before.games.length + 1, 'every game kept');
  // The list is the one before with this game's result entered by the ranking rule.
  const fold = entries(view.list).find((e) => e.name === 'Fold');
  const expected = Uint8Array.from(before.list);
  enter(expected, fold.moves, fold.seconds, Buffer.from('Fold', 'latin1'));
  assert.deepEqual(names(view.list), names(expected));
  await context.close();
});

test('a loaded list joins the class list as this device\'s results; the class list is not cleared from a device', async () => {
  const page = await classPage(browser, server);
  await upToDate(page);
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.accept();
  });
  // A list of one new result and one the class has already.
  const have = entries(server.file('kalku3.dat'))[0];
  const list = Buffer.from(folderView(server.folder).list);
  list.copy(list, 25, 0, 25);
  list.fill(0, 0, 25);
  list.write('\x04Uj31', 0, 'latin1');
  list.writeInt16LE(31, 21);
  list.writeUInt16LE(1, 23);
  await Promise.all([page.waitForNavigation(), page.getByLabel('Lista betöltése').setInputFiles({ name: 'k.dat', mimeType: 'application/octet-stream', buffer: list })]);
  await page.waitForFunction(() => window.kalku3State?.phase === 'running');
  await upToDate(page);
  const view = folderView(server.folder);
  assert.equal(names(view.list)[0], 'Uj31');
  assert.equal(names(view.list).filter((n) => n === have.name).length, 1, 'the result the class had stays once');
  assert.deepEqual(entries(await page.evaluate(() => Array.from(Module.kalku3.listBytes()))), entries(view.list), 'the program starts with the class list');
  await page.click('#clear-list');
  await page.waitForFunction(() => /tanár törölheti a szerveren/.test(document.getElementById('status').textContent));
  assert.equal(names(folderView(server.folder).list)[0], 'Uj31');
  await page.context().close();
});

test('what an older version left waiting on the device reaches the folder once', async () => {
  const context = await browser.newContext({ ...DESKTOP, httpCredentials: server.credentials });
  await context.addInitScript((url) => {
    if (localStorage.getItem('kalku3.seen')) return;
    localStorage.setItem('kalku3.seen', '1');
    localStorage.setItem('kalku3.pending.' + url, JSON.stringify([{ moves: 33, seconds: 7, name: [82, 101, 103, 105] }]));
    localStorage.setItem('kalku3.logwaiting.' + url, JSON.stringify(['2027-01-02 08:00:00;böngésző abcdef;;;Regi;33;7;1;nem\r\n']));
  }, server.dav);
  const page = await openPage(context, server.link);
  await upToDate(page);
  await page.reload();
  await upToDate(page);
  const view = folderView(server.folder);
  // Its result may be below the ten best by now: it is among the folder's results, once.
  const regi = view.results.filter((r) => Buffer.from(r.bytes).toString('latin1', 1, 1 + r.bytes[0]) === 'Regi');
  assert.equal(regi.length, 1, JSON.stringify(regi));
  assert.equal(csvRows(server.file('kalku3-naplo.csv')).filter((r) => r[4] === 'Regi').length, 1);
  await context.close();
});

// Each failure: how to make it, and what the line must name.
const FAILURES = [
  ['the class folder missing (404)', { link: (s) => `${s.base}index.html?osztaly=listak/nincs/` }, /az osztály mappája nincs meg a szerveren \(HTTP 404\): nézd meg a link mappanevét/],
  ['a wrong login (401)', { login: 'wrong' }, /nem enged hozzáférni az osztály mappájához \(HTTP 401\): nézd meg a mappa jogait és a bejelentkezést/],
  ['no right (403)', { status: 403 }, /nem enged hozzáférni az osztály mappájához \(HTTP 403\)/],
  ['a server without WebDAV (405)', { plain: true }, /a szerver nem WebDAV-mappaként adja az osztály mappáját \(HTTP 405\): a tanár kapcsolja be rajta a WebDAV-ot/],
  ['a server without WebDAV (501)', { status: 501 }, /nem WebDAV-mappaként adja .*\(HTTP 501\)/],
  ['a server that lists no folder (200)', { status: 200 }, /nem WebDAV-mappaként adja .*\(HTTP 200\)/],
  ['the server\'s own error (500)', { status: 500 }, /a szerver hibát jelzett \(HTTP 500\): nézd meg a szerver hibanaplóját/],
  ['no answer', { abort: true }, /a szerver nem válaszol: nézd meg a hálózatot, és hogy a szerver fut-e/],
];

test('every failure is said in Hungarian with what to check, a result waits on the device, and none says "naprakész"', async () => {
  const plain = await serve(SITE, 0);
  try {
    for (const [what, how, expected] of FAILURES) {
      const link = how.plain ? `http://127.0.0.1:${plain.address().port}/index.html?osztaly=listak/5b/` : how.link ? how.link(server) : server.link;
      const login = how.login === 'wrong' ? { ...server.credentials, password: 'rossz' } : server.credentials;
      const context = await browser.newContext({ ...DESKTOP, httpCredentials: login });
      if (how.status || how.abort) {
        await context.route('**/listak/5b/**', (route) => (how.abort ? route.abort('connectionrefused')
          : route.fulfill({ status: how.status, contentType: 'text/html', body: '<html>nem DAV</html>' })));
      }
      const page = await openPage(context, link);
      await page.waitForFunction(() => window.kalku3Class && window.kalku3Class.error, null, { timeout: 15000 })
        .catch(async (e) => assert.fail(`${what}: ${await classLine(page)}: ${e.message}`));
      await solve(page);
      await enterName(page, 'Hiba');
      await page.waitForFunction(() => /eredmény ezen az eszközön vár/.test(document.getElementById('class').textContent), null, { timeout: 15000 })
        .catch(async (e) => assert.fail(`${what}: ${await classLine(page)}: ${e.message}`));
      const text = await classLine(page);
      assert.match(text, expected, `${what}: ${text}`);
      assert.match(text, /1 eredmény ezen az eszközön vár, és a szerverre kerül, amint elérhető\.$/, `${what}: ${text}`);
      assert.doesNotMatch(text, /naprakész|\b(failed|fetch|the|file|error|changes)\b/i, `${what}: ${text}`);
      await context.close();
    }
  } finally {
    plain.close();
  }
});

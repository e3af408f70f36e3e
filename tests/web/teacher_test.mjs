// The teacher's page on a class folder (two writers, 200 games, a torn file, an older
// build's log and a DOS list): read from the site's WebDAV server, chosen from disk and
// dropped on the page opened from a folder; the ten best, the games' table sorted and
// filtered, the charts, the print on one A4 page, the downloads (the .xlsx read back by
// LibreOffice), one pupil's lines, and no request to any other server.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { writeClassFolder } from './classfolder.mjs';
import { startServer } from './dav/servers.mjs';
import { launchBrowser, SITE } from './helpers.mjs';
import { serve } from '../../tools/serve.mjs';

let apache, browser, fixture, tmp;
before(async () => {
  tmp = mkdtempSync(path.join(os.tmpdir(), 'kalku3-teacher-'));
  fixture = writeClassFolder(path.join(tmp, '5b'));
  apache = await startServer('apache', SITE, '5b');
  writeClassFolder(apache.folder);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await apache?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

const PAGE = 'tanar/index.html';

// A page of the teacher's page in `locale`, logged in as the class (`server`'s login, as the
// teacher's browser asks for it); `page.requests` collects every URL it asks for,
// `page.problems` its errors.
async function teacherPage(url, locale = 'hu-HU', server = apache) {
  const context = await browser.newContext({ locale, acceptDownloads: true, viewport: { width: 1100, height: 900 },
    httpCredentials: server.credentials });
  const page = await context.newPage();
  page.requests = [];
  page.problems = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.on('pageerror', (e) => page.problems.push(e.message));
  // A file the page's own rules refused (its Content-Security-Policy) is said only here.
  page.on('console', (m) => { if (m.type() === 'error') page.problems.push(m.text() + ' ' + (m.location().url || '')); });
  await page.goto(url);
  return page;
}

async function waitForClass(page) {
  await page.waitForFunction(() => window.kalku3Teacher || document.getElementById('status').className === 'error');
  const status = await page.textContent('#status');
  assert.ok(await page.evaluate(() => !!window.kalku3Teacher), `the class read: ${status}`);
  return status;
}

const cells = (page, selector) => page.$$eval(selector, (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));

// Asserts that the page read the fixture's class.
async function assertClassShown(page) {
  assert.equal((await page.$$('#games-rows tr')).length, fixture.games.length);
  assert.deepEqual((await cells(page, '#best-rows tr')).map((r) => r[1]), fixture.best);
}

test('the class from the server: the ten best, every game, the charts, no other server asked', async () => {
  const page = await teacherPage(`${apache.base}${PAGE}?osztaly=listak/5b/`);
  const status = await waitForClass(page);
  assert.match(status, /205 játék/);
  assert.match(status, /1 fájl hiányos/, 'the torn writer file is said and left out');
  await assertClassShown(page);
  assert.equal(await page.$eval('h2#games-heading', (h) => h.textContent), 'Minden játék');
  // What a screen reader finds: the main landmark, the headings, the two tables with their
  // column headers.
  assert.equal(await page.getByRole('main').count(), 1);
  assert.deepEqual(await page.getByRole('heading', { level: 2 }).allTextContents(),
    ['Az osztálymappa megnyitása', 'A tíz legjobb', 'Minden játék', 'Haladás', 'A napló letöltése', 'Mit őriz a napló, és hogyan törölhető']);
  for (const [table, header] of [['A legjobbak névsora', 'Húzások'], ['A megoldott játékok', 'Húzások'], ['A megoldott játékok', 'Időpont']])
    assert.equal(await page.getByRole('table', { name: table }).getByRole('columnheader', { name: header }).count(), 1, `${table}: ${header}`);
  assert.equal(await page.inputValue('#class-name'), '5b');
  // A name is text: the name typed "<b>Bence</b>" is shown as typed, never made an element.
  assert.equal(await page.$$eval('main b', (b) => b.length), 0);
  const typed = new Set((await cells(page, '#games-rows tr')).map((r) => r[4]));
  assert.ok(typed.has('<b>Bence</b>') && typed.has('=1+2 "Ló"; &'), [...typed].join(', '));
  // The charts: one line for each pupil (six: Anna, Béla and the four names typed), a point
  // for each of their games.
  const charts = await page.$$eval('svg.chart', (svgs) => svgs.map((s) => ({
    field: s.dataset.field, lines: s.querySelectorAll('polyline').length, points: s.querySelectorAll('circle').length,
    label: s.getAttribute('aria-label'),
  })));
  const named = fixture.games.filter((g) => g.login || g.name).length;
  assert.deepEqual(charts.map((c) => [c.field, c.lines, c.points]), [['moves', 6, named], ['seconds', 6, named]]);
  assert.match(charts[0].label, /Kovács Anna \(anna\)/);
  const origin = new URL(apache.base).origin;
  assert.deepEqual(page.requests.filter((u) => new URL(u).origin !== origin), []);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

// The column's cells in the table's order.
async function column(page, i) { return (await cells(page, '#games-rows tr')).map((r) => r[i]); }

test('the class folder\'s files are never kept in the site\'s offline copy', async () => {
  // The game's page first, whose service worker then serves the teacher's page too.
  // Logged in as a browser is once the teacher has given the login: the header on every
  // request. (With Playwright's httpCredentials, which intercepts the requests to answer each
  // challenge, the worker was seen keeping the folder's files.)
  const context = await browser.newContext({ extraHTTPHeaders: { Authorization: apache.auth } });
  const game = await context.newPage();
  await game.goto(`${apache.base}index.html`);
  await game.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 20000 });
  const page = await context.newPage();
  await page.goto(`${apache.base}${PAGE}?osztaly=listak/5b/`);
  await waitForClass(page);
  assert.ok(await page.evaluate(() => !!navigator.serviceWorker.controller), 'the teacher\'s page is the worker\'s');
  const kept = await page.evaluate(async () => {
    const urls = [];
    for (const name of await caches.keys()) for (const r of await (await caches.open(name)).keys()) urls.push(r.url);
    return urls;
  });
  assert.ok(kept.some((u) => u.endsWith('/tanar/tanar.js')), kept.join(' '));
  assert.deepEqual(kept.filter((u) => u.includes('/listak/')), []);
  await context.close();
});

test('the games sorted by each kind of column, and filtered by day and by pupil', async () => {
  const page = await teacherPage(`${apache.base}${PAGE}?osztaly=listak/5b/`);
  await waitForClass(page);
  const byNumber = (a, b) => Number(a) - Number(b);
  const placeLast = (a, b) => (a === '') - (b === '') || Number(a) - Number(b);
  const byText = (a, b) => a.localeCompare(b, 'hu');
  for (const [label, i, order] of [['Húzások', 5, byNumber], ['Másodperc', 6, byNumber], ['Helyezés', 7, placeLast],
    ['Időpont', 0, byText], ['Beírt név', 4, byText]]) {
    const button = page.getByRole('button', { name: label, exact: true });
    await button.click();
    const up = await column(page, i);
    assert.deepEqual(up, up.slice().sort(order), `${label} ascending`);
    assert.equal(await page.$eval(`#games-head th:nth-child(${i + 1})`, (th) => th.getAttribute('aria-sort')), 'ascending');
    assert.equal(await page.$$eval('#games-head th[aria-sort]', (t) => t.length), 1, 'one column says its order');
    await button.press('Enter');  // the keyboard sorts too
    const down = await column(page, i);
    assert.deepEqual(down, up.slice().sort((a, b) => order(b, a)), `${label} descending`);
    assert.equal(await page.$eval(`#games-head th:nth-child(${i + 1})`, (th) => th.getAttribute('aria-sort')), 'descending');
  }
  const onDay = fixture.games.filter((g) => g.time.startsWith('2026-12-02'));
  await page.selectOption('#day', '2026-12-02');
  assert.ok((await column(page, 0)).every((t) => t.startsWith('2026-12-02')));
  assert.equal((await column(page, 0)).length, onDay.length);
  await page.selectOption('#pupil', { label: 'Kovács Anna (anna)' });
  assert.equal((await column(page, 0)).length, onDay.filter((g) => g.login === 'anna').length);
  assert.equal(await page.$$eval('svg.chart[data-field=moves] polyline', (l) => l.length), 1, 'the chart follows the filter');
  await page.selectOption('#day', '');
  assert.equal((await column(page, 2)).filter((l) => l === 'anna').length, 100);
  assert.equal((await column(page, 0)).length, 100);
  await page.selectOption('#pupil', { label: '(név nélkül)' });
  assert.equal((await column(page, 0)).length, fixture.games.filter((g) => !g.login && !g.name).length);
  assert.match(await page.textContent('#chart'), /Nincs megjeleníthető játék/);
  await page.context().close();
});

test('the ten best print on one A4 page under the class and the day', async () => {
  const page = await teacherPage(`${apache.base}${PAGE}?osztaly=listak/5b/`);
  await waitForClass(page);
  const pdf = path.join(tmp, 'best.pdf');
  await page.emulateMedia({ media: 'print' });
  await page.pdf({ path: pdf, format: 'A4', preferCSSPageSize: true });
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /^Pages:\s+1$/m, info);
  assert.match(info, /^Page size:.*\(A4\)$/m, info);
  const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  const lines = text.split('\n');
  const flat = text.replace(/\s+/g, ' ');
  const today = await page.evaluate(() => new Date().toLocaleDateString('hu-HU', { year: 'numeric', month: 'long', day: 'numeric' }));
  assert.ok(flat.trimStart().startsWith(`Kalkulonia 3 – 5b – a tíz legjobb, ${today}`), `the class and the day: ${text}`);
  let at = 0;
  for (const [rank, name] of fixture.best.entries()) {
    const found = lines.findIndex((l, k) => k >= at && l.includes(`${rank + 1}.`) && l.includes(name));
    assert.ok(found >= 0, `rank ${rank + 1} ${name} in order: ${text}`);
    at = found + 1;
  }
  assert.doesNotMatch(text, /Minden játék|Haladás|Felhasználó|Nyomtatás/, 'only the list is printed');
  await page.context().close();
});

// A download the click starts, as bytes.
async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

// The rows of a csv file as Python's csv module reads them (`delimiter`).
function csvRows(bytes, delimiter) {
  const code = `import csv,io,json,sys; print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.buffer.read().decode("utf-8-sig"), newline=""), delimiter=${JSON.stringify(delimiter)}))))`;
  return JSON.parse(execFileSync('python3', ['-c', code], { input: bytes, encoding: 'utf8' }));
}

// The .xlsx file as LibreOffice Calc reads it, saved back as csv (comma, UTF-8). Stricter
// readers than Calc find every part's checksum right and every part well-formed XML.
function xlsxRows(bytes) {
  const dir = mkdtempSync(path.join(tmp, 'soffice-'));
  writeFileSync(path.join(dir, 'napló.xlsx'), bytes);
  const parts = execFileSync('python3', ['-c', 'import sys, zipfile, xml.dom.minidom as x\n' +
    'z = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None, "a part\'s CRC"\n' +
    'for n in z.namelist(): x.parseString(z.read(n))\nprint(" ".join(sorted(z.namelist())))', path.join(dir, 'napló.xlsx')],
  { encoding: 'utf8' }).trim();
  assert.equal(parts, '[Content_Types].xml _rels/.rels xl/_rels/workbook.xml.rels xl/styles.xml xl/workbook.xml xl/worksheets/sheet1.xml');
  execFileSync('soffice', [`-env:UserInstallation=${pathToFileURL(path.join(dir, 'profile')).href}`, '--headless',
    '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76', '--outdir', path.join(dir, 'out'), path.join(dir, 'napló.xlsx')],
  { stdio: 'pipe', timeout: 120000, env: { ...process.env, HOME: dir } });
  return csvRows(readFileSync(path.join(dir, 'out', readdirSync(path.join(dir, 'out'))[0])), ',');
}

// The csv's field as written: a leading "'" that keeps a spreadsheet from running it taken off.
const unescaped = (rows) => rows.map((r) => r.map((f) => (/^'[=+\-@\t\r]/.test(f) ? f.slice(1) : f)));

test('the log downloads as csv and as an .xlsx that LibreOffice reads into the same rows', async () => {
  const page = await teacherPage(`${apache.base}${PAGE}?osztaly=listak/5b/`);
  await waitForClass(page);
  const csv = await downloaded(page, () => page.click('#get-csv'));
  assert.match(csv.name, /^kalku3-naplo-5b-\d{4}-\d{2}-\d{2}\.csv$/);
  const rows = csvRows(csv.bytes, ';');
  assert.equal(rows[0].join(';'), 'Időpont;Gép;Felhasználó;Teljes név;Beírt név;Húzások;Másodperc;Helyezés;Legrövidebb;Azonosító');
  assert.equal(rows.length, 1 + fixture.games.length);
  const xlsx = await downloaded(page, () => page.click('#get-xlsx'));
  assert.match(xlsx.name, /^kalku3-naplo-5b-\d{4}-\d{2}-\d{2}\.xlsx$/);
  assert.deepEqual(xlsxRows(xlsx.bytes), unescaped(rows));
  // Filtered, the downloads hold the rows shown.
  await page.selectOption('#pupil', { label: 'Nagy Béla (bela)' });
  const some = csvRows((await downloaded(page, () => page.click('#get-csv'))).bytes, ';');
  assert.deepEqual(some.slice(1).map((r) => r[2]), ['bela', 'bela', 'bela', 'bela', 'bela']);
  assert.deepEqual(xlsxRows((await downloaded(page, () => page.click('#get-xlsx'))).bytes), unescaped(some));
  await page.context().close();
});

// The folder chosen on the teacher's page opened from a folder.
async function chooseFolder(folder, locale = 'hu-HU') {
  const page = await teacherPage(pathToFileURL(path.join(SITE, PAGE)).href, locale);
  await page.setInputFiles('#pick-folder', folder);
  await waitForClass(page);
  return page;
}

test('one pupil\'s lines removed as the page says: every other game and result stays', async () => {
  const writer = (n) => fixture.files.filter((f) => f.startsWith(`kalku3-e-${n}`) && !f.endsWith('-5.txt'));
  const older = ['kalku3-e-pc01-anna-5.txt', 'kalku3-naplo.csv', 'kalku3.dat'];
  for (const [pupil, typed, files, others] of [
    ['Kovács Anna (anna)', 'Kovács Anna', writer('pc01-anna'), 0],
    ['Bűvös Ödön', 'Bűvös Ödön', writer('web-'), 100 - fixture.games.filter((g) => g.name === 'Bűvös Ödön').length],
  ]) {
    const own = fixture.games.filter((g) => (g.login ? `${g.fullName} (${g.login})` : g.name) === pupil);
    const folder = path.join(tmp, `remove-${own.length}`, '5b');
    cpSync(path.join(tmp, '5b'), folder, { recursive: true });
    const page = await chooseFolder(folder);
    await page.selectOption('#remove-pupil', { label: pupil });
    assert.match(await page.textContent('#remove-info p'), new RegExp(`${own.length} játéka ${files.length} fájlban van` +
        (others ? `; ugyanezekben ${others} más játék` : ', ezekben más játék nincs')), pupil);
    const doomed = await page.$$eval('#remove-info ol > li:last-child li', (li) => li.map((l) => l.textContent));
    assert.deepEqual(doomed.slice().sort(), [...files, ...older].sort(), pupil);
    const without = unescaped(csvRows((await downloaded(page, () => page.getByRole('button', { name: 'Napló nélküle (CSV)' }).click())).bytes, ';'));
    assert.equal(without.length, 1 + fixture.games.length - own.length, pupil);
    // As the teacher does it: the file that keeps the rest into the folder, the files listed deleted.
    const keep = await downloaded(page, () => page.click('#remove-info ol > li:first-child button'));
    assert.match(keep.name, /^kalku3-e-tanar-[a-z2-7]{12}-1r[a-z2-7]{6}\.txt$/);
    writeFileSync(path.join(folder, keep.name), keep.bytes);
    for (const name of doomed) rmSync(path.join(folder, name));
    await page.context().close();
    const after = await chooseFolder(folder);
    assert.match(await after.textContent('#status'), new RegExp(`${fixture.games.length - own.length} játék`), pupil);
    assert.ok(!(await after.textContent('#status')).includes('hiányos'), 'no torn file left');
    const rows = await cells(after, '#games-rows tr');
    assert.equal(rows.length, fixture.games.length - own.length, pupil);
    assert.ok(!rows.some((r) => r[4] === typed || (r[2] === 'anna' && typed === 'Kovács Anna')), pupil);
    assert.deepEqual(rows.map((r) => r.join('|')), without.slice(1).map((r) => [r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
      r[8]].join('|')), 'the table is the log without the pupil');
    const best = fixture.ranked.filter((n) => n !== typed).concat(Array(10).fill('ismeretlen')).slice(0, 10);
    assert.deepEqual((await cells(after, '#best-rows tr')).map((r) => r[1]), best, pupil);
    assert.equal(rows.filter((r) => r[2] === 'bela').length, 5, 'the older log\'s lines stay');
    await after.context().close();
  }
});

test('the page opened from a folder: the folder chosen, the files chosen, the files dropped; in English', async () => {
  const url = pathToFileURL(path.join(SITE, PAGE)).href;
  const folder = path.join(tmp, '5b');
  const all = fixture.files.map((f) => path.join(folder, f));
  for (const [how, give] of [
    ['folder', (page) => page.setInputFiles('#pick-folder', folder)],
    ['files', (page) => page.setInputFiles('#pick-files', all)],
    ['drop', (page) => page.evaluate((files) => {
      const data = new DataTransfer();
      for (const [name, b64] of files) data.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, all.map((f) => [path.basename(f), readFileSync(f).toString('base64')]))],
  ]) {
    const page = await teacherPage(url, 'en-GB');
    assert.equal(await page.$eval('html', (h) => h.lang), 'en');
    await give(page);
    const status = await waitForClass(page);
    assert.match(status, /205 games/, how);
    await assertClassShown(page);
    assert.equal(await page.textContent('h2#games-heading'), 'Every game');
    assert.equal(await page.inputValue('#class-name'), how === 'folder' ? '5b' : '');
    assert.deepEqual(page.requests.filter((u) => !u.startsWith('file:')), [], how);
    assert.deepEqual(page.problems, [], how);
    await page.context().close();
  }
});

test('a class folder whose name the server escapes its own way', async () => {
  const name = 'Kiss & Nagy (5.b) ősz';
  const other = await startServer('apache', SITE, name);
  try {
    writeClassFolder(other.folder);
    const page = await teacherPage(`${other.base}${PAGE}?osztaly=${encodeURIComponent(`listak/${name}/`)}`, 'hu-HU', other);
    await waitForClass(page);
    await assertClassShown(page);
    assert.equal(await page.inputValue('#class-name'), name);
    await page.context().close();
  } finally {
    await other.close();
  }
});

test('an address the page does not read from is said, and nothing is asked of it', async () => {
  const plain = await serve(SITE, 0);  // a server without WebDAV
  const base = `http://127.0.0.1:${plain.address().port}/`;
  try {
    for (const [url, said] of [
      [`${base}${PAGE}?osztaly=http://127.0.0.2:9/listak/5b/`, /nem ezen a szerveren van/],
      [`${base}${PAGE}?osztaly=listak/5b/`, /nem listázta a mappát \(HTTP 405\)/],
      [`${pathToFileURL(path.join(SITE, PAGE)).href}?osztaly=listak/5b/`, /Fájlként megnyitott oldal/],
    ]) {
      const page = await teacherPage(url);
      await page.waitForFunction(() => document.getElementById('status').className === 'error');
      assert.match(await page.textContent('#status'), said, url);
      assert.ok(await page.$eval('#views', (v) => v.hidden), url);
      assert.ok(!page.requests.some((u) => u.startsWith('http://127.0.0.2')), url);
      await page.context().close();
    }
  } finally {
    plain.close();
  }
});

// What the class folder's browser tests share: a page on the class link (with the class's
// login), a game played quickly to its name entry, the name entered, the page's wait until
// it has read its own results back, and the folder's views as the files on disk give them.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { LOG_FILE, logCsv, mergeClass, WRITER_FILE } from '../../../src/hosts/web/page/classfiles.js';
import { openPage, optimalGame, press } from '../helpers.mjs';

export const TABLET = { viewport: { width: 810, height: 1080 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
export const DESKTOP = { viewport: { width: 800, height: 620 } };

// The list's entries (names in CWI-2's ASCII part) with their moves and seconds, rank 1 first.
export function entries(bytes) {
  const out = [];
  for (let at = 0; at < 250; at += 25) {
    out.push({ name: Buffer.from(bytes).toString('latin1', at + 1, at + 1 + Math.min(bytes[at], 20)), moves: Buffer.from(bytes).readInt16LE(at + 21),
      seconds: Buffer.from(bytes).readUInt16LE(at + 23) });
  }
  return out;
}

export function assertRanked(list, what) {
  for (let i = 1; i < list.length; ++i) {
    const a = list[i - 1], b = list[i];
    assert.ok(a.moves < b.moves || (a.moves === b.moves && a.seconds <= b.seconds), `${what}: ranked ${JSON.stringify(list)}`);
  }
}

// A page of a context of its own on the class link, at the title menu.
export async function classPage(browser, server, options = DESKTOP, { login = true, link = server.link } = {}) {
  const context = await browser.newContext({ ...options, ...(login ? { httpCredentials: server.credentials } : {}) });
  return openPage(context, link);
}

// The line under the picture says the list is on the server, and nothing of this device waits.
export const upToDate = (page, timeout = 30000) => page.waitForFunction(() => window.kalku3Class.waiting === 0 && !window.kalku3Class.busy &&
  /naprakész/.test(document.getElementById('class').textContent), null, { timeout });

// Plays an optimal game up to the name entry, its keys as fast as the page takes them.
// `placed` false: the result is not for the list (the game is reported, the panel waits for
// a key), as may happen once the ten places hold better or equal results.
export async function solve(page, { placed = true } = {}) {
  const games = await page.evaluate(() => window.kalku3State.games);
  // After a game the list is on the screen until a key.
  if (await page.evaluate(() => window.kalku3State.games > 0)) {
    await page.waitForTimeout(300);
    await press(page, 'Space');
    await page.waitForTimeout(300);
  }
  await press(page, '1');
  await page.waitForTimeout(200);
  for (const k of optimalGame()) {
    await page.keyboard.down(`Arrow${k}`);
    await page.keyboard.up(`Arrow${k}`);
  }
  const done = placed ? () => window.kalku3State.naming : (n) => window.kalku3State.naming || window.kalku3State.games > n;
  await page.waitForFunction(done, games, { timeout: 20000 }).catch(async (e) => {
    const shot = path.join(os.tmpdir(), `kalku3-solve-${process.pid}.png`);
    await page.screenshot({ path: shot });
    throw new Error(`no name entry after the game (the page: ${shot}): ${e.message}`);
  });
  return page.evaluate(() => window.kalku3State.naming);
}

// Types the name; `enter` then presses Enter and waits until the program has reported the game.
export async function typeName(page, name) {
  await page.keyboard.type(name, { delay: 5 });
}
export async function pressEnter(page) {
  const games = await page.evaluate(() => window.kalku3State.games);
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => window.kalku3State.games > n, games, { timeout: 20000 });
}
export async function enterName(page, name) {
  await typeName(page, name);
  await pressEnter(page);
}

// The class folder's views as its files on disk give them: {list, games, csv, writerFiles}.
export function folderView(folder) {
  const names = readdirSync(folder);
  const read = (name) => (names.includes(name) ? readFileSync(path.join(folder, name)) : null);
  const files = names.filter((n) => WRITER_FILE.test(n)).map((name) => ({ name, text: readFileSync(path.join(folder, name)) }));
  const merged = mergeClass({ files, legacyList: read('kalku3.dat'), legacyLog: read(LOG_FILE) });
  return { ...merged, csv: logCsv(merged.games), writerFiles: files.length };
}

// The log's rows as Python's csv module reads them with ";".
export function csvRows(bytes) {
  const run = spawnSync('python3', ['-c', 'import csv,io,json,sys; print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.buffer.read().decode("utf-8-sig"), newline=""), delimiter=";"))))'],
    { input: bytes, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// The line under the picture.
export const classLine = (page) => page.textContent('#class');

// Three devices saving at one instant, round after round, on each WebDAV server the guide
// gives a recipe for (Apache, nginx with dav-ext, lighttpd), each started with that recipe:
// the names entered with one Enter released in all three pages at the same moment (a
// barrier on the clock), one of them a touch tablet; in some rounds the server is stopped
// and started again right after the Enter, in others a device's tab is closed while its
// file is on its way (the PUT under way) and opened again, and a writer killed in the
// middle of a PUT leaves what it sent. Counted after every round: a result lost is one that
// belongs in the ten best by the ranking rule and is missing from the server's kalku3.dat;
// every solved game is one line of the server's log; nothing is there twice.
//   KALKU3_RACE_ROUNDS  rounds a server (8 unless set; make soak-web runs 30)
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { formatWriterFile, writerFileName } from '../../src/hosts/web/page/classfiles.js';
import { classPage, csvRows, DESKTOP, entries, folderView, solve, TABLET, typeName, upToDate } from './dav/class.mjs';
import { SERVERS, startServer } from './dav/servers.mjs';
import { launchBrowser, SITE } from './helpers.mjs';

const ROUNDS = Number(process.env.KALKU3_RACE_ROUNDS || 8);
const ENTER = 0x1c;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Presses Enter in every page at the same moment of the clock the pages share, the key
// given to the program as the page's keyboard handler gives it.
// A page whose game got no place takes the same Enter as the key that ends its panel.
async function enterAtOnce(pages, naming) {
  const at = Date.now() + 300;
  await Promise.all(pages.map((page, i) => page.evaluate(([when, key, named]) => new Promise((resolve) => {
    const games = window.kalku3State.games;
    setTimeout(() => {
      Module.kalku3.key(key, true, 13);
      Module.kalku3.key(key, false, -1);
      const wait = () => (!named || window.kalku3State.games > games ? resolve() : setTimeout(wait, 5));
      wait();
    }, when - Date.now());
  }), [at, ENTER, naming[i]]).catch(() => {})));
}

// A writer that dies in the middle of its PUT: the headers and half the file sent, then
// SIGKILL. What it leaves must count for nothing and stop nothing.
async function killedWriter(server, cls, round) {
  const name = writerFileName('pc99-torn', String(round));
  const text = formatWriterFile({ writer: 'pc99-torn', seq: String(round), created: 1, results: [{ utc: 1, bytes: new Uint8Array(25).fill(1) }] });
  const url = new URL(cls.dav + name);
  const script = `const s = require('net').connect(${url.port}, '127.0.0.1', () => {
    s.write('PUT ${url.pathname} HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nAuthorization: ${server.auth}\\r\\nContent-Length: ${text.length}\\r\\n\\r\\n');
    s.write(${JSON.stringify(text.slice(0, text.length >> 1))});
    process.stdout.write('sent');
  }); setInterval(() => {}, 1000);`;
  const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => child.stdout.once('data', resolve));
  await new Promise((resolve) => setTimeout(resolve, 50));
  child.kill('SIGKILL');
  await new Promise((resolve) => child.once('exit', resolve));
}

// Opens the class link in `page` and waits for the title menu.
async function open(page, link) {
  await page.goto(link);
  await page.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 15000 });
}

// Rounds come in groups of four on a class folder of their own: the first three fill nine
// of the ten places, in the fourth the list is full and a result pushes out another or
// gets no place.
const GROUP = 4;

for (const kind of Object.keys(SERVERS)) {
  test(`${kind}: ${ROUNDS} rounds of three devices saving at one instant lose and double nothing`, async () => {
    const server = await startServer(kind, SITE, '5b');
    const options = [DESKTOP, TABLET, DESKTOP];
    const pages = [];
    const figures = { rounds: 0, games: 0, placed: 0, lost: 0, doubled: 0, logLost: 0, logDoubled: 0, restarts: 0, tabsClosed: 0, killedPuts: 0 };
    let cls = null, made = [], played = 0;
    try {
      for (const o of options) pages.push(await classPage(browser, server, o));
      for (let round = 1; round <= ROUNDS; ++round) {
        if ((round - 1) % GROUP === 0) {
          cls = server.addClass(`r${round}`);
          made = [];
          played = 0;
          await Promise.all(pages.map((p) => open(p, cls.link)));
          await Promise.all(pages.map((p) => upToDate(p)));
        }
        const naming = await Promise.all(pages.map((p) => solve(p, { placed: false })));
        await Promise.all(pages.map((p, i) => (naming[i] ? typeName(p, `R${round}D${i}`) : null)));
        // A tab closed while its file is on its way, in every fifth round from the fourth.
        let closing = null;
        if (round % 5 === 4 && naming[0]) {
          const victim = pages[0];
          closing = new Promise((resolve) => {
            victim.route('**/kalku3-e-*', async (route) => {
              if (route.request().method() !== 'PUT') return route.continue();
              route.continue().catch(() => {});
              await victim.close();
              resolve();
            });
          });
        }
        await enterAtOnce(pages, naming);
        const last = await Promise.all(pages.map((p) => (p.isClosed() ? null : p.evaluate(() => window.kalku3State.lastGame))));
        played += pages.length;
        pages.forEach((p, i) => {
          if (naming[i]) made.push({ name: `R${round}D${i}`, moves: last[i]?.moves ?? 31, seconds: last[i]?.seconds });
        });
        if (round % 5 === 2) {
          // The server stopped and started again while the devices write.
          await server.stop();
          await new Promise((r) => setTimeout(r, 400));
          await server.start();
          figures.restarts++;
        }
        if (round % 5 === 3) {
          await killedWriter(server, cls, round);
          figures.killedPuts++;
        }
        if (closing) {
          await closing;
          const page = await pages[0].context().newPage();
          await open(page, cls.link);
          pages[0] = page;
          figures.tabsClosed++;
        }
        await Promise.all(pages.map((p) => upToDate(p, 90000)));
        // Counted: the ten best by the ranking rule (moves, seconds; among equals the
        // earlier first) against the server's cache and the merged view.
        const ranked = made.map((m, i) => ({ ...m, i })).sort((a, b) => a.moves - b.moves || a.seconds - b.seconds || a.i - b.i);
        const list = entries(cls.file('kalku3.dat'));
        const view = folderView(cls.folder);
        assert.deepEqual(list, entries(view.list), `round ${round}: the cache is the view`);
        const inList = (name) => list.filter((e) => e.name === name).length;
        if (ranked.length) {
          const tenth = ranked[Math.min(9, ranked.length - 1)];
          const sure = ranked.filter((r) => r.moves < tenth.moves || (r.moves === tenth.moves && r.seconds < tenth.seconds));
          figures.lost += sure.filter((r) => inList(r.name) === 0).length;
          // Among results equal to the tenth any may hold the last places.
          const ties = ranked.filter((r) => r.moves === tenth.moves && r.seconds === tenth.seconds);
          figures.lost += Math.max(0, Math.min(10, ranked.length) - sure.length - ties.filter((r) => inList(r.name) > 0).length);
        }
        figures.doubled += list.filter((e, i) => e.name !== 'ismeretlen' && list.findIndex((f) => f.name === e.name) !== i).length;
        const rows = csvRows(cls.file('kalku3-naplo.csv')).slice(1);
        for (const m of made) {
          const n = rows.filter((r) => r[4] === m.name).length;
          if (n === 0) figures.logLost++;
          if (n > 1) figures.logDoubled += n - 1;
        }
        if (rows.length < played) figures.logLost += played - rows.length - made.filter((m) => !rows.some((r) => r[4] === m.name)).length;
        if (rows.length > played) figures.logDoubled += rows.length - played;
        assert.equal(new Set(rows.map((r) => r[9])).size, rows.length, `round ${round}: every log line's id once`);
        figures.rounds = round;
        figures.games += pages.length;
        figures.placed += naming.filter(Boolean).length;
      }
      console.log(`race ${kind}: ${JSON.stringify(figures)}`);
      assert.deepEqual([figures.lost, figures.doubled, figures.logLost, figures.logDoubled], [0, 0, 0, 0], JSON.stringify(figures));
    } finally {
      for (const p of pages) await p.context().close().catch(() => {});
      await server.close();
    }
  });
}

// Three devices saving at one instant, round after round, on each WebDAV server the guide
// gives a recipe for (Apache, nginx with dav-ext, lighttpd), each started with that recipe:
// the names entered with one Enter released in all three pages at the same moment (a
// barrier on the clock), one of them a touch tablet; in some rounds the server is stopped
// and started again right after the Enter, in others a device's tab is closed while its
// file is on its way (the PUT under way) and opened again, and a writer killed in the
// middle of a PUT leaves what it sent. Counted after every round: a result lost is one that
// belongs in the ten best by the ranking rule and is missing from the server's kalku3.dat;
// every solved game is one line of the server's log; nothing is there twice.
// Beside the browsers, two copies of the native runner (its own writer ids) play in the
// served folder itself, as the server's user, started at the same instant.
//   KALKU3_RACE_ROUNDS  rounds a server (8 unless set; make test-web runs 10, make soak-web 30)
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { formatWriterFile, parseWriterFile, WRITER_FILE, writerFileName } from '../../src/hosts/web/page/classfiles.js';
import { classPage, csvRows, DESKTOP, entries, folderView, solve, TABLET, typeName, upToDate } from './dav/class.mjs';
import { SERVERS, startServer } from './dav/servers.mjs';
import { HEADLESS, launchBrowser, optimalGame, ROOT, SITE } from './helpers.mjs';

const ROUNDS = Number(process.env.KALKU3_RACE_ROUNDS || 8);
const ENTER = 0x1c;
const RUNNERS = 2;

// Starts the native runner in the class folder at `at` (the clock's ms): a won game, the
// name typed and saved where the result has a place. Resolves with its exit code.
function runnerAt(at, folder, writer, name) {
  return new Promise((resolve) => setTimeout(() => {
    const asServer = process.getuid() === 0 ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'] : [];
    const command = [...asServer, HEADLESS, '--writer', writer, '-'];
    const child = spawn(command[0], command.slice(1), { cwd: folder, stdio: ['pipe', 'ignore', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (d) => { errors += d; });
    // With or without a place for its result, the keys after the game bring it to its end.
    child.stdin.end(`wait 500\npress 1\nwait 200\npress ${optimalGame().join(' ')}\nwait 1500\ntype ${name}\npress Enter\nwait 600\n` +
      'press Space\nwait 300\npress Esc\nwait 300\npress Esc\nwait 300\npress Esc\nwait 300\n');
    child.once('exit', (code) => resolve({ code, errors }));
  }, Math.max(0, at - Date.now())));
}

// The runners' games in the folder: {name, moves, seconds, place} of each L record.
function runnerGames(folder) {
  const out = [];
  for (const name of readdirSync(folder).filter((n) => WRITER_FILE.test(n) && n.startsWith('kalku3-e-runner-'))) {
    const file = parseWriterFile(name, readFileSync(path.join(folder, name)));
    for (const g of file.games) out.push(g);
  }
  return out;
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Presses Enter in every page at the same moment of the clock the pages share, the key
// given to the program as the page's keyboard handler gives it.
// A page whose game got no place takes the same Enter as the key that ends its panel.
async function enterAtOnce(pages, naming, at = Date.now() + 300) {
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
    const figures = { rounds: 0, games: 0, runnerGames: 0, placed: 0, lost: 0, doubled: 0, logLost: 0, logDoubled: 0, restarts: 0, tabsClosed: 0, killedPuts: 0 };
    let cls = null, made = [], played = 0;
    const font = path.join(ROOT, 'data/myfont.dat');
    try {
      for (const o of options) pages.push(await classPage(browser, server, o));
      for (let round = 1; round <= ROUNDS; ++round) {
        if ((round - 1) % GROUP === 0) {
          cls = server.addClass(`r${round}`);
          copyFileSync(font, path.join(cls.folder, 'myfont.dat'));
          // The program opens its glyph file for reading and writing, as under DOS.
          if (process.getuid() === 0) spawnSync('chown', ['nobody:nogroup', path.join(cls.folder, 'myfont.dat')]);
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
        const at = Date.now() + 400;
        const runners = Array.from({ length: RUNNERS }, (_, j) => runnerAt(at, cls.folder, `runner-${j}`, `R${round}W${j}`));
        await enterAtOnce(pages, naming, at);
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
        for (const run of await Promise.all(runners)) assert.equal(run.code, 0, `round ${round}: a runner: ${run.errors}`);
        played += RUNNERS;
        // A runner's result that got a place is counted as the devices' are.
        const ran = runnerGames(cls.folder);
        assert.equal(ran.filter((g) => g.id.startsWith('runner-') && g.time).length >= RUNNERS * (((round - 1) % GROUP) + 1), true,
          `round ${round}: every runner's game in its writer file (${ran.length})`);
        for (let j = 0; j < RUNNERS; ++j) {
          const g = ran.find((x) => x.name === `R${round}W${j}`);
          if (g && g.place) made.push({ name: `R${round}W${j}`, moves: g.moves, seconds: g.seconds });
        }
        figures.runnerGames += RUNNERS;
        await Promise.all(pages.map((p) => upToDate(p, 90000)));
        // A device shown again reads the folder again (and mends a cache a runner left behind).
        await Promise.all(pages.map((p) => p.evaluate(() => document.dispatchEvent(new Event('visibilitychange')))));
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
        const rows = csvRows(cls.file("kalku3-naplo.csv")).slice(1);
        if (process.env.KALKU3_RACE_DEBUG) console.log(JSON.stringify({ round, rows: rows.map((r) => r[4] + "/" + r[9]), made: made.map((m) => m.name), played, files: readdirSync(cls.folder) }));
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

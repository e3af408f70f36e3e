// How long until the devices of a class that saved within one second are all in the class
// folder's list, over WebDAV: node bench/webdav_bench.mjs [SITE] [--devices N] [--rounds R]
//     [--servers apache,nginx,lighttpd]
// Builds nothing (make bench-web builds the site first). Each server is started with the
// recipe of packaging/webdav/ on 127.0.0.1 (as the tests start it). In each round N devices
// (default 30; browser contexts of one headless Chromium, one page each) open a new class
// folder, each plays a game to the name entry and types a name; then each presses Enter at
// a moment of its own, spread at random over one second. Measured from the first Enter:
// - "view": every device's result is in the folder's writer files (what any reader merges);
// - "caches": the server's kalku3.dat and kalku3-naplo.csv are that view (every game a line);
// - "pages": every page says "naprakész" (it has read its own file back).
// Printed per server: median, min and max over R rounds (default 3), in milliseconds.
// CHROMIUM names the browser when `chromium` is not on PATH.
// SPDX-License-Identifier: GPL-3.0-or-later
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { classPage, entries, folderView, solve, typeName } from '../tests/web/dav/class.mjs';
import { startServer } from '../tests/web/dav/servers.mjs';
import { launchBrowser } from '../tests/web/helpers.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  return args.splice(i, 2)[1];
}
const DEVICES = Number(option('--devices', 30));
const ROUNDS = Number(option('--rounds', 3));
const KINDS = option('--servers', 'apache,nginx,lighttpd').split(',');
const SITE = path.resolve(args[0] || path.join(ROOT, 'build-web/site'));
const ENTER = 0x1c;

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs `f` over `items`, at most `n` at a time.
async function limited(items, n, f) {
  const out = [];
  let next = 0;
  await Promise.all(Array.from({ length: n }, async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await f(items[i], i);
    }
  }));
  return out;
}

async function round(server, pages, r) {
  const cls = server.addClass(`bench${r}`);
  await limited(pages, 10, async (page) => {
    await page.goto(cls.link);
    await page.waitForFunction(() => /naprakész/.test(document.getElementById('class')?.textContent || ''), null, { timeout: 60000 });
  });
  await limited(pages, 8, async (page, i) => {
    await solve(page);
    await typeName(page, `B${r}D${i}`);
  });
  const games = await Promise.all(pages.map((p) => p.evaluate(() => window.kalku3State.games)));
  const base = Date.now() + 1000;
  const offsets = pages.map(() => Math.random() * 1000);
  const start = base + Math.min(...offsets);
  await Promise.all(pages.map((page, i) => page.evaluate(([when, key]) => {
    setTimeout(() => {
      Module.kalku3.key(key, true, 13);
      Module.kalku3.key(key, false, -1);
    }, when - Date.now());
  }, [base + offsets[i], ENTER])));
  const names = pages.map((_, i) => `B${r}D${i}`);
  const times = {};
  await pause(Math.max(0, start - Date.now()));
  while (Date.now() - start < 120000 && !(times.view && times.caches && times.pages)) {
    const now = Math.round(Date.now() - start);
    const view = folderView(cls.folder);
    const have = new Set(view.games.map((g) => g.name));
    if (!times.view && names.every((n) => have.has(n))) times.view = now;
    if (times.view && !times.caches) {
      try {
        const list = cls.file('kalku3.dat');
        const csv = cls.file('kalku3-naplo.csv').toString('utf8');
        if (JSON.stringify(entries(list)) === JSON.stringify(entries(view.list)) && csv === view.csv) times.caches = now;
      } catch {
        // not written yet
      }
    }
    if (!times.pages) {
      const up = await Promise.all(pages.map((p, i) => p.evaluate((n) => window.kalku3State.games > n && window.kalku3Class.waiting === 0 &&
        !window.kalku3Class.busy && /naprakész/.test(document.getElementById('class').textContent), games[i])));
      if (up.every(Boolean)) times.pages = Math.round(Date.now() - start);
    }
    await pause(20);
  }
  return times;
}

const browser = await launchBrowser();
try {
  console.log(`WebDAV: ${DEVICES} devices saving within one second, ${ROUNDS} rounds a server; ms from the first Enter (median [min, max])`);
  for (const kind of KINDS) {
    const server = await startServer(kind, SITE, '5b');
    const pages = [];
    try {
      for (let i = 0; i < DEVICES; ++i) pages.push(await classPage(browser, server));
      const runs = [];
      for (let r = 1; r <= ROUNDS; ++r) runs.push(await round(server, pages, r));
      const line = ['view', 'caches', 'pages'].map((k) => {
        const xs = runs.map((t) => t[k]).filter((x) => x !== undefined);
        if (xs.length < runs.length) return `${k} not reached in ${runs.length - xs.length} of ${runs.length}`;
        return `${k} ${median(xs)} [${Math.min(...xs)}, ${Math.max(...xs)}]`;
      });
      console.log(`  ${kind.padEnd(8)} ${line.join('   ')}`);
    } finally {
      for (const p of pages) await p.context().close().catch(() => {});
      await server.close();
    }
  }
} finally {
  await browser.close();
}

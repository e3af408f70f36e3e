// The browser build's size, start-up and idle cost: node bench/web_bench.mjs [SITE]
//     [--loads N] [--idle-seconds S] [--settle-seconds T] [--peer OTHER_SITE]
//     [--rounds R] [--presses N] [--rates 1,4,6]
// Builds nothing (make bench-web builds the site first). Prints
// - the gzip size of what the browser downloads: kalku3.js (with the glyph file inside) and
//   kalku3.wasm, and with the page (index.html, page.js, manifest, service worker);
// - at each processor slow-down of --rates (CPU throttling of the DevTools protocol; default
//   1, 4 and 6), the time from navigation start to the first painted title menu
//   (window.kalku3FirstFrame, stamped at the animation frame after the picture went to the
//   canvas) in headless
//   Chromium: the median, min and max of N loads (default 10) after a warm-up round, each in
//   a fresh browser context (no cache, an empty IndexedDB: a first visit), served from
//   127.0.0.1; with the medians of the start's steps (the page's kalku3:* Performance
//   marks and the browser's own timings), and in the same run, taking turns with the game,
//   the floor (a page that only paints a canvas, the least any page costs this browser
//   here) and, with --peer, another build of the site (say, the one before a change); and
//   in a game, N presses of Up and Down in turn, each from its keydown to the animation frame
//   in which the page puts the lift or the drop on the canvas: median, 95th percentile and
//   max; before it, 10 times the key 1 at the title menu to the frame that shows the play
//   screen finished; and N repeat visits (the same context loading the page again);
// - the processor time of all the browser's processes while the title menu waits and while a
//   game runs with its clock and no key, each against the same browser on about:blank before
//   and after in the same round (the lower counts), R rounds (default 5) of S seconds each
//   (default 20): nanoseconds from /proc/PID/task/*/schedstat, summed over every process of
//   the browser, each after T seconds (default 10) to settle, after a warm-up load; median,
//   min and max over the rounds; and the program's own wake-ups a second at the menu; in the
//   same rounds, the clock's floor: a page that changes one small rectangle of its canvas
//   once a second, the least a clock of seconds costs this browser.
// CHROMIUM names the browser when `chromium` is not on PATH.
// SPDX-License-Identifier: GPL-3.0-or-later
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { chromium } from 'playwright-core';

import { serve } from '../tools/serve.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const value = Number(args.splice(i, 2)[1]);
  if (!(value > 0)) {
    console.error(`web_bench: ${name} needs a positive number`);
    process.exit(2);
  }
  return value;
}
const LOADS = option('--loads', 10);
const IDLE_SECONDS = option('--idle-seconds', 20);
const SETTLE_MS = 1000 * option('--settle-seconds', 10);
const ROUNDS = option('--rounds', 5);
const PRESSES = option('--presses', 40);
const ratesAt = args.indexOf('--rates');
const RATES = ratesAt >= 0 ? args.splice(ratesAt, 2)[1].split(',').map(Number) : [1, 4, 6];
if (!RATES.every((r) => r >= 1)) {
  console.error('web_bench: --rates takes slow-down factors of 1 or more, e.g. 1,4,6');
  process.exit(2);
}
const peerAt = args.indexOf('--peer');
const PEER = peerAt >= 0 ? path.resolve(args.splice(peerAt, 2)[1] || '') : null;
const SITE = path.resolve(args[0] || path.join(ROOT, 'build-web/site'));

for (const site of [SITE, PEER]) {
  if (site && !existsSync(path.join(site, 'kalku3.js'))) {
    console.error(`web_bench: no site in ${site}: run make web (or make bench-web) first`);
    process.exit(2);
  }
}

console.log(`command: node ${path.relative(process.cwd(), fileURLToPath(import.meta.url))} ` +
    `${path.relative(process.cwd(), SITE) || '.'} --loads ${LOADS} --idle-seconds ${IDLE_SECONDS} ` +
    `--settle-seconds ${SETTLE_MS / 1000} --rounds ${ROUNDS} --presses ${PRESSES} --rates ${RATES.join(',')}` +
    `${PEER ? ` --peer ${path.relative(process.cwd(), PEER) || '.'}` : ''}`);

function gzipBytes(name) {
  const file = path.join(SITE, name);
  if (!existsSync(file)) return { raw: 0, gz: 0 };
  const data = readFileSync(file);
  return { raw: data.length, gz: gzipSync(data, { level: 9 }).length };
}

const program = { raw: 0, gz: 0 };
for (const name of ['kalku3.js', 'kalku3.wasm']) {
  const file = gzipBytes(name);
  console.log(`  ${name.padEnd(12)} ${String(file.raw).padStart(8)} bytes, ${String(file.gz).padStart(7)} gzipped`);
  program.raw += file.raw;
  program.gz += file.gz;
}
let page = 0;
for (const name of ['index.html', 'page.js', 'manifest.webmanifest', 'sw.js']) page += gzipBytes(name).gz;
console.log(`bundle (kalku3.js with the glyph file, kalku3.wasm; a served page never loads kalku3.wasm.js), ` +
    `gzipped: ${(program.gz / 1024).toFixed(1)} KiB (${program.gz} bytes)`);
console.log(`with the page (index.html, page.js, manifest, service worker), gzipped: ${((program.gz + page) / 1024).toFixed(1)} KiB`);

const executablePath = process.env.CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium || true'], { encoding: 'utf8' }).trim();
if (!executablePath) {
  console.error('web_bench: chromium is not on PATH (apt-get install chromium) and CHROMIUM is not set');
  process.exit(2);
}

// ---- Processor time of the browser's processes ----------------------------------------------

// Every process below `root` (its children, theirs, ...), and `root`.
function processTree(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (!tree.has(pid) && tree.has(ppid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

// Nanoseconds each process of the tree has run, by pid.
function cpuNs(root) {
  const out = new Map();
  for (const pid of processTree(root)) {
    let ns = 0;
    try {
      for (const task of readdirSync(`/proc/${pid}/task`)) {
        ns += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      }
    } catch {
      continue;
    }
    out.set(pid, ns);
  }
  return out;
}

// The share of one core the tree used over `seconds` of doing nothing here.
async function measure(root, seconds) {
  const start = cpuNs(root);
  const t0 = process.hrtime.bigint();
  await new Promise((done) => setTimeout(done, seconds * 1000));
  const end = cpuNs(root);
  const wall = Number(process.hrtime.bigint() - t0);
  let used = 0;
  for (const [pid, ns] of end) used += ns - (start.get(pid) ?? 0);
  return { share: used / wall, processes: end.size };
}

// The median, min and max of `values`.
function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return { median: n % 2 ? sorted[n >> 1] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2, min: sorted[0], max: sorted[n - 1] };
}

// The value at or above `share` of `values` (0.95: the 95th percentile).
function percentile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
}

// ---- The runs -----------------------------------------------------------------------------

const server = await serve(SITE, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
// The floor: the least a page can do to show a picture, served the same way.
const floorDir = mkdtempSync(path.join(os.tmpdir(), 'kalku3-floor-'));
writeFileSync(path.join(floorDir, 'index.html'), '<!DOCTYPE html><html><head><meta charset="utf-8"><title>floor</title>' +
    '</head><body style="margin:0;background:#000"><canvas id="c" width="640" height="480"></canvas><script>' +
    "var c = document.getElementById('c').getContext('2d'); c.fillStyle = '#55f'; c.fillRect(0, 0, 640, 480);" +
    'requestAnimationFrame(function() { window.kalku3FirstFrame = performance.now(); });</script></body></html>');
// The clock's floor: the least a page can do to show a clock of seconds, one 18 x 26
// rectangle (a digit at scale 2) of a canvas the size of the window changed once a
// second, in its own animation frame, as the game's page does.
writeFileSync(path.join(floorDir, 'clock.html'), '<!DOCTYPE html><html><head><meta charset="utf-8"><title>clock</title>' +
    '</head><body style="margin:0;background:#000"><canvas id="c"></canvas><script>' +
    "var canvas = document.getElementById('c'), c = canvas.getContext('2d', { alpha: false }), n = 0;" +
    'canvas.width = innerWidth; canvas.height = innerHeight; c.fillStyle = "#000"; c.fillRect(0, 0, canvas.width, canvas.height);' +
    'function tick() { requestAnimationFrame(function() { c.fillStyle = n++ % 2 ? "#fff" : "#f55"; c.fillRect(100, 100, 18, 26); });' +
    ' setTimeout(tick, 1000 - Date.now() % 1000); }' +
    'tick();</script></body></html>');
const floorServer = await serve(floorDir, 0);
const floorUrl = `http://127.0.0.1:${floorServer.address().port}/`;
const peerServer = PEER ? await serve(PEER, 0) : null;
const peerUrl = peerServer ? `http://127.0.0.1:${peerServer.address().port}/` : null;
// Started as a server so that its process (and so every process of it) is known.
const browserServer = await chromium.launchServer({
  executablePath,
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const browser = await chromium.connect(browserServer.wsEndpoint());

// One start in a fresh context: the first painted frame and the start's marks, in ms after
// navigation start. The page is watched through the DevTools protocol alone, with a cheap
// look every 50 ms: a waitForFunction would put Playwright's own script (some hundred
// kilobytes) into the page while it starts and poll it every animation frame, work of the
// measurement inside the start it measures.
const WAIT_FOR_FIRST_FRAME = `new Promise((done) => {
  const look = () => (window.kalku3FirstFrame !== undefined ? done(true) : setTimeout(look, 50));
  look();
})`;
const READ_MARKS = `JSON.stringify((() => {
  const at = { first: window.kalku3FirstFrame };
  for (const e of performance.getEntriesByType('mark')) at[e.name] = e.startTime;
  for (const e of performance.getEntriesByType('paint')) at[e.name] = e.startTime;
  for (const e of performance.getEntriesByType('resource')) at[e.name.split('/').pop() + '<'] = e.responseEnd;
  return at;
})())`;
// A tab in a fresh context (a first visit), its processor slowed down `rate` times, with its
// DevTools session; the caller closes the context.
async function freshTab(rate) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  const cdp = await context.newCDPSession(tab);
  if (rate > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  return { context, tab, cdp };
}
async function startOnce(address, rate = 1) {
  const { context, tab, cdp } = await freshTab(rate);
  try {
    await tab.goto(address);
    const seen = await Promise.race([cdp.send('Runtime.evaluate', { expression: WAIT_FOR_FIRST_FRAME, awaitPromise: true }),
      new Promise((done) => setTimeout(() => done(null), 30000))]);
    if (!seen) throw new Error(`web_bench: no painted title menu at ${address} within 30 s`);
    const read = await cdp.send('Runtime.evaluate', { expression: READ_MARKS, returnByValue: true });
    return JSON.parse(read.result.value);
  } finally {
    await context.close();
  }
}
// In a game at the slow-down `rate`: PRESSES presses of Up and Down in turn (a lift, a drop),
// each timed in the page from its keydown (a listener ahead of the page's own) to the
// animation frame in which the page put the program's next picture on the canvas (the
// page's own stamp, window.kalku3Shown). A second animation-frame loop of the benchmark's
// own, started after the key, would race with the page's frame: when the picture is drawn
// within the key's own event, that loop's first frame comes a frame after it.
const ARM_KEY_STAMP = `window.addEventListener('keydown', () => {
  window.kalku3KeyAt = performance.now();
  window.kalku3KeyFrames = window.kalku3State.frames;
}, true)`;
const AWAIT_KEY_FRAME = `new Promise((done) => {
  const look = () => (window.kalku3Shown.frames > window.kalku3KeyFrames ? done(window.kalku3Shown.at - window.kalku3KeyAt)
      : requestAnimationFrame(look));
  look();
})`;
// The key 1 at the title menu: from its keydown to the animation frame that shows the play
// screen finished (the program waits again).
const AWAIT_FINISHED_FRAME = `new Promise((done) => {
  const look = () => (window.kalku3Shown.finished && window.kalku3Shown.frames > window.kalku3KeyFrames
      ? done(window.kalku3Shown.at - window.kalku3KeyAt) : requestAnimationFrame(look));
  look();
})`;
async function awaitFrame(cdp, expression, what) {
  const seen = await Promise.race([
    cdp.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }),
    new Promise((done) => setTimeout(() => done(null), 10000))]);
  if (!seen) throw new Error(`web_bench: ${what} drew nothing within 10 s`);
  return seen.result.value;
}
// KEY_ONES times the key 1 at the title menu and Esc back from the play screen, then in a game
// PRESSES lifts and drops.
const KEY_ONES = 10;
async function keysToFrames(rate) {
  const { context, tab, cdp } = await freshTab(rate);
  try {
    await tab.goto(url);
    await tab.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 60000 });
    await cdp.send('Runtime.evaluate', { expression: ARM_KEY_STAMP });
    const ones = [];
    for (let i = 0; i < KEY_ONES; ++i) {
      await tab.keyboard.down('1');
      ones.push(await awaitFrame(cdp, AWAIT_FINISHED_FRAME, `the key 1 at ${rate}x`));
      await tab.keyboard.up('1');
      await tab.waitForTimeout(300);
      await tab.keyboard.press('Escape');  // back to the title menu
      await tab.waitForTimeout(500);
    }
    await tab.keyboard.down('1');
    await tab.waitForTimeout(60);
    await tab.keyboard.up('1');
    await tab.waitForTimeout(2000);  // the play screen drawn
    const lifts = [];
    for (let i = 0; i < PRESSES; ++i) {
      const key = i % 2 ? 'ArrowDown' : 'ArrowUp';
      await tab.keyboard.down(key);
      lifts.push(await awaitFrame(cdp, AWAIT_KEY_FRAME, `${key} at ${rate}x`));
      await tab.keyboard.up(key);
      await tab.waitForTimeout(150);
    }
    return { ones, lifts };
  } finally {
    await context.close();
  }
}

// A repeat visit: the same context loads the page again 1.5 s after its first painted title
// menu (the browser's caches, the offline copy and the stored folder are there by then).
async function repeatOnce(address, rate) {
  const { context, tab, cdp } = await freshTab(rate);
  try {
    await tab.goto(address);
    await tab.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 60000 });
    await tab.waitForTimeout(1500);
    await tab.goto(address);
    await cdp.send('Runtime.evaluate', { expression: WAIT_FOR_FIRST_FRAME, awaitPromise: true });
    return await tab.evaluate(() => window.kalku3FirstFrame);
  } finally {
    await context.close();
  }
}

try {
  const root = browserServer.process()?.pid;
  if (!root || !existsSync(`/proc/${root}/task`)) {
    console.log('idle: no /proc for the browser here; not measured');
  } else {
    // One tab: the game once to warm the browser up (its first load of a page compiles and
    // caches for a while), then ROUNDS rounds of about:blank, the game at its title menu, the
    // game in a game with its clock running and about:blank again, each after T s to settle
    // and measured for S s. A round's figures are the game's share less the round's quieter
    // blank.
    const context = await browser.newContext();
    const tab = await context.newPage();
    await tab.goto(url);
    await tab.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 30000 });
    await tab.waitForTimeout(SETTLE_MS);
    const menus = [], games = [], clocks = [], blanks = [], wakes = [];
    let processes = 0;
    for (let round = 0; round < ROUNDS; ++round) {
      await tab.goto('about:blank');
      await tab.waitForTimeout(SETTLE_MS);
      const blank = await measure(root, IDLE_SECONDS);
      await tab.goto(url);
      await tab.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 30000 });
      await tab.waitForTimeout(SETTLE_MS);
      const woke = await tab.evaluate(() => window.kalku3State.wakeups);
      const menu = await measure(root, IDLE_SECONDS);
      wakes.push((await tab.evaluate(() => window.kalku3State.wakeups) - woke) / IDLE_SECONDS);
      await tab.keyboard.down('1');
      await tab.waitForTimeout(60);
      await tab.keyboard.up('1');
      await tab.waitForTimeout(2000);  // the play screen drawn; the clock runs
      const game = await measure(root, IDLE_SECONDS);
      await tab.goto(floorUrl + 'clock.html');
      await tab.waitForTimeout(SETTLE_MS);
      const clock = await measure(root, IDLE_SECONDS);
      await tab.goto('about:blank');
      await tab.waitForTimeout(SETTLE_MS);
      const after = await measure(root, IDLE_SECONDS);
      // The quieter blank of the round counts: a browser still busy from the page before
      // shows as a busier blank, and would flatter the game.
      const floor = Math.min(blank.share, after.share);
      blanks.push(floor);
      menus.push(menu.share - floor);
      games.push(game.share - floor);
      clocks.push(clock.share - floor);
      processes = game.processes;
    }
    await context.close();
    const pct = (x) => (100 * x).toFixed(3);
    const spread = (values, f) => {
      const v = stats(values);
      return `median ${f(v.median)}, min ${f(v.min)}, max ${f(v.max)}`;
    };
    const how = `${ROUNDS} rounds of ${IDLE_SECONDS} s each, processor time from /proc/PID/task/*/schedstat over ` +
        `the browser's ${processes} processes, about:blank before and after in each round, the lower counting`;
    console.log(`idle, the title menu waiting: % of a core above about:blank: ${spread(menus, pct)} (${how}; ` +
        `about:blank itself ${spread(blanks, pct)})`);
    console.log(`a game with its clock running, no key: % of a core above about:blank: ${spread(games, pct)} (${how})`);
    console.log(`the clock's floor, the same browser in the same rounds: a page whose canvas changes an 18 x 26 ` +
        `rectangle once a second: % of a core above about:blank: ${spread(clocks, pct)}`);
    console.log(`idle, the program's wake-ups a second at the title menu: ${spread(wakes, (x) => x.toFixed(2))}`);
  }
  // The start: fresh contexts, one page after the other, the game, the floor page and the
  // peer (when given) taking turns, so the machine's load falls on all alike; at each of the
  // processor slow-downs RATES (the DevTools protocol's CPU throttling: 4 and 6 stand for a
  // school's old laptop and a cheap tablet).
  const pages = [{ name: 'game', url }, { name: 'floor', url: floorUrl }];
  if (peerUrl) pages.push({ name: 'peer', url: peerUrl });
  const figure = (values) => {
    const f = stats(values);
    return `median ${f.median.toFixed(1)} ms, min ${f.min.toFixed(1)}, max ${f.max.toFixed(1)}`;
  };
  const steps = [['kalku3.js fetched', 'kalku3.js<'], ['first paint', 'first-contentful-paint'],
    ['page.js runs', 'kalku3:page'], ['kalku3.js runs', 'kalku3:script'], ['this tab plays', 'kalku3:play'],
    ['WebAssembly ready', 'kalku3:compiled'], ['folder read', 'kalku3:list'], ['program starts', 'kalku3:main'],
    ['title menu drawn', 'kalku3:menu-drawn'], ['painted', 'first']];
  for (const rate of RATES) {
    const runs = Object.fromEntries(pages.map((p) => [p.name, []]));
    for (let i = 0; i <= LOADS; ++i) {
      for (let k = 0; k < pages.length; ++k) {
        const p = pages[(i + k) % pages.length];
        const run = await startOnce(p.url, rate);
        if (i > 0) runs[p.name].push(run);  // the first round warms up
      }
    }
    const game = runs.game;
    console.log(`[${rate}x] navigation start to the first painted title menu: ${figure(game.map((r) => r.first))} ` +
        `(${LOADS} loads after a warm-up, a first visit each)`);
    // Where the time goes: the medians of the page's own marks and the browser's timings.
    const parts = [];
    for (const [label, key] of steps) {
      const values = game.map((r) => r[key]).filter((v) => v !== undefined);
      if (values.length === game.length) parts.push(`${label} ${stats(values).median.toFixed(1)}`);
    }
    console.log(`[${rate}x]   the start's steps (medians, ms after navigation start): ${parts.join(', ')}`);
    console.log(`[${rate}x] floor, the same browser in the same run: a page that paints a 640 x 480 canvas at ` +
        `its first animation frame: ${figure(runs.floor.map((r) => r.first))}`);
    if (peerUrl) {
      console.log(`[${rate}x] peer, the site in ${path.relative(process.cwd(), PEER) || '.'} in the same run: ` +
          `${figure(runs.peer.map((r) => r.first))}`);
    }
    const repeats = [];
    for (let i = 0; i < LOADS; ++i) repeats.push(await repeatOnce(url, rate));
    console.log(`[${rate}x] a repeat visit (the same context, 1.5 s after its first visit's title menu) to the first ` +
        `painted title menu: ${figure(repeats)} (${LOADS} loads)`);
    const { ones, lifts } = await keysToFrames(rate);
    console.log(`[${rate}x] the key 1 at the title menu, from its keydown to the animation frame that shows the play ` +
        `screen finished: ${figure(ones)} (${KEY_ONES} presses, Esc back between them)`);
    console.log(`[${rate}x] a lift or a drop (Up, Down in turn, ${PRESSES} presses) from its keydown to the animation ` +
        `frame that shows it: median ${stats(lifts).median.toFixed(1)} ms, p95 ${percentile(lifts, 0.95).toFixed(1)}, ` +
        `max ${stats(lifts).max.toFixed(1)}`);
  }
} finally {
  await browser.close();
  await browserServer.close();
  server.close();
  floorServer.close();
  peerServer?.close();
  rmSync(floorDir, { recursive: true, force: true });
}

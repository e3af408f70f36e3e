// What the browser tests share: the native headless runner and its screenshots, the text
// screen as the PC draws it, the site served and opened in headless Chromium, and the keys
// of a game.
//   KALKU3_SITE      the site folder (build-web/site)
//   KALKU3_HEADLESS  the native runner (build-webref/kalku3-headless)
//   CHROMIUM         the browser, when `chromium` is not on PATH
//   KALKU3_ENGINES   the engines of the two-engine tests (helpers/engines.mjs)
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

import { serve } from '../../tools/serve.mjs';
import { BROWSER_ARGS, ENGINES, LOCALE, chromiumPath, launchEngine } from './helpers/engines.mjs';

export { BROWSER_ARGS, ENGINES, LOCALE, chromiumPath };

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SITE = path.resolve(process.env.KALKU3_SITE || path.join(ROOT, 'build-web/site'));
export const HEADLESS = path.resolve(process.env.KALKU3_HEADLESS || path.join(ROOT, 'build-webref/kalku3-headless'));
const GLYPH_FILE = path.join(ROOT, 'data/myfont.dat');
export const W = 640, H = 480;

// ---- The native runner and its screenshots ------------------------------------------------

// Runs a key script in a fresh folder with the glyph file (and `files`: name -> bytes).
export function runHeadless(script, files = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kalku3-webref-'));
  copyFileSync(GLYPH_FILE, path.join(dir, 'myfont.dat'));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(HEADLESS, ['-'], { cwd: dir, input: script, encoding: 'utf8', timeout: 60000 });
  assert.equal(run.error, undefined, `${HEADLESS}: ${run.error}`);
  const result = {
    dir,
    code: run.status,
    stdout: run.stdout,
    shot: (name) => decodePng(readFileSync(path.join(dir, name))),
  };
  return { ...result, done: () => rmSync(dir, { recursive: true, force: true }) };
}

// A PNG of 8 bits a sample (indexed, grey, RGB or RGBA, not interlaced) as
// { width, height, rgb }: RGB bytes row by row.
export function readPng(data) {
  assert.deepEqual([...data.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let width = 0, height = 0, kind = 0, palette = null;
  const idat = [];
  for (let pos = 8; pos < data.length;) {
    const length = data.readUInt32BE(pos);
    const type = data.toString('latin1', pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      kind = body[9];
      assert.equal(body[8], 8, '8 bits a sample');
      assert.equal(body[12], 0, 'not interlaced');
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[kind];
  assert.notEqual(channels, undefined, `PNG colour type ${kind}`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const at = y * stride;
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? rows[at + i - channels] : 0;
      const b = y > 0 ? rows[at - stride + i] : 0;
      const c = i >= channels && y > 0 ? rows[at - stride + i - channels] : 0;
      let predictor;
      if (filter === 0) predictor = 0;
      else if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else assert.fail(`PNG filter ${filter}`);
      rows[at + i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    if (kind === 3) palette.copy(rgb, 3 * i, 3 * rows[i], 3 * rows[i] + 3);
    else if (kind === 0 || kind === 4) rgb.fill(rows[i * channels], 3 * i, 3 * i + 3);
    else rows.copy(rgb, 3 * i, i * channels, i * channels + 3);
  }
  return { width, height, rgb };
}

// A screenshot of the native runner (an indexed PNG of the screen) as RGB bytes, W x H.
export function decodePng(data) {
  const png = readPng(data);
  assert.deepEqual([png.width, png.height], [W, H]);
  return png.rgb;
}

// ---- The text screen as the PC's character generator draws it ------------------------------

export const ROM_FONT = (() => {
  const text = readFileSync(path.join(ROOT, 'src/machine/rom_font.inc'), 'utf8');
  const glyphs = [], byteOf = new Map();
  for (const line of text.split('\n')) {
    const m = /^((?:0x[0-9a-f]{2},\s*){16})\s*\/\/ 0x([0-9a-f]{2}) U\+([0-9A-F]{4})/i.exec(line);
    if (!m) continue;
    glyphs.push(m[1].split(',').slice(0, 16).map((v) => parseInt(v, 16)));
    byteOf.set(parseInt(m[3], 16), parseInt(m[2], 16));
  }
  assert.equal(glyphs.length, 256);
  // The program's own stand-ins for the Hungarian letters code page 437 lacks.
  for (const [ch, byte] of [['ő', 0x93], ['ű', 0x96], ['Á', 0x8f], ['Í', 0x8d]]) byteOf.set(ch.codePointAt(0), byte);
  return { glyphs, byteOf };
})();

// The lines of text as the text screen shows them on the canvas: 25 rows of 16 pixels in
// the middle of the picture, light grey on black.
export function textScreenRgb(lines) {
  const rgb = Buffer.alloc(W * H * 3);
  lines.slice(0, 25).forEach((line, row) => {
    [...line].forEach((ch, col) => {
      const byte = ROM_FONT.byteOf.get(ch.codePointAt(0));
      assert.notEqual(byte, undefined, `no code page 437 byte for ${ch}`);
      drawGlyph(rgb, byte, 8 * col, 40 + 16 * row, [0xaa, 0xaa, 0xaa]);
    });
  });
  return rgb;
}

export function drawGlyph(rgb, byte, x, y, colour) {
  const glyph = ROM_FONT.glyphs[byte];
  for (let r = 0; r < 16; ++r)
    for (let c = 0; c < 8; ++c)
      if (glyph[r] & (0x80 >> c)) rgb.set(colour, 3 * ((y + r) * W + x + c));
}

// ---- The page -----------------------------------------------------------------------------

export function launchBrowser() {
  return launchEngine('chromium');
}

// The site served on 127.0.0.1 and a browser of `engine` (chromium or firefox), for one test
// file: `session.base` is the site's address once `session.start()` has run;
// `session.stop()` ends both.
export function siteSession(engine = 'chromium') {
  const session = {
    engine, server: null, browser: null, base: null,
    async start() {
      for (const [what, file] of [['the site', path.join(SITE, 'kalku3.js')], ['the headless runner', HEADLESS]])
        assert.ok(existsSync(file), `${what} is not built (${file} missing): run make test-web`);
      session.server = await serve(SITE, 0);
      session.base = `http://127.0.0.1:${session.server.address().port}/`;
      session.browser = await launchEngine(engine);
    },
    async stop() {
      await session.browser?.close();
      session.server?.close();
    },
    // A page of its own (its own IndexedDB) with the program at its title menu.
    async openGame(options = {}) {
      const context = await session.browser.newContext({ viewport: { width: 800, height: 620 }, ...options });
      return openPage(context, session.base);
    },
  };
  return session;
}

// The site served once and a session in each engine (ENGINES), started before the file's
// tests and stopped after them; returns `inEach(name, fn)`, which adds the test `fn(session)`
// once for each engine, named "NAME [ENGINE]".
export function engineSessions() {
  const sessions = ENGINES.map((engine) => siteSession(engine));
  before(() => Promise.all(sessions.map((s) => s.start())));
  after(() => Promise.all(sessions.map((s) => s.stop())));
  return (name, fn) => {
    for (const session of sessions) test(`${name} [${session.engine}]`, () => fn(session));
  };
}

// A new page of `context` at `url`, the program at its title menu; `page.problems` collects
// the page's uncaught errors.
export async function openPage(context, url) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.problems = problems;
  await page.goto(url);
  await waitForMenu(page);
  return page;
}

export async function waitForMenu(page) {
  try {
    await page.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 15000 });
  } catch (e) {
    const seen = await page.evaluate(() => JSON.stringify({ state: window.kalku3State, status: document.getElementById('status')?.textContent }))
      .catch((err) => err.message);
    throw new Error(`no title menu on the page: ${seen}: ${e.message}`, { cause: e });
  }
}

// The program's picture (640 x 480, before scaling) as RGB bytes.
export async function canvasRgb(page) {
  const b64 = await page.evaluate(() => {
    const rgba = window.kalku3Picture.getContext('2d').getImageData(0, 0, 640, 480).data;
    let s = '';
    for (let i = 0; i < rgba.length; i += 4) s += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return btoa(s);
  });
  return Buffer.from(b64, 'base64');
}

// The pixels that differ, outside the rectangles [x0, y0, x1, y1) in `skip`.
export function differences(actual, expected, skip = []) {
  const out = [];
  for (let y = 0; y < H; ++y) {
    for (let x = 0; x < W; ++x) {
      if (skip.some(([x0, y0, x1, y1]) => x >= x0 && x < x1 && y >= y0 && y < y1)) continue;
      const i = 3 * (y * W + x);
      if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] || actual[i + 2] !== expected[i + 2])
        out.push(`(${x},${y}) ${[...actual.subarray(i, i + 3)]} != ${[...expected.subarray(i, i + 3)]}`);
    }
  }
  return out;
}

// Waits until the canvas shows the picture (outside `skip`); fails with the differences.
export async function expectPicture(page, expected, what, skip = [], timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const diff = differences(await canvasRgb(page), expected, skip);
    if (diff.length === 0) return;
    if (Date.now() > end) {
      const shot = path.join(os.tmpdir(), `kalku3-web-${what.replace(/\W+/g, '-')}.png`);
      await page.screenshot({ path: shot });
      assert.fail(`${what} (the page: ${shot}): ${diff.length} pixels differ from the native runner's picture, e.g. ${diff.slice(0, 5).join('; ')}`);
    }
    await page.waitForTimeout(100);
  }
}

// A key pressed as a pupil presses it: down a moment, then up, then a moment.
export async function press(page, key) {
  await page.keyboard.down(key);
  await page.waitForTimeout(60);
  await page.keyboard.up(key);
  await page.waitForTimeout(60);
}

export async function state(page) {
  return page.evaluate(() => ({ ...window.kalku3State }));
}

// The optimal game's moves from peg 1 to peg 3, each [from, to].
export function optimalMoves() {
  const moves = [];
  (function hanoi(n, from, to, via) {
    if (n === 0) return;
    hanoi(n - 1, from, via, to);
    moves.push([from, to]);
    hanoi(n - 1, via, to, from);
  })(5, 1, 3, 2);
  return moves;
}

// The pegs of the optimal game's moves, from and to, in order: what a pupil taps.
export const optimalTaps = () => optimalMoves().flat();

// The keys of an optimal game from peg 1 to peg 3: the selection moves to the nearest peg
// with disks in the pressed direction, Up lifts, Left/Right carry, Down drops.
export function optimalGame() {
  const moves = optimalMoves();
  const disks = { 1: 5, 2: 0, 3: 0 };
  const keys = [];
  let selected = 1;
  for (const [from, to] of moves) {
    while (selected !== from) {
      const d = from > selected ? 1 : -1;
      keys.push(d > 0 ? 'Right' : 'Left');
      selected = disks[selected + d] ? selected + d : selected + 2 * d;
    }
    keys.push('Up');
    for (let at = from; at !== to; at += to > at ? 1 : -1) keys.push(to > at ? 'Right' : 'Left');
    keys.push('Down');
    disks[from]--;
    disks[to]++;
    selected = to;
  }
  return keys;
}

// The runner's script of a won game (the optimal game's `keys`), `name` typed into the list,
// a screenshot of the list (list.png), then Space and Esc to the end.
export function wonGameScript(keys, name) {
  return `wait 500\npress 1\nwait 200\npress ${keys.join(' ')}\nwait 1500\n` +
      `type ${name}\npress Enter\nwait 300\nshot list.png\npress Space\nwait 300\npress Esc\nwait 300\n`;
}

// The cell of rank 1's seconds on the list screen: game time runs differently in real and
// in virtual time, so only this cell may differ.
export const FIRST_SECONDS = [440, 170, 545, 195];


// Plays the keys of a game (as optimalGame gives them) with the arrow keys.
export async function playGame(page, keys) {
  for (const k of keys) await press(page, `Arrow${k}`);
}

// The browser build end to end: the site in headless Chromium, played with real key
// events, its canvas compared pixel for pixel with what the native headless runner draws
// for the same keys. Needs the built site and runner (make test-web builds both).
//   KALKU3_SITE      the site folder (build-web/site)
//   KALKU3_HEADLESS  the native runner (build-webref/kalku3-headless)
//   CHROMIUM         the browser, when `chromium` is not on PATH
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { serve } from '../../src/hosts/web/serve.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SITE = path.resolve(process.env.KALKU3_SITE || path.join(ROOT, 'build-web/site'));
const HEADLESS = path.resolve(process.env.KALKU3_HEADLESS || path.join(ROOT, 'build-webref/kalku3-headless'));
const GLYPH_FILE = path.join(ROOT, 'data/myfont.dat');
const W = 640, H = 480;

// ---- The native runner and its screenshots ------------------------------------------------

// Runs a key script in a fresh folder with the glyph file (and `files`: name -> bytes).
function runHeadless(script, files = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kalku3-webref-'));
  copyFileSync(GLYPH_FILE, path.join(dir, 'myfont.dat'));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(HEADLESS, ['-'], { cwd: dir, input: script, encoding: 'utf8', timeout: 60000 });
  assert.equal(run.error, undefined, `${HEADLESS}: ${run.error}`);
  const result = {
    code: run.status,
    stdout: run.stdout,
    shot: (name) => decodePng(readFileSync(path.join(dir, name))),
  };
  return { ...result, done: () => rmSync(dir, { recursive: true, force: true }) };
}

// An 8-bit indexed PNG as RGB bytes, W x H.
function decodePng(data) {
  assert.deepEqual([...data.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let width = 0, height = 0, palette = null;
  const idat = [];
  for (let pos = 8; pos < data.length;) {
    const length = data.readUInt32BE(pos);
    const kind = data.toString('latin1', pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.deepEqual([body[8], body[9]], [8, 3], 'an 8-bit indexed picture');
    } else if (kind === 'PLTE') {
      palette = body;
    } else if (kind === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + length;
  }
  assert.deepEqual([width, height], [W, H]);
  const raw = inflateSync(Buffer.concat(idat));
  const rows = Buffer.alloc(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? rows[y * width + x - 1] : 0;
      const b = y > 0 ? rows[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? rows[(y - 1) * width + x - 1] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      assert.notEqual(predictor, undefined, `PNG filter ${filter}`);
      rows[y * width + x] = (line[x] + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) palette.copy(rgb, 3 * i, 3 * rows[i], 3 * rows[i] + 3);
  return rgb;
}

// ---- The text screen as the PC's character generator draws it ------------------------------

const ROM_FONT = (() => {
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
function textScreenRgb(lines) {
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

function drawGlyph(rgb, byte, x, y, colour) {
  const glyph = ROM_FONT.glyphs[byte];
  for (let r = 0; r < 16; ++r)
    for (let c = 0; c < 8; ++c)
      if (glyph[r] & (0x80 >> c)) rgb.set(colour, 3 * ((y + r) * W + x + c));
}

// ---- The page -----------------------------------------------------------------------------

let server, browser, base;

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not on PATH: install Debian\'s chromium (make test-web does) or set CHROMIUM');
  }
}

before(async () => {
  for (const [what, file] of [['the site', path.join(SITE, 'kalku3.wasm')], ['the headless runner', HEADLESS]])
    assert.ok(existsSync(file), `${what} is not built (${file} missing): run make test-web`);
  server = await serve(SITE, 0);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A page of its own (its own IndexedDB) with the program at its title menu.
async function openGame() {
  const context = await browser.newContext({ viewport: { width: 800, height: 620 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.problems = problems;
  await page.goto(base);
  await waitForMenu(page);
  return page;
}

async function waitForMenu(page) {
  await page.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 15000 });
}

// The canvas's backing store as RGB bytes.
async function canvasRgb(page) {
  const b64 = await page.evaluate(() => {
    const rgba = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
    let s = '';
    for (let i = 0; i < rgba.length; i += 4) s += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return btoa(s);
  });
  return Buffer.from(b64, 'base64');
}

// The pixels that differ, outside the rectangles [x0, y0, x1, y1) in `skip`.
function differences(actual, expected, skip = []) {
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
async function expectPicture(page, expected, what, skip = [], timeout = 5000) {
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
async function press(page, key) {
  await page.keyboard.down(key);
  await page.waitForTimeout(60);
  await page.keyboard.up(key);
  await page.waitForTimeout(60);
}

async function state(page) {
  return page.evaluate(() => ({ ...window.kalku3State }));
}

// The keys of an optimal game from peg 1 to peg 3: the selection moves to the nearest peg
// with disks in the pressed direction, Up lifts, Left/Right carry, Down drops.
function optimalGame() {
  const moves = [];
  (function hanoi(n, from, to, via) {
    if (n === 0) return;
    hanoi(n - 1, from, via, to);
    moves.push([from, to]);
    hanoi(n - 1, via, to, from);
  })(5, 1, 3, 2);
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

// The cell of rank 1's seconds on the list screen: game time runs differently in real and
// in virtual time, so only this cell may differ.
const FIRST_SECONDS = [440, 170, 545, 195];

// ---- The tests ------------------------------------------------------------------------------

test('the title menu shows exactly as the native runner draws it', async () => {
  const ref = runHeadless('wait 500\nshot menu.png\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const page = await openGame();
    // Complete at once: the page's first-frame mark (which the benchmark times) is the menu.
    await expectPicture(page, ref.shot('menu.png'), 'the title menu', [], 0);
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('screen');
      return [c.width, c.height, getComputedStyle(c).imageRendering];
    });
    assert.deepEqual(canvas, [640, 480, 'pixelated']);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  } finally {
    ref.done();
  }
});

test('a won game takes an accented name, not the browser\'s own key repeat, and the list keeps it after the program starts again', async () => {
  const keys = optimalGame();
  assert.equal(keys.filter((k) => k === 'Down').length, 31);
  const ref = runHeadless(`wait 500\npress 1\nwait 200\npress ${keys.join(' ')}\nwait 1500\n` +
      'type Éva\npress Enter\nwait 300\nshot list.png\npress Space\nwait 300\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const list = ref.shot('list.png');
    const page = await openGame();
    await press(page, '1');
    for (const k of keys) await press(page, `Arrow${k}`);
    // The finished tower stays 1.2 s, then the result panel asks for the name.
    await page.waitForTimeout(1500);
    await page.keyboard.type('Év');  // É has no key of the US layout: it comes as text
    // The browser's own repeat (a second keydown before the keyup) is not the PC keyboard's:
    // a key held 120 ms types one character.
    await page.keyboard.down('a');
    await page.waitForTimeout(60);
    await page.keyboard.down('a');
    await page.waitForTimeout(60);
    await page.keyboard.up('a');
    await press(page, 'Enter');
    await expectPicture(page, list, 'the list with the new name', [FIRST_SECONDS]);

    await press(page, 'Space');
    await press(page, 'Escape');
    await page.waitForFunction(() => window.kalku3State.phase === 'ended', null, { timeout: 10000 });
    assert.equal((await state(page)).exitCode, 0);
    // The exit banner on the text screen, as the runner wrote it.
    await expectPicture(page, textScreenRgb(ref.stdout.split('\n')), 'the exit banner');
    assert.match(await page.textContent('#status'), /Új indításhoz nyomj meg egy billentyűt/);
    // What IndexedDB keeps: rank 1 is "Éva" in code page 437 (É is 90h), with 31 moves.
    const saved = await page.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat')));
    assert.equal(saved.length, 250);
    assert.deepEqual(saved.slice(0, 4), [3, 0x90, 0x76, 0x61]);
    assert.equal(saved[21] | (saved[22] << 8), 31);

    // A key starts the program again, which reads the list back from IndexedDB.
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    await waitForMenu(page);
    const loaded = await page.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat')));
    assert.deepEqual(loaded.join(','), saved.join(','), 'the list read back from IndexedDB');
    await press(page, '2');
    await expectPicture(page, list, 'the list after the new start', [FIRST_SECONDS]);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  } finally {
    ref.done();
  }
});

test('a damaged stored list ends the program with the run-time error the runner gives', async () => {
  const short = Buffer.alloc(100);
  const ref = runHeadless('wait 500\npress Esc\nwait 300\n', { 'kalku3.dat': short });
  try {
    assert.equal(ref.code, 100);
    const page = await openGame();
    await press(page, 'Escape');
    await page.waitForFunction(() => window.kalku3State.phase === 'ended', null, { timeout: 10000 });
    // The stored file is cut short, as a damaged disk file would be.
    await page.evaluate((bytes) => new Promise((done) => {
      FS.writeFile('/save/kalku3.dat', new Uint8Array(bytes));
      Module.kalku3.flush(done);
    }), [...short]);
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Space')]);
    await page.waitForFunction(() => window.kalku3State?.phase === 'ended', null, { timeout: 15000 });
    assert.equal((await state(page)).exitCode, 100);
    // The error line stays on the graphics screen: the runner's line in the character
    // generator's white, on black.
    const expected = Buffer.alloc(W * H * 3);
    [...ref.stdout.split('\n')[0]].forEach((ch, col) =>
      drawGlyph(expected, ROM_FONT.byteOf.get(ch.codePointAt(0)), 8 * col, 0, [255, 255, 255]));
    assert.match(ref.stdout, /^Runtime error 100 at /);
    await expectPicture(page, expected, 'the run-time error');
    assert.match(await page.textContent('#status'), /kilépési kód: 100/);
    await page.context().close();
  } finally {
    ref.done();
  }
});

test('the game keeps its keys from the browser, and leaves the browser its shortcuts', async () => {
  const page = await openGame();
  const kept = await page.evaluate(() => {
    const cases = [
      ['ArrowUp', 'ArrowUp'], ['ArrowDown', 'ArrowDown'], ['Space', ' '], ['Enter', 'Enter'], ['Backspace', 'Backspace'],
      ['Tab', 'Tab'], ['Escape', 'Escape'], ['KeyA', 'a'], ['Digit1', '1'], ['PageDown', 'PageDown'], ['Home', 'Home'],
      ['KeyN', 'n', { altKey: true }],
      ['F5', 'F5'], ['F11', 'F11'], ['F12', 'F12'], ['KeyL', 'l', { ctrlKey: true }], ['KeyT', 't', { ctrlKey: true }],
      ['KeyI', 'I', { ctrlKey: true, shiftKey: true }], ['ArrowLeft', 'ArrowLeft', { altKey: true }],
    ];
    const out = {};
    for (const [code, key, mods] of cases) {
      const name = (mods ? Object.keys(mods).join('+') + '+' : '') + code;
      const down = new KeyboardEvent('keydown', { code, key, cancelable: true, bubbles: true, ...mods });
      window.dispatchEvent(down);
      window.dispatchEvent(new KeyboardEvent('keyup', { code, key, cancelable: true, bubbles: true, ...mods }));
      out[name] = down.defaultPrevented;
    }
    return out;
  });
  assert.deepEqual(kept, {
    ArrowUp: true, ArrowDown: true, Space: true, Enter: true, Backspace: true, Tab: true, Escape: true, KeyA: true,
    Digit1: true, PageDown: true, Home: true, 'altKey+KeyN': true,
    F5: false, F11: false, F12: false, 'ctrlKey+KeyL': false, 'ctrlKey+KeyT': false, 'ctrlKey+shiftKey+KeyI': false,
    'altKey+ArrowLeft': false,
  });
  // The canvas takes the largest whole multiple of 640 x 480 that fits beside the texts.
  const size = async () => page.evaluate(() => document.getElementById('screen').getBoundingClientRect().width);
  assert.equal(await size(), 640);
  await page.setViewportSize({ width: 1400, height: 1100 });
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width === 1280);
  await page.setViewportSize({ width: 500, height: 400 });
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width === 640);
  await page.context().close();
});

test('keys held when the page loses the keyboard come up', async () => {
  // Space lifts the disk, and the play waits for its release before it takes the next key.
  const ref = runHeadless('wait 500\npress 1\nwait 300\ndown Space\nwait 100\nup Space\nwait 100\n' +
      'press Right\nwait 300\nshot moved.png\npress Esc\nwait 300\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const page = await openGame();
    await press(page, '1');
    await page.waitForTimeout(300);
    await page.keyboard.down('Space');
    await page.waitForTimeout(100);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));  // another window takes the keys
    await page.waitForTimeout(100);
    await press(page, 'ArrowRight');
    // The game's clock may show another second than the runner's.
    await expectPicture(page, ref.shot('moved.png'), 'the carried disk', [[70, 210, 140, 235]]);
    await page.keyboard.up('Space');
    await page.context().close();
  } finally {
    ref.done();
  }
});

test('without IndexedDB the game still runs, and the page says the list is not kept', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => Object.defineProperty(window, 'indexedDB', { value: undefined }));
  const page = await context.newPage();
  await page.goto(base);
  await waitForMenu(page);
  assert.equal((await state(page)).storage, 'unavailable');
  assert.match(await page.textContent('#status'), /nem őrzi meg a névsort/);
  await press(page, 'Escape');
  await page.waitForFunction(() => window.kalku3State.phase === 'ended', null, { timeout: 10000 });
  assert.equal((await state(page)).exitCode, 0);
  await context.close();
});

test('the server sends the program with its types and nothing outside the site', async () => {
  const wasm = await fetch(`${base}kalku3.wasm`);
  assert.equal(wasm.status, 200);
  assert.equal(wasm.headers.get('content-type'), 'application/wasm');
  assert.equal((await fetch(base)).headers.get('content-type'), 'text/html; charset=utf-8');
  for (const probe of ['%2e%2e/%2e%2e/%2e%2e/etc/passwd', '..%2f..%2f..%2fetc%2fpasswd', 'nothing-here.js'])
    assert.equal((await fetch(base + probe)).status, 404, probe);
  assert.equal((await fetch(base, { method: 'POST' })).status, 405);
  assert.equal(server.address().address, '127.0.0.1');
});

// The browser build end to end: the site in headless Chromium, played with real key
// events, its picture compared pixel for pixel with what the native headless runner draws
// for the same keys, in Chromium and in Firefox ESR. Needs the built site and runner (make
// test-web builds both).
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';

import {
  FIRST_SECONDS, H, ROM_FONT, SITE, W, engineSessions, drawGlyph, expectPicture, optimalGame, press, runHeadless, siteSession,
  state, textScreenRgb, waitForMenu, wonGameScript,
} from './helpers.mjs';

const inEach = engineSessions();
// The server's own tests need no browser.
const session = siteSession();
before(() => session.start());
after(() => session.stop());

// ---- The tests ------------------------------------------------------------------------------

inEach('the title menu shows exactly as the native runner draws it', async (session) => {
  const ref = runHeadless('wait 500\nshot menu.png\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const page = await session.openGame();
    // Complete at once: the page's first-frame mark (which the benchmark times) is the menu.
    await expectPicture(page, ref.shot('menu.png'), 'the title menu', [], 0);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  } finally {
    ref.done();
  }
});

inEach('a won game takes an accented name, not the browser\'s own key repeat, and the list keeps it after the program starts again', async (session) => {
  const keys = optimalGame();
  assert.equal(keys.filter((k) => k === 'Down').length, 31);
  const ref = runHeadless(wonGameScript(keys, 'Éva'));
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const list = ref.shot('list.png');
    const page = await session.openGame();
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

// The native hosts keep their list as a class folder now and rebuild a damaged kalku3.dat;
// the browser's own folder still gives the program's run-time error, drawn as the PC draws
// its text (the line the program printed, in the character generator's white on black).
inEach('a damaged stored list ends the program with its run-time error on the screen', async (session) => {
  const short = Buffer.alloc(100);
  const page = await session.openGame();
  const printed = [];
  page.on('console', (m) => printed.push(m.text()));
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
  const line = printed.find((t) => /^Runtime error 100 at /.test(t));
  assert.ok(line, `the program's line: ${printed.join(' | ')}`);
  const expected = Buffer.alloc(W * H * 3);
  [...line].forEach((ch, col) => drawGlyph(expected, ROM_FONT.byteOf.get(ch.codePointAt(0)), 8 * col, 0, [255, 255, 255]));
  await expectPicture(page, expected, 'the run-time error');
  assert.match(await page.textContent('#status'), /kilépési kód: 100/);
  await page.context().close();
});

inEach('the game keeps its keys from the browser, and leaves the browser its shortcuts', async (session) => {
  const page = await session.openGame();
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
    // Tab is the page's: it goes from the picture to the controls (the program ignores it).
    ArrowUp: true, ArrowDown: true, Space: true, Enter: true, Backspace: true, Tab: false, Escape: true, KeyA: true,
    Digit1: true, PageDown: true, Home: true, 'altKey+KeyN': true,
    F5: false, F11: false, F12: false, 'ctrlKey+KeyL': false, 'ctrlKey+KeyT': false, 'ctrlKey+shiftKey+KeyI': false,
    'altKey+ArrowLeft': false,
  });
  await page.context().close();
});

inEach('keys held when the page loses the keyboard come up', async (session) => {
  // Space lifts the disk, and the play waits for its release before it takes the next key.
  const ref = runHeadless('wait 500\npress 1\nwait 300\ndown Space\nwait 100\nup Space\nwait 100\n' +
      'press Right\nwait 300\nshot moved.png\npress Esc\nwait 300\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const page = await session.openGame();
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

inEach('without IndexedDB the game still runs, and the page says the list is not kept', async (session) => {
  const context = await session.browser.newContext();
  await context.addInitScript(() => Object.defineProperty(window, 'indexedDB', { value: undefined }));
  const page = await context.newPage();
  await page.goto(session.base);
  await waitForMenu(page);
  assert.equal((await state(page)).storage, 'unavailable');
  assert.match(await page.textContent('#note'), /nem őrzi meg a legjobbak listáját/);
  await press(page, 'Escape');
  await page.waitForFunction(() => window.kalku3State.phase === 'ended', null, { timeout: 10000 });
  assert.equal((await state(page)).exitCode, 0);
  await context.close();
});

test('the server sends the program with its types and nothing outside the site', async () => {
  const program = await fetch(`${session.base}kalku3.js`);
  assert.equal(program.status, 200);
  assert.equal(program.headers.get('content-type'), 'text/javascript; charset=utf-8');
  // The type a streaming compile needs.
  assert.equal((await fetch(`${session.base}kalku3.wasm`)).headers.get('content-type'), 'application/wasm');
  assert.equal((await fetch(session.base)).headers.get('content-type'), 'text/html; charset=utf-8');
  for (const probe of ['%2e%2e/%2e%2e/%2e%2e/etc/passwd', '..%2f..%2f..%2fetc%2fpasswd', 'nothing-here.js'])
    assert.equal((await fetch(session.base + probe)).status, 404, probe);
  assert.equal((await fetch(session.base, { method: 'POST' })).status, 405);
  assert.equal(session.server.address().address, '127.0.0.1');
});

test('the server compresses text and WebAssembly as the browser accepts, and the bytes arrive whole', async () => {
  // Raw bytes as sent (fetch would undo the encoding itself).
  const get = (name, accept, method = 'GET') => new Promise((done, fail) => {
    const req = request(`${session.base}${name}`, { method, headers: accept === null ? {} : { 'Accept-Encoding': accept } }, (res) => {
      const parts = [];
      res.on('data', (c) => parts.push(c));
      res.on('end', () => done({ headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('error', fail);
    req.end();
  });
  const plain = { '': (b) => b, br: brotliDecompressSync, gzip: gunzipSync };
  const cases = [
    // [file, Accept-Encoding, the encoding sent]
    ['kalku3.wasm', 'gzip, deflate, br', 'br'],
    ['kalku3.js', 'gzip', 'gzip'],
    ['page.js', 'br;q=0, gzip;q=0.8', 'gzip'],
    ['index.html', 'identity', ''],
    ['index.html', null, ''],
    ['icon-192.png', 'br', ''],  // compressed already
  ];
  for (const [name, accept, sent] of cases) {
    const what = `${name} with ${accept}`;
    const res = await get(name, accept);
    assert.equal(res.headers['content-encoding'] ?? '', sent, what);
    assert.equal(Number(res.headers['content-length']), res.body.length, what);
    assert.deepEqual(plain[sent](res.body), readFileSync(path.join(SITE, name)), what);
    if (!name.endsWith('.png')) assert.equal(res.headers.vary, 'Accept-Encoding', what);
  }
  const head = await get('kalku3.wasm', 'br', 'HEAD');
  assert.equal(head.headers['content-encoding'], 'br');
  assert.equal(head.body.length, 0);
});

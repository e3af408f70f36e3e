// The page as a person sees it: the picture as large as the window allows at 4:3, on whole
// device pixels, each game pixel the colour the native runner draws; the whole-multiple
// setting; only the changed region redrawn; the start from a folder and every failure to
// start said in a line.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, truncateSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { serve } from '../../tools/serve.mjs';
import { SITE, engineSessions, expectPicture, press, readPng, runHeadless, siteSession, state, waitForMenu } from './helpers.mjs';

const session = siteSession();
let menu, play;
before(async () => {
  await session.start();
  const ref = runHeadless('wait 500\nshot menu.png\npress 1\nwait 300\npress Up Right\nwait 200\nshot play.png\n' +
      'press Esc\nwait 300\npress Esc\nwait 300\n');
  try {
    assert.equal(ref.code, 0, ref.stdout);
    menu = ref.shot('menu.png');
    play = ref.shot('play.png');
  } finally {
    ref.done();
  }
});
after(() => session.stop());
// The tests that need no interface of Chromium alone, in each engine.
const inEach = engineSessions();

// Where the picture stands, in device pixels, and the free space between the page's bars.
async function layout(page) {
  return page.evaluate(async () => {
    // After the page's own changes of size have settled: two painted frames.
    for (let i = 0; i < 2; ++i) await new Promise((done) => requestAnimationFrame(done));
    const ratio = devicePixelRatio;
    const r = document.getElementById('screen').getBoundingClientRect();
    const top = document.getElementById('top').getBoundingClientRect().bottom;
    const bottom = document.getElementById('bottom').getBoundingClientRect().top;
    return {
      ratio, left: r.left * ratio, top: r.top * ratio, width: r.width * ratio, height: r.height * ratio,
      store: [document.getElementById('screen').width, document.getElementById('screen').height],
      free: { top: top * ratio, bottom: bottom * ratio, width: document.documentElement.clientWidth * ratio },
    };
  });
}

// Each game pixel of the screenshot, read at its centre, against the runner's picture:
// the largest difference of a colour component, the share of game pixels exactly right,
// and a few of the pixels that differ by more than `limit`.
function comparePixels(shot, at, expected, limit = 0) {
  let worst = 0, exact = 0;
  const bad = [];
  const sx = at.width / 640, sy = at.height / 480;
  for (let y = 0; y < 480; ++y) {
    const py = Math.floor(at.top + (y + 0.5) * sy);
    for (let x = 0; x < 640; ++x) {
      const px = Math.floor(at.left + (x + 0.5) * sx);
      const i = 3 * (py * shot.width + px), j = 3 * (y * 640 + x);
      const d = Math.max(...[0, 1, 2].map((c) => Math.abs(shot.rgb[i + c] - expected[j + c])));
      if (d > worst) worst = d;
      if (d === 0) ++exact;
      if (d > limit && bad.length < 5) bad.push(`(${x},${y}) ${[...shot.rgb.subarray(i, i + 3)]} != ${[...expected.subarray(j, j + 3)]}`);
    }
  }
  return { worst, exact: exact / (640 * 480), bad };
}

inEach('the picture fills the window at 4:3 on whole device pixels, each game pixel its colour', async (session) => {
  for (const [width, height, ratio] of [[1920, 969, 1], [1280, 720, 1.25], [390, 844, 3]]) {
    const what = `${width} x ${height} at ${ratio}`;
    const page = await session.openGame({ viewport: { width, height }, deviceScaleFactor: ratio });
    const at = await layout(page);
    // On whole device pixels; the canvas holds the picture at the whole multiple at or above
    // that size, which the browser shows smoothly down.
    for (const v of [at.left, at.top, at.width, at.height]) assert.ok(Math.abs(v - Math.round(v)) < 0.02, `${what}: ${JSON.stringify(at)}`);
    const k = Math.max(1, Math.ceil(Math.round(at.width) / 640));
    assert.deepEqual(at.store, [640 * k, 480 * k], what);
    // 4:3, inside the free space, and as large as it: it meets its sides or its ends (but
    // for the few device pixels that keep it on the browser's layout grid).
    assert.ok(Math.abs(at.width * 3 - at.height * 4) < 4, what);
    assert.ok(at.top >= at.free.top - 0.5 && at.top + at.height <= at.free.bottom + 0.5 && at.left >= 0 &&
        at.left + at.width <= at.free.width + 0.5, `${what}: ${JSON.stringify(at)}`);
    // The focus ring (4 CSS pixels) stays on the screen beside it.
    const ring = 2 * 4 * at.ratio;
    assert.ok(at.width >= 0.98 * (at.free.width - ring) || at.height >= 0.98 * (at.free.bottom - at.free.top - ring), `${what}: ${JSON.stringify(at)}`);
    const shot = readPng(Buffer.from(await page.screenshot()));
    assert.deepEqual([shot.width, shot.height], [Math.round(width * ratio), Math.round(height * ratio)]);
    // The smooth step from the whole multiple blends only a game pixel's edges. The device
    // pixel that holds a game pixel's centre is up to half a device pixel off it, which is
    // r / 2 pixels of the whole multiple (r = its size / the picture's): its filter reaches
    // past the game pixel's block of k x k by at most r / 2 - 1 / 2 on each axis, and the
    // filter's weights come in sixteenths.
    const r = 640 * Math.ceil(at.width / 640) / at.width;
    const reach = Math.max(0, r / 2 - 0.5) + 1 / 16, limit = Math.ceil(255 * (1 - (1 - reach) ** 2)) + 1;
    const { worst, exact, bad } = comparePixels(shot, at, menu, limit);
    console.log(`${what}: the picture ${at.width} x ${at.height}; game pixels exact at their centres: ` +
        `${(100 * exact).toFixed(1)} %, the largest difference ${worst} (at most ${limit})`);
    assert.ok(worst <= limit, `${what}: game pixels differ at their centres by up to ${worst}: ${bad.join('; ')}`);
    assert.ok(exact > 0.95, `${what}: only ${(100 * exact).toFixed(1)} % of the game pixels are exact at their centres`);
    await page.context().close();
  }
});

inEach('whole-number scaling is a setting the browser keeps, and then every pixel is exact', async (session) => {
  const context = await session.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  const page = await context.newPage();
  await page.goto(session.base);
  await waitForMenu(page);
  assert.notEqual((await layout(page)).width, 1280);
  await page.click('label.setting');
  await page.reload();
  await waitForMenu(page);
  assert.equal(await page.evaluate(() => document.getElementById('whole').checked), true);
  const at = await layout(page);
  assert.deepEqual([at.width, at.height, ...at.store], [1280, 960, 1280, 960]);
  const { worst, bad } = comparePixels(readPng(Buffer.from(await page.screenshot())), at, menu);
  assert.equal(worst, 0, bad.join('; '));
  // Too small for twice the size: once.
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.waitForFunction(() => document.getElementById('screen').width === 640);
  await context.close();
});

inEach('redrawing only the changed region gives the pixels of a full redraw', async (session) => {
  for (const [width, height, ratio] of [[1280, 720, 1.25], [900, 700, 1], [390, 844, 3]]) {
    const page = await session.openGame({ viewport: { width, height }, deviceScaleFactor: ratio });
    // The canvas against a full redraw of the same picture.
    const mismatches = () => page.evaluate(async () => {
      // Animation frames until no change waits to be scaled: one that came just before a frame
      // is scaled in it, but possibly after this callback (the clock's second may come at any
      // moment).
      await new Promise((done) => requestAnimationFrame(done));
      for (let k = 0; k < 20 && !window.kalku3Page.settled(); ++k) {
        await new Promise((done) => requestAnimationFrame(done));
      }
      const c = document.getElementById('screen');
      const before = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      window.kalku3Page.redraw();
      const after = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < before.length; ++i) if (before[i] !== after[i]) ++n;
      return n;
    });
    assert.equal(await mismatches(), 0, `${width} x ${height} at ${ratio}, the title menu`);
    await press(page, '1');
    await page.waitForTimeout(300);
    for (const key of ['Up', 'Right', 'Right', 'Down', 'Left', 'Left', 'Up', 'Right', 'Down']) {
      await press(page, `Arrow${key}`);
      assert.equal(await mismatches(), 0, `${width} x ${height} at ${ratio}, after ${key}`);
    }
    await page.context().close();
  }
});

test('opened from a folder, the page starts the game and keeps the list as when served', async () => {
  const context = await session.browser.newContext();
  const page = await context.newPage();
  await page.goto(`file://${SITE}/index.html`);
  await waitForMenu(page);
  await expectPicture(page, menu, 'the title menu from a folder');
  const s = await state(page);
  // Chromium keeps IndexedDB for pages opened from a folder; where a browser cannot, the
  // page says so under the canvas.
  assert.equal(s.storage, 'ok');
  assert.equal(await page.textContent('#note'), '');
  await press(page, '1');
  await page.waitForTimeout(300);
  await press(page, 'ArrowUp');
  await press(page, 'ArrowRight');
  await expectPicture(page, play, 'a move from a folder', [[70, 210, 140, 235]]);
  // A list put in place is there after the page starts again.
  const list = Buffer.alloc(250);
  for (let rank = 0; rank < 10; ++rank) {
    list.write('\x04Mari', 25 * rank, 'latin1');
    list.writeInt16LE(40 + rank, 25 * rank + 21);
    list.writeUInt16LE(99, 25 * rank + 23);
  }
  page.on('dialog', (d) => d.accept());
  await Promise.all([page.waitForNavigation(),
    page.getByLabel('Lista betöltése').setInputFiles({ name: 'kalku3.dat', mimeType: 'application/octet-stream', buffer: list })]);
  await waitForMenu(page);
  await page.reload();
  await waitForMenu(page);
  assert.deepEqual(Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat')))), list);
  // A copy of the site in another folder (another class's) keeps a list of its own.
  const other = mkdtempSync(path.join(os.tmpdir(), 'kalku3-class-'));
  try {
    cpSync(SITE, other, { recursive: true });
    const second = await context.newPage();
    await second.goto(`file://${other}/index.html`);
    await waitForMenu(second);
    const theirs = Buffer.from(await second.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat'))));
    assert.equal(theirs.toString('latin1', 1, 11), 'ismeretlen', 'the other folder starts with the defaults');
    await second.close();
    await page.reload();
    await waitForMenu(page);
    assert.deepEqual(Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat')))), list,
      'the first folder keeps its own list');
  } finally {
    rmSync(other, { recursive: true, force: true });
  }
  await context.close();
});

inEach('opened from a folder, the game starts and each folder keeps its own list', async (session) => {
  const copies = mkdtempSync(path.join(os.tmpdir(), 'kalku3-folders-'));
  try {
    for (const name of ['a', 'b']) cpSync(SITE, path.join(copies, name), { recursive: true });
    const context = await session.browser.newContext();
    const page = await context.newPage();
    await page.goto(`file://${copies}/a/index.html`);
    await waitForMenu(page);
    await expectPicture(page, menu, 'the title menu from a folder');
    assert.equal((await state(page)).storage, 'ok');
    const list = Buffer.alloc(250);
    for (let rank = 0; rank < 10; ++rank) {
      list.write('\x04Mari', 25 * rank, 'latin1');
      list.writeInt16LE(40 + rank, 25 * rank + 21);
    }
    await page.evaluate((bytes) => new Promise((done) => window.Module.kalku3.replaceList(new Uint8Array(bytes), done)), [...list]);
    await page.reload();
    await waitForMenu(page);
    const read = (p) => p.evaluate(() => Array.from(FS.readFile('/save/kalku3.dat')));
    assert.deepEqual(Buffer.from(await read(page)), list, 'the list after the page starts again');
    const other = await context.newPage();
    await other.goto(`file://${copies}/b/index.html`);
    await waitForMenu(other);
    assert.equal(Buffer.from(await read(other)).toString('latin1', 1, 11), 'ismeretlen', 'the other folder starts with the defaults');
    await context.close();
  } finally {
    rmSync(copies, { recursive: true, force: true });
  }
});

inEach('a failure to start says in one line what happened and what to do', async (session) => {
  const broken = mkdtempSync(path.join(os.tmpdir(), 'kalku3-broken-'));
  let served = null;
  try {
    cpSync(SITE, path.join(broken, 'missing'), { recursive: true });
    rmSync(path.join(broken, 'missing', 'kalku3.js'));
    cpSync(SITE, path.join(broken, 'cut'), { recursive: true });
    const cut = path.join(broken, 'cut', 'kalku3.js');
    truncateSync(cut, Math.floor(readFileSync(cut).length / 2));
    cpSync(SITE, path.join(broken, 'nowasm'), { recursive: true });
    rmSync(path.join(broken, 'nowasm', 'kalku3.wasm'));
    rmSync(path.join(broken, 'nowasm', 'kalku3.wasm.js'));
    served = await serve(path.join(broken, 'nowasm'), 0);
    const cases = [
      ['kalku3.js missing', `file://${broken}/missing/index.html`, null, /nem indult el: a kalku3\.js nem tölthető be\. A kalku3\.js fájlnak az index\.html mellett kell lennie/],
      ['kalku3.js cut short', `file://${broken}/cut/index.html`, null, /nem indult el: .*Frissítsd az oldalt/],
      ['kalku3.wasm.js missing', `file://${broken}/nowasm/index.html`, null, /nem indult el: a kalku3\.wasm\.js nem tölthető be\. A kalku3\.wasm\.js fájlnak az index\.html mellett/],
      ['kalku3.wasm missing', `http://127.0.0.1:${served.address().port}/`, null, /nem indult el: a kalku3\.wasm nem tölthető be\. A kalku3\.wasm fájlnak az index\.html mellett/],
      ['no WebAssembly', session.base, () => { delete window.WebAssembly; }, /nem indult el: ez a böngésző nem futtat WebAssemblyt\. Nyisd meg egy újabb böngészőben/],
    ];
    for (const [what, url, init, expected] of cases) {
      const context = await session.browser.newContext({ serviceWorkers: 'block' });
      if (init) await context.addInitScript(init);
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => document.getElementById('status').className === 'error', null, { timeout: 10000 })
        .catch(async () => assert.fail(`${what}: the line says "${await page.textContent('#status')}"`));
      const line = await page.textContent('#status');
      assert.match(line, expected, what);
      assert.ok(!line.includes('\n'), what);
      await context.close();
    }
  } finally {
    served?.close();
    rmSync(broken, { recursive: true, force: true });
  }
});

test('a server that sends kalku3.wasm with another type than application/wasm still starts the game', async () => {
  const context = await session.browser.newContext({ serviceWorkers: 'block' });
  const wasm = readFileSync(path.join(SITE, 'kalku3.wasm'));
  await context.route('**/kalku3.wasm', (route) => route.fulfill({ body: wasm, contentType: 'application/octet-stream' }));
  const page = await context.newPage();
  await page.goto(session.base);
  await waitForMenu(page);
  await context.close();
});

inEach('an IndexedDB that never answers holds the start a few seconds, then the game runs and the page says the list is not kept', async (session) => {
  const context = await session.browser.newContext();
  await context.addInitScript(() => {
    indexedDB.open = () => ({});  // a request whose events never come
  });
  const page = await context.newPage();
  await page.goto(session.base);
  await waitForMenu(page);
  assert.equal((await state(page)).storage, 'unavailable');
  assert.match(await page.textContent('#note'), /nem őrzi meg a legjobbak listáját/);
  await context.close();
});

inEach('the full-screen button gives the picture the whole screen', async (session) => {
  const page = await session.openGame({ viewport: { width: 1024, height: 700 } });
  const before = await layout(page);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
  await page.waitForFunction((h) => document.getElementById('screen').getBoundingClientRect().height > h, before.height);
  const at = await layout(page);
  assert.ok(at.height >= 699 || at.width >= 1020, JSON.stringify(at));
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction((h) => Math.abs(document.getElementById("screen").getBoundingClientRect().height - h) < 0.5, before.height);
  await page.context().close();
});

// The served site after one visit: it starts with the server gone and the network off, a
// new build takes the old one's place at the next visit, and Chromium can install it.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { serve } from '../../tools/serve.mjs';
import { BROWSER_ARGS, LOCALE, ROOT, SITE, chromiumPath, launchBrowser, openPage, readPng } from './helpers.mjs';

let browser;
const copies = mkdtempSync(path.join(os.tmpdir(), 'kalku3-sites-'));
before(async () => { browser = await launchBrowser(); });
after(async () => {
  await browser?.close();
  rmSync(copies, { recursive: true, force: true });
});

// A copy of the site, served on a port of its own.
async function serveCopy(name) {
  const dir = path.join(copies, name);
  cpSync(SITE, dir, { recursive: true });
  const server = await serve(dir, 0);
  return { dir, server, url: `http://127.0.0.1:${server.address().port}/` };
}

function stop(server) {
  server.close();
  server.closeAllConnections();
}

// Waits until the service worker controls the page and keeps the whole site.
async function waitForOfflineCopy(page) {
  return page.waitForFunction(async () => {
    await navigator.serviceWorker.ready;
    while (!navigator.serviceWorker.controller) await new Promise((done) => setTimeout(done, 50));
    const names = await caches.keys();
    const cache = await caches.open(names.find((n) => n.startsWith('kalku3-')));
    return { names, files: (await cache.keys()).map((r) => new URL(r.url).pathname).sort() };
  }, null, { timeout: 15000 }).then((handle) => handle.jsonValue());
}

test('after one visit the game starts with the server gone and the network off', async () => {
  const site = await serveCopy('offline');
  const context = await browser.newContext();
  try {
    const page = await openPage(context, site.url);
    const kept = await waitForOfflineCopy(page);
    assert.deepEqual(kept.files, ['/', '/icon-192.png', '/icon-512.png', '/icon-maskable-512.png', '/index.html', '/kalku3.js',
      '/kalku3.wasm', '/manifest.webmanifest', '/page.js']);
    stop(site.server);
    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 15000 });
    // A new tab too (one tab plays at a time), and the game plays.
    await page.close();
    const other = await openPage(context, site.url);
    await other.keyboard.press('1');
    await other.waitForFunction(() => window.kalku3State.frames > 2);
    assert.equal(await other.evaluate(() => window.kalku3State.phase), 'running');
  } finally {
    stop(site.server);
    await context.close();
  }
});

test('with a server that takes connections but never answers, the offline copy starts after one short wait', async () => {
  const site = await serveCopy('silent');
  const context = await browser.newContext();
  let silent = null;
  try {
    const page = await openPage(context, site.url);
    await waitForOfflineCopy(page);
    const port = site.server.address().port;
    stop(site.server);
    // The school's server hangs: it takes each connection and says nothing.
    const held = [];
    silent = net.createServer((socket) => held.push(socket));
    await new Promise((done) => silent.listen(port, '127.0.0.1', done));
    const start = Date.now();
    await page.reload({ waitUntil: 'commit' });
    await page.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 15000 });
    console.log(`the title menu ${Date.now() - start} ms after the reload, ${held.length} connection(s) to the silent server`);
    await page.keyboard.press('1');
    await page.waitForFunction(() => window.kalku3State.frames > 2);
    held.forEach((socket) => socket.destroy());
  } finally {
    stop(site.server);
    silent?.close();
    await context.close();
  }
});

test('a new build takes the place of the old one at the next visit', async () => {
  const site = await serveCopy('update');
  const context = await browser.newContext();
  try {
    const page = await openPage(context, site.url);
    const old = await waitForOfflineCopy(page);
    // The next build: another page and another cache name.
    const index = path.join(site.dir, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('<title>', '<title>Új kiadás – '));
    const worker = path.join(site.dir, 'sw.js');
    writeFileSync(worker, readFileSync(worker, 'utf8').replace(/var CACHE = 'kalku3-[0-9a-f]+'/, "var CACHE = 'kalku3-next'"));
    await page.reload();
    await page.waitForFunction(() => window.kalku3FirstFrame !== undefined);
    assert.match(await page.title(), /^Új kiadás/);
    await page.waitForFunction(async () => (await caches.keys()).join() === 'kalku3-next', null, { timeout: 15000 });
    assert.notEqual(old.names.join(), 'kalku3-next');
    // Offline, the new build is what starts.
    stop(site.server);
    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 15000 });
    assert.match(await page.title(), /^Új kiadás/);
  } finally {
    stop(site.server);
    await context.close();
  }
});

test('Chromium can install the served game as an app', async () => {
  const site = await serveCopy('install');
  // A profile of its own: a browser context of the tests is private, and private windows
  // install nothing.
  const context = await chromium.launchPersistentContext(path.join(copies, 'profile'),
    { executablePath: chromiumPath(), args: BROWSER_ARGS, locale: LOCALE });
  try {
    const page = await openPage(context, site.url);
    await waitForOfflineCopy(page);
    const cdp = await context.newCDPSession(page);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = JSON.parse(readFileSync(path.join(SITE, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.lang, 'hu');
    assert.deepEqual(manifest.icons.map((i) => [i.sizes, i.purpose]), [['192x192', 'any'], ['512x512', 'any'], ['512x512', 'maskable']]);
    // The maskable icon: outside the mask's safe zone (a circle of 80 % of its width) only
    // its background, so a round mask cuts nothing of the board.
    const icon = readPng(readFileSync(path.join(SITE, 'icon-maskable-512.png')));
    const fill = icon.rgb.subarray(0, 3).join(',');
    let cut = 0;
    for (let y = 0; y < icon.height; ++y)
      for (let x = 0; x < icon.width; ++x)
        if (Math.hypot(x + 0.5 - icon.width / 2, y + 0.5 - icon.height / 2) > 0.4 * icon.width &&
            icon.rgb.subarray(3 * (y * icon.width + x), 3 * (y * icon.width + x) + 3).join(',') !== fill) ++cut;
    assert.equal(cut, 0, 'pixels of the board outside the safe zone');
  } finally {
    stop(site.server);
    await context.close();
  }
});

test('the offline cache is named after the bytes of the build', () => {
  const names = ['a', 'b', 'a'].map((content, i) => {
    const dir = path.join(copies, `hash-${i}`);
    cpSync(SITE, dir, { recursive: true });
    writeFileSync(path.join(dir, 'page.js'), content);
    execFileSync('cmake', [`-DSITE=${dir}`, `-DTEMPLATE=${ROOT}/src/hosts/web/sw.js.in`,
      '-DFILES=index.html,page.js,kalku3.js', '-P', `${ROOT}/src/hosts/web/make_sw.cmake`]);
    return /var CACHE = '(kalku3-[0-9a-f]{16})'/.exec(readFileSync(path.join(dir, 'sw.js'), 'utf8'))[1];
  });
  assert.notEqual(names[0], names[1]);
  assert.equal(names[0], names[2]);
});

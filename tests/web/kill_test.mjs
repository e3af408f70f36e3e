// A pupil's result survives the browser killed a second after the Enter that ends the name:
// the browser is started here with a profile folder, killed with SIGKILL (no chance to save
// anything on its way out), and a new browser on the same profile shows the list.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { serve } from '../../tools/serve.mjs';
import {
  BROWSER_ARGS, FIRST_SECONDS, SITE, chromiumPath, expectPicture, openPage, optimalGame, playGame, press, runHeadless,
  wonGameScript,
} from './helpers.mjs';

let server, base;
const profile = mkdtempSync(path.join(os.tmpdir(), 'kalku3-profile-'));
before(async () => {
  server = await serve(SITE, 0);
  base = `http://127.0.0.1:${server.address().port}/`;
});
after(() => {
  server?.close();
  rmSync(profile, { recursive: true, force: true });
});

// Chromium in a process group of its own on `profile`, driven over its debugging port.
async function startBrowser() {
  // As root (as in CI) Chromium runs only without its sandbox, as Playwright starts it.
  const sandbox = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  const child = spawn(chromiumPath(), ['--headless', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    ...sandbox, ...BROWSER_ARGS, 'about:blank'], { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`chromium gave no debugging address: ${text}`)), 20000);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`chromium ended (${code}): ${text}`));
    });
  });
  child.stderr.resume();
  const browser = await chromium.connectOverCDP(endpoint);
  return { child, browser, context: browser.contexts()[0] };
}

test('a result entered a second before the browser is killed is in the list of the next browser', async () => {
  const keys = optimalGame();
  const ref = runHeadless(wonGameScript(keys, 'Zoli'));
  try {
    assert.equal(ref.code, 0, ref.stdout);
    const first = await startBrowser();
    const page = await openPage(first.context, base);
    await press(page, '1');
    await playGame(page, keys);
    await page.waitForFunction(() => window.kalku3State.naming, null, { timeout: 5000 });
    await page.keyboard.type('Zoli', { delay: 20 });
    await page.keyboard.press('Enter');
    await page.waitForTimeout(1000);
    const gone = new Promise((resolve) => first.child.once('exit', resolve));
    process.kill(-first.child.pid, 'SIGKILL');
    await gone;
    first.browser.close().catch(() => {});

    const second = await startBrowser();
    try {
      const again = await openPage(second.context, base);
      await press(again, '2');
      await expectPicture(again, ref.shot('list.png'), 'the list in the next browser', [FIRST_SECONDS]);
    } finally {
      await second.browser.close();
      process.kill(-second.child.pid, 'SIGKILL');
    }
  } finally {
    ref.done();
  }
});

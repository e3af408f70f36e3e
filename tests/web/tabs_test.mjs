// One tab plays at a time where the browser has no Web Locks (a page served over plain
// http): a lease in the site's storage, renewed while the tab lives; in Chromium and Firefox.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';

import { engineSessions, openPage, waitForMenu } from './helpers.mjs';

const inEach = engineSessions();

async function contextWithoutLocks(session) {
  const context = await session.browser.newContext({ viewport: { width: 800, height: 620 } });
  await context.addInitScript(() => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined }));
  return context;
}

const waiting = (page) => page.waitForFunction(() => /már fut egy másik lapon/.test(document.getElementById('status').textContent));

inEach('without Web Locks a second tab waits, and plays by itself once the first is closed', async (session) => {
  const context = await contextWithoutLocks(session);
  const first = await openPage(context, session.base);
  assert.equal(await first.evaluate(() => navigator.locks), undefined);
  const second = await context.newPage();
  await second.goto(session.base);
  await waiting(second);
  await second.waitForFunction(() => window.kalku3State?.phase === 'ready');
  await second.waitForTimeout(1500);
  assert.equal(await second.evaluate(() => window.kalku3State.frames), 0, 'no program runs in the second tab');
  await first.close({ runBeforeUnload: true });
  await waitForMenu(second);
  await context.close();
});

inEach('without Web Locks "Itt játszom" takes the game over, and the first tab stops keeping the list', async (session) => {
  const context = await contextWithoutLocks(session);
  const first = await openPage(context, session.base);
  const second = await context.newPage();
  await second.goto(session.base);
  await waiting(second);
  await second.click('#here');
  await waitForMenu(second);
  await first.waitForFunction(() => window.kalku3State.phase === 'stopped', null, { timeout: 5000 });
  assert.match(await first.textContent('#status'), /másik lapon folytatódik/);
  await context.close();
});

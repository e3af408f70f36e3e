// The picture as large as the screen allows where the page's texts would take its room: a
// window zoomed to 200 % and a phone on its side (the texts and controls then stand beside
// it), in Chromium and in Firefox ESR; and no part of the page moves while it loads.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { engineSessions, siteSession } from './helpers.mjs';

const inEach = engineSessions();

// The picture's size in device pixels, once the page's own changes have settled.
const pictureSize = (page) => page.evaluate(async () => {
  for (let i = 0; i < 2; ++i) await new Promise((done) => requestAnimationFrame(done));
  const r = document.getElementById('screen').getBoundingClientRect();
  return { w: Math.round(r.width * devicePixelRatio), h: Math.round(r.height * devicePixelRatio) };
});

inEach('at 200 % zoom the picture is no smaller than at 100 %, and no control covers it', async (session) => {
  // A 1280 x 800 screen: at 200 % the page has 640 x 400 CSS pixels of 2 device pixels each.
  const whole = await session.openGame({ viewport: { width: 1280, height: 800 } });
  const at100 = await pictureSize(whole);
  await whole.context().close();
  const page = await session.openGame({ viewport: { width: 640, height: 400 }, deviceScaleFactor: 2 });
  const at200 = await pictureSize(page);
  console.log(`[${session.engine}] 1280 x 800: the picture ${at100.w} x ${at100.h} device px at 100 %, ${at200.w} x ${at200.h} at 200 %`);
  assert.ok(at200.w >= at100.w, `at 200 %: ${at200.w} device px wide, at 100 %: ${at100.w}`);
  // The controls stand beside the picture, none over it.
  const overlaps = await page.evaluate(() => {
    const p = document.getElementById('screen').getBoundingClientRect();
    return [...document.querySelectorAll('#controls > *')].filter((e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.right > p.left && r.left < p.right && r.bottom > p.top && r.top < p.bottom;
    }).map((e) => e.id || e.textContent.trim());
  });
  assert.deepEqual(overlaps, []);
  await page.context().close();
});

inEach('a phone on its side: the picture takes nine tenths of the height or more, beside the keys', async (session) => {
  const page = await session.openGame({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3 });
  // The on-screen keys as a phone shows them.
  await page.evaluate(() => { if (document.getElementById('toggle-pad').getAttribute('aria-pressed') == 'false') document.getElementById('toggle-pad').click(); });
  const at = await pictureSize(page);
  console.log(`[${session.engine}] 844 x 390: the picture ${at.w / 3} x ${at.h / 3} CSS px`);
  assert.ok(at.h / 3 >= 0.9 * 390, `the picture is ${at.w / 3} x ${at.h / 3} CSS px`);
  const apart = await page.evaluate(() => {
    const p = document.getElementById('screen').getBoundingClientRect(), k = document.getElementById('pad').getBoundingClientRect();
    return k.left >= p.right || k.right <= p.left;
  });
  assert.ok(apart, 'the keys overlap the picture');
  await page.context().close();
});

// Layout shifts are Chromium's to report (Firefox has no layout-instability entries).
const chromium = siteSession();
before(() => chromium.start());
after(() => chromium.stop());

test('nothing on the page moves while it loads, on a phone and on a computer', async () => {
  for (const options of [{ viewport: { width: 412, height: 823 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true },
    { viewport: { width: 1350, height: 940 } }]) {
    const context = await chromium.browser.newContext(options);
    await context.addInitScript(() => {
      window.shifts = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.shifts.push({ value: e.value, nodes: e.sources.map((s) => s.node?.id || s.node?.nodeName) });
      }).observe({ type: 'layout-shift', buffered: true });
    });
    const page = await context.newPage();
    await page.goto(chromium.base);
    await page.waitForFunction(() => window.kalku3FirstFrame !== undefined);
    await page.waitForTimeout(500);
    assert.deepEqual(await page.evaluate(() => window.shifts), [], `${options.viewport.width} x ${options.viewport.height}`);
    await context.close();
  }
});

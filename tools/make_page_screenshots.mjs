// Screenshots of the page on three screens, for the README: a 1080p desktop browser
// (viewport 1920 x 969), a 1280 x 720 laptop at 125 % scaling and a 390 x 844 phone at 3
// device pixels a CSS pixel, each with a game just started (a disk lifted).
//
// usage: node tools/make_page_screenshots.mjs OUT_DIR   (after make test-web has built the site)
// SPDX-License-Identifier: GPL-3.0-or-later
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { press, siteSession } from '../tests/web/helpers.mjs';

const out = process.argv[2];
if (!out) throw new Error('usage: node tools/make_page_screenshots.mjs OUT_DIR');
mkdirSync(out, { recursive: true });
const session = siteSession();
await session.start();
try {
  for (const [width, height, ratio] of [[1920, 969, 1], [1280, 720, 1.25], [390, 844, 3]]) {
    const page = await session.openGame({ viewport: { width, height }, deviceScaleFactor: ratio });
    await press(page, '1');
    await page.waitForTimeout(300);
    await press(page, 'ArrowUp');
    await page.waitForTimeout(300);
    const name = `page-${width}x${height}-at-${ratio}.png`;
    writeFileSync(path.join(out, name), await page.screenshot());
    console.log(path.join(out, name));
    await page.context().close();
  }
} finally {
  await session.stop();
}

// The browser build's size and start-up: node bench/web_bench.mjs [SITE]
// Builds nothing (make bench-web builds the site first). Prints the gzip size of what the
// browser downloads for the program (kalku3.js, kalku3.wasm; the glyph file is embedded)
// and of the page, and the time from navigation start to the first drawn title menu
// (window.kalku3FirstFrame) in headless Chromium: the median of 5 loads, each in a fresh
// browser context (no cache, an empty IndexedDB), served from 127.0.0.1.
// CHROMIUM names the browser when `chromium` is not on PATH.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { chromium } from 'playwright-core';

import { serve } from '../src/hosts/web/serve.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SITE = path.resolve(process.argv[2] || path.join(ROOT, 'build-web/site'));
const LOADS = 5;

if (!existsSync(path.join(SITE, 'kalku3.wasm'))) {
  console.error(`web_bench: no site in ${SITE}: run make web (or make bench-web) first`);
  process.exit(2);
}

console.log(`command: node ${path.relative(process.cwd(), fileURLToPath(import.meta.url))} ${path.relative(process.cwd(), SITE)}`);

function gzipBytes(name) {
  const data = readFileSync(path.join(SITE, name));
  return { raw: data.length, gz: gzipSync(data, { level: 9 }).length };
}

let bundle = 0;
for (const name of ['kalku3.js', 'kalku3.wasm']) {
  const { raw, gz } = gzipBytes(name);
  bundle += gz;
  console.log(`  ${name.padEnd(12)} ${String(raw).padStart(8)} bytes, ${String(gz).padStart(7)} gzipped`);
}
let page = 0;
for (const name of ['index.html', 'page.js']) page += gzipBytes(name).gz;
console.log(`bundle (program and glyph file), gzipped: ${(bundle / 1024).toFixed(1)} KiB (${bundle} bytes)`);
console.log(`with the page (index.html, page.js), gzipped: ${((bundle + page) / 1024).toFixed(1)} KiB`);

const executablePath = process.env.CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium || true'], { encoding: 'utf8' }).trim();
if (!executablePath) {
  console.error('web_bench: chromium is not on PATH (apt-get install chromium) and CHROMIUM is not set');
  process.exit(2);
}
const server = await serve(SITE, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath,
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const times = [];
try {
  for (let i = 0; i < LOADS; ++i) {
    const context = await browser.newContext();
    const tab = await context.newPage();
    await tab.goto(url);
    await tab.waitForFunction(() => window.kalku3FirstFrame !== undefined, null, { timeout: 30000 });
    times.push(await tab.evaluate(() => window.kalku3FirstFrame));
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
const sorted = [...times].sort((a, b) => a - b);
console.log(`navigation start to the first drawn title menu: median ${sorted[LOADS >> 1].toFixed(1)} ms ` +
    `(loads: ${times.map((t) => t.toFixed(1)).join(', ')} ms)`);

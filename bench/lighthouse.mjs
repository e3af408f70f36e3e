// Lighthouse's four scores of the served site, in its mobile and its desktop preset:
//   node bench/lighthouse.mjs [SITE] [--runs N] [--out FOLDER] [--presets mobile,desktop]
// Builds nothing (make bench-web builds the site first). The site (default build-web/site) is
// served by tools/serve.mjs on 127.0.0.1 (compressed, as a real server should send it) and
// measured N times (default 3) in each preset with npm's lighthouse driving Debian's
// chromium (CHROMIUM names another), each run a fresh headless browser with an empty
// profile; prints each category's median, min and max, and keeps every run's report, HTML
// and JSON, in FOLDER (default build-web/lighthouse).
// SPDX-License-Identifier: GPL-3.0-or-later
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';

import { serve } from '../tools/serve.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i < 0 ? fallback : args.splice(i, 2)[1];
}
const RUNS = Number(option('--runs', '3'));
const OUT = path.resolve(option('--out', path.join(ROOT, 'build-web/lighthouse')));
const PRESETS = option('--presets', 'mobile,desktop').split(',');
const SITE = path.resolve(args[0] || path.join(ROOT, 'build-web/site'));
if (!(RUNS > 0) || PRESETS.some((p) => !['mobile', 'desktop'].includes(p))) {
  console.error('usage: node bench/lighthouse.mjs [SITE] [--runs N] [--out FOLDER] [--presets mobile,desktop]');
  process.exit(2);
}
const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];
const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

// A headless chromium with a fresh profile, its DevTools port read from what it prints.
async function launch() {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'kalku3-lighthouse-'));
  const sandbox = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  const child = spawn(executablePath, ['--headless=new', '--remote-debugging-port=0', '--remote-debugging-address=127.0.0.1',
    `--user-data-dir=${profile}`, '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', ...sandbox, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const port = await new Promise((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`chromium gave no DevTools port: ${text}`)), 30000);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const m = /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//.exec(text);
      if (m) {
        clearTimeout(timer);
        done(Number(m[1]));
      }
    });
    child.on('exit', (code) => fail(new Error(`chromium ended (${code}): ${text}`)));
  });
  return {
    port,
    async close() {
      child.kill('SIGTERM');
      await new Promise((done) => (child.exitCode !== null ? done() : child.once('exit', done)));
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return `median ${median}, min ${sorted[0]}, max ${sorted[sorted.length - 1]}`;
}

const server = await serve(SITE, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
mkdirSync(OUT, { recursive: true });
console.log(`command: node ${path.relative(process.cwd(), fileURLToPath(import.meta.url))} ${process.argv.slice(2).join(' ')}`.trim());
console.log(`lighthouse ${(await import('lighthouse/package.json', { with: { type: 'json' } })).default.version}, ` +
    `${execFileSync(executablePath, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim()}, ${RUNS} runs a preset, the site served compressed on 127.0.0.1`);
try {
  for (const preset of PRESETS) {
    const scores = Object.fromEntries(CATEGORIES.map((c) => [c, []]));
    const audits = { cls: [], fcp: [], lcp: [], tbt: [] };
    for (let run = 1; run <= RUNS; ++run) {
      const browser = await launch();
      try {
        const result = await lighthouse(url, { port: browser.port, output: ['html', 'json'], logLevel: 'error' },
          preset === 'desktop' ? desktopConfig : undefined);
        const [html, json] = result.report;
        writeFileSync(path.join(OUT, `${preset}-${run}.html`), html);
        writeFileSync(path.join(OUT, `${preset}-${run}.json`), json);
        for (const c of CATEGORIES) scores[c].push(Math.round(100 * (result.lhr.categories[c].score ?? 0)));
        const value = (id) => result.lhr.audits[id].numericValue;
        audits.cls.push(Number(value('cumulative-layout-shift').toFixed(3)));
        audits.fcp.push(Math.round(value('first-contentful-paint')));
        audits.lcp.push(Math.round(value('largest-contentful-paint')));
        audits.tbt.push(Math.round(value('total-blocking-time')));
        const failed = Object.values(result.lhr.categories).flatMap((c) => c.auditRefs)
          .map((ref) => result.lhr.audits[ref.id]).filter((a) => a.score !== null && a.score < 0.9 && a.scoreDisplayMode !== 'informative' &&
            a.scoreDisplayMode !== 'manual' && a.scoreDisplayMode !== 'notApplicable').map((a) => a.id);
        if (failed.length) console.log(`[${preset}] run ${run}: audits under 90: ${[...new Set(failed)].join(', ')}`);
      } finally {
        await browser.close();
      }
    }
    for (const c of CATEGORIES) console.log(`[${preset}] ${c}: ${stats(scores[c])}`);
    console.log(`[${preset}] cumulative layout shift ${stats(audits.cls)}; first contentful paint ${stats(audits.fcp)} ms; ` +
        `largest contentful paint ${stats(audits.lcp)} ms; total blocking time ${stats(audits.tbt)} ms`);
    console.log(`[${preset}] reports: ${path.relative(process.cwd(), path.join(OUT, `${preset}-{1..${RUNS}}.{html,json}`))}`);
  }
} finally {
  server.close();
}

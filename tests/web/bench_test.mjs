// The browser benchmark runs and prints each of its figures with its command (briefly here:
// one load at 1x and at 6x, one round of two seconds of idling each after one to settle, two
// presses; make bench-web runs it in full), the start's steps, the floor and a peer build
// (here the same site) beside the start, a repeat visit, the key 1 to the play screen; and
// Lighthouse's scores (one run a preset; no score is judged here: they are figures).
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { ROOT, SITE } from './helpers.mjs';

test('the browser benchmark prints its size, start-up and idle figures', () => {
  const out = execFileSync(process.execPath, [path.join(ROOT, 'bench/web_bench.mjs'), SITE, '--loads', '1', '--idle-seconds', '2',
    '--settle-seconds', '1', '--rounds', '1', '--presses', '2', '--rates', '1,6', '--peer', SITE],
    { encoding: 'utf8', timeout: 240000 });
  const ms = 'median [\\d.]+ ms, min [\\d.]+, max [\\d.]+';
  for (const figure of [
    /^command: node \S*web_bench\.mjs .* --loads 1 --idle-seconds 2 --settle-seconds 1 --rounds 1 --presses 2 --rates 1,6 --peer \S+$/m,
    /^bundle \(.*\), gzipped: [\d.]+ KiB \(\d+ bytes\)$/m,
    /^idle, the title menu waiting: % of a core above about:blank: median -?[\d.]+, min -?[\d.]+, max -?[\d.]+ \(1 rounds of 2 s each, processor time from \/proc\/PID\/task\/\*\/schedstat over the browser's \d+ processes, about:blank before and after in each round, the lower counting; about:blank itself median [\d.]+, min [\d.]+, max [\d.]+\)$/m,
    /^a game with its clock running, no key: % of a core above about:blank: median -?[\d.]+, min -?[\d.]+, max -?[\d.]+ \(1 rounds/m,
    /^the clock's floor, the same browser in the same rounds: a page whose canvas changes an 18 x 26 rectangle once a second: % of a core above about:blank: median -?[\d.]+, min -?[\d.]+, max -?[\d.]+$/m,
    /^idle, the program's wake-ups a second at the title menu: median [\d.]+, min [\d.]+, max [\d.]+$/m]) {
    assert.match(out, figure);
  }
  for (const rate of ['1x', '6x']) {
    for (const figure of [
      `^\\[${rate}\\] navigation start to the first painted title menu: ${ms} \\(1 loads after a warm-up, a first visit each\\)$`,
      `^\\[${rate}\\] {3}the start's steps \\(medians, ms after navigation start\\): kalku3\\.js fetched [\\d.]+, .*program starts [\\d.]+, title menu drawn [\\d.]+, painted [\\d.]+$`,
      `^\\[${rate}\\] floor, the same browser in the same run: a page that paints a 640 x 480 canvas at its first animation frame: ${ms}$`,
      `^\\[${rate}\\] peer, the site in \\S+ in the same run: ${ms}$`,
      `^\\[${rate}\\] a repeat visit \\(the same context, 1\\.5 s after its first visit's title menu\\) to the first painted title menu: ${ms} \\(1 loads\\)$`,
      `^\\[${rate}\\] the key 1 at the title menu, from its keydown to the animation frame that shows the play screen finished: ${ms} \\(10 presses, Esc back between them\\)$`,
      `^\\[${rate}\\] a lift or a drop \\(Up, Down in turn, 2 presses\\) from its keydown to the animation frame that shows it: median [\\d.]+ ms, p95 [\\d.]+, max [\\d.]+$`]) {
      assert.match(out, new RegExp(figure, 'm'));
    }
  }
});

test('Lighthouse prints its four scores in both presets and keeps the reports', () => {
  const out = mkdtempSync(path.join(os.tmpdir(), 'kalku3-lighthouse-'));
  try {
    const printed = execFileSync(process.execPath, [path.join(ROOT, 'bench/lighthouse.mjs'), SITE, '--runs', '1', '--out', out],
      { encoding: 'utf8', timeout: 240000 });
    for (const preset of ['mobile', 'desktop']) {
      for (const category of ['performance', 'accessibility', 'best-practices', 'seo'])
        assert.match(printed, new RegExp(`^\\[${preset}\\] ${category}: median \\d+, min \\d+, max \\d+$`, 'm'));
      assert.match(printed, new RegExp(`^\\[${preset}\\] cumulative layout shift median [\\d.]+, .* ms$`, 'm'));
      const report = JSON.parse(readFileSync(path.join(out, `${preset}-1.json`), 'utf8'));
      assert.equal(report.configSettings.formFactor, preset);
      assert.match(readFileSync(path.join(out, `${preset}-1.html`), 'utf8'), /<!doctype html>/i);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

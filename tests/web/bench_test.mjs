// The browser benchmark runs and prints each of its figures with its command (briefly here:
// one load, two seconds of idling each after one to settle; make bench-web runs it in full),
// the start's steps, the floor and a peer build (here the same site) beside the start.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { ROOT, SITE } from './helpers.mjs';

test('the browser benchmark prints its size, start-up and idle figures', () => {
  const out = execFileSync(process.execPath, [path.join(ROOT, 'bench/web_bench.mjs'), SITE, '--loads', '1', '--idle-seconds', '2',
    '--settle-seconds', '1', '--peer', SITE],
    { encoding: 'utf8', timeout: 120000 });
  for (const figure of [/^command: node \S*web_bench\.mjs .* --loads 1 --idle-seconds 2 --settle-seconds 1 --peer \S+$/m,
    /^bundle \(.*\), gzipped: [\d.]+ KiB \(\d+ bytes\)$/m,
    /^navigation start to the first painted title menu: median [\d.]+ ms, min [\d.]+, max [\d.]+/m,
    /^ {2}the start's steps \(medians, ms after navigation start\): kalku3\.js fetched [\d.]+, .*program starts [\d.]+, title menu drawn [\d.]+, painted [\d.]+$/m,
    /^peer, the site in \S+ in the same run: median [\d.]+ ms, min [\d.]+, max [\d.]+$/m,
    /^floor, the same browser in the same run: a page that paints a 640 x 480 canvas at its first animation frame: median [\d.]+ ms, min [\d.]+, max [\d.]+$/m,
    /^idle, the title menu waiting: -?[\d.]+ % of a core above about:blank \(the game's page [\d.]+ %, about:blank [\d.]+ % before and [\d.]+ % after, the lower counts; 2 s each, processor time from \/proc\/PID\/task\/\*\/schedstat over the browser's \d+ processes\)$/m,
    /^idle, the program's wake-ups: [\d.]+ a second$/m]) {
    assert.match(out, figure);
  }
});

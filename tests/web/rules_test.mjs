// The page's pure pieces without a browser: the log's fields as a spreadsheet reads them,
// and the ranking rule the page uses for lists the program does not hold.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { appendLines, field, LOG_HEAD, logLine } from '../../src/hosts/web/page/logline.js';
import { enter, join, readList, record } from '../../src/hosts/web/page/ranking.js';

test('log fields: separators and quotes are quoted, a formula is never run', () => {
  const cases = [
    ['Anna', 'Anna'],
    ['Kiss; Éva', '"Kiss; Éva"'],
    ['a "b"', '"a ""b"""'],
    ['=1+2', "'=1+2"],
    ['+36', "'+36"],
    ['-x', "'-x"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tx', "'\tx"],
    ['=a;b', `"'=a;b"`],
    ['', ''],
  ];
  for (const [value, want] of cases) assert.equal(field(value), want, JSON.stringify(value));
});

test('the log reads back with Python\'s csv module and ";", one row a game, never twice', () => {
  const date = new Date(2026, 0, 2, 3, 4, 5);
  const lines = [
    logLine({ moves: 31, seconds: 20, rank: 1, name: '=Kiss; "Zoli"' }, 'böngésző 0a1b2c', date),
    logLine({ moves: 40, seconds: 99, rank: 0, name: 'ignored' }, 'böngésző 0a1b2c', date),
  ];
  const text = appendLines(appendLines('', lines), lines);
  assert.ok(text.startsWith(LOG_HEAD) && text.endsWith('\r\n'));
  const run = spawnSync('python3', ['-c', 'import csv,io,json,sys; print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.read().lstrip("\\ufeff"), newline=""), delimiter=";"))))'],
    { input: text, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(JSON.parse(run.stdout).slice(1), [
    ['2026-01-02 03:04:05', 'böngésző 0a1b2c', '', '', '\'=Kiss; "Zoli"', '31', '20', '1', 'igen'],
    ['2026-01-02 03:04:05', 'böngésző 0a1b2c', '', '', '', '40', '99', '', 'nem'],
  ]);
});

// A list of (name, moves, seconds), the rest of its ten places 999/999.
function list(...entries) {
  const bytes = new Uint8Array(250);
  for (let r = 0; r < 10; ++r) {
    const [name, moves, seconds] = entries[r] || ['ismeretlen', 999, 999];
    bytes[r * 25] = name.length;
    bytes.set(new TextEncoder().encode(name), r * 25 + 1);
    new DataView(bytes.buffer).setInt16(r * 25 + 21, moves, true);
    new DataView(bytes.buffer).setUint16(r * 25 + 23, seconds, true);
  }
  return bytes;
}
const names = (l) => Array.from({ length: 10 }, (_, i) => {
  const e = record(l, i + 1);
  return `${new TextDecoder().decode(e.name)} ${e.moves}/${e.seconds}`;
});

test('the ranking rule: below every result better or equal, the last one leaves', () => {
  const cases = [
    // [the list, the result, its rank, the list's first names after]
    [list(['A', 31, 10], ['B', 31, 20]), ['N', 31, 15], 2, ['A 31/10', 'N 31/15', 'B 31/20']],
    [list(['A', 31, 10], ['B', 31, 20]), ['N', 31, 10], 2, ['A 31/10', 'N 31/10', 'B 31/20']],
    [list(['A', 31, 10]), ['N', 30, 500], 1, ['N 30/500', 'A 31/10']],
    [list(...Array.from({ length: 10 }, (_, i) => [`P${i}`, 31, i])), ['N', 31, 9], 0, ['P0 31/0']],
  ];
  for (const [before, [name, moves, seconds], rank, first] of cases) {
    const after = before.slice();
    assert.equal(enter(after, moves, seconds, new TextEncoder().encode(name)), rank);
    assert.deepEqual(names(after).slice(0, first.length), first);
  }
});

test('joining lists keeps each entry once, and a damaged name length reads as 20', () => {
  const mine = list(['A', 31, 10], ['B', 35, 20]);
  const theirs = list(['B', 35, 20], ['C', 33, 5]);
  assert.deepEqual(names(join(mine, theirs)).slice(0, 4), ['A 31/10', 'C 33/5', 'B 35/20', 'ismeretlen 999/999']);
  const damaged = list(['A', 31, 10]);
  damaged[0] = 200;
  assert.equal(readList(damaged)[0], 20);
});

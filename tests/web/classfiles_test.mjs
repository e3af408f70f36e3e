// The class folder's writer files and views in node: a file read back as written, every torn
// or altered file refused, the merge the same whatever the order and counting each record
// once, the older kalku3.dat and csv joined once, and the log's csv as a spreadsheet reads it.
// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { crc32, DEFAULT_RECORD, formatWriterFile, logCsv, mergeClass, newResults, parseWriterFile, WRITER_FILE, writerFileName }
  from '../../src/hosts/web/page/classfiles.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const enc = new TextEncoder();

// A list record: name (ASCII), moves, seconds.
function rec(name, moves, seconds) {
  const r = new Uint8Array(25);
  r[0] = name.length;
  r.set(enc.encode(name), 1);
  new DataView(r.buffer).setInt16(21, moves, true);
  new DataView(r.buffer).setUint16(23, seconds, true);
  return r;
}
const names = (list) => Array.from({ length: 10 }, (_, i) => new TextDecoder().decode(list.subarray(25 * i + 1, 25 * i + 1 + list[25 * i])));
function game(name, time, extra = {}) {
  return { utc: 1000, time, machine: 'pc01', login: 'anna', fullName: 'Kiss Anna', name, moves: 31, seconds: 40, place: 1, shortest: true, ...extra };
}
function file(writer, seq, results = [], games = []) {
  return { name: writerFileName(writer, seq), text: formatWriterFile({ writer, seq, created: 1700000000000, results, games }) };
}

test('a writer file reads back as written, with the ids given by the record\'s place', () => {
  assert.equal(crc32(enc.encode('123456789')), 'cbf43926', "zlib's CRC-32");
  const f = file('pc01-anna', '7', [{ utc: 5, bytes: rec('Anna', 31, 40) }, { id: 'old-1/2', utc: 6, bytes: rec('Bela', 33, 9) }],
    [game('Anna\tKiss', '2027-01-04 10:00:00', { place: 0, shortest: false })]);
  assert.match(f.name, WRITER_FILE);
  const got = parseWriterFile(f.name, f.text);
  assert.equal(got.valid, true);
  assert.deepEqual([got.writer, got.seq, got.fileId, got.created], ['pc01-anna', '7', 'pc01-anna-7', 1700000000000]);
  assert.deepEqual(got.results.map((r) => [r.id, r.utc, Array.from(r.bytes)]),
    [['pc01-anna-7/1', 5, Array.from(rec('Anna', 31, 40))], ['old-1/2', 6, Array.from(rec('Bela', 33, 9))]]);
  assert.deepEqual(got.games, [{ id: 'pc01-anna-7/3', utc: 1000, time: '2027-01-04 10:00:00', machine: 'pc01', login: 'anna', fullName: 'Kiss Anna',
    name: 'Anna Kiss', moves: 31, seconds: 40, place: 0, shortest: false }]);
  assert.equal(parseWriterFile(f.name, enc.encode(f.text)).valid, true, 'read from bytes too');
});

test('a file that is torn, altered or misnamed has no records', () => {
  const f = file('web-abcdefghij234567', '3r4k9xqa', [{ utc: 5, bytes: rec('Anna', 31, 40) }], [game('Anna', '2027-01-04 10:00:00')]);
  const bytes = enc.encode(f.text);
  for (let n = 0; n < bytes.length; ++n) assert.equal(parseWriterFile(f.name, bytes.subarray(0, n)).valid, false, `cut at ${n}`);
  const lines = f.text.split('\n');
  const withCrc = (body) => body + 'E\t' + (body.match(/\n[RL]\t/g) || []).length + '\t' + crc32(enc.encode(body)) + '\n';
  const body = lines.slice(0, -2).join('\n') + '\n';
  const cases = [
    ['a byte changed', f.name, f.text.replace('Anna', 'Anne')],
    ['another name', 'kalku3-e-web-abcdefghij234567-4.txt', f.text],
    ['a count one short', f.name, f.text.replace(/E\t2\t/, 'E\t1\t')],
    ['bytes after the E line', f.name, f.text + 'x\n'],
    ['no magic line', f.name, withCrc(body.replace('kalku3-eredmenyek\t1', 'kalku3-eredmenyek\t2'))],
    ['an R line without its 25 bytes', f.name, withCrc(body.replace(/\t[0-9a-f]{50}\n/, '\t00\n'))],
    ['an L line short of fields', f.name, withCrc(body.replace(/\tigen\n/, '\n'))],
    ['a writer id with a capital', f.name, withCrc(body.replace('W\tweb-', 'W\tWeb-'))],
    ['not UTF-8', f.name, Uint8Array.from([...enc.encode(withCrc(body)).slice(0, 30), 0xff, ...enc.encode(withCrc(body)).slice(30)])],
  ];
  for (const [what, name, text] of cases) assert.equal(parseWriterFile(name, text).valid, false, what);
  // A later version's line kind is skipped, the rest read.
  const later = parseWriterFile(f.name, withCrc(body + 'X\tsomething new\n'));
  assert.equal(later.valid, true);
  assert.equal(later.results.length + later.games.length, 2);
});

test('the list is the ten best of every file, by moves, seconds, time and id, whatever the order and however often a record is copied', () => {
  const a = file('pc01-anna', '1', [{ utc: 30, bytes: rec('Late', 31, 40) }, { utc: 10, bytes: rec('Early', 31, 40) }, { utc: 1, bytes: rec('Neg', -2, 5) }]);
  const b = file('pc02-bela', '1', Array.from({ length: 9 }, (_, i) => ({ utc: 20, bytes: rec('B' + i, 33 + i, 65535 - i) })));
  // A summary that copies Anna's records with their ids, and a torn file beside them.
  const parsed = parseWriterFile(a.name, a.text);
  const summary = file('pc01-anna', '2', parsed.results);
  const torn = { name: writerFileName('pc03-cili', '1'), text: file('pc03-cili', '1', [{ utc: 1, bytes: rec('Torn', 1, 1) }]).text.slice(0, -3) };
  const other = { name: 'notes.txt', text: a.text };
  const orders = [[a, b, summary, torn, other], [other, torn, summary, b, a], [summary, a, torn, b, other]];
  const lists = orders.map((files) => mergeClass({ files }).list);
  for (const list of lists) assert.deepEqual(list, lists[0]);
  assert.deepEqual(names(lists[0]), ['Neg', 'Early', 'Late', 'B0', 'B1', 'B2', 'B3', 'B4', 'B5', 'B6']);
  assert.deepEqual(mergeClass({ files: orders[0] }).files, [a.name, summary.name, b.name].sort());
  // Equal results at equal times: the id decides.
  const tie = mergeClass({ files: [file('w-b', '1', [{ utc: 5, bytes: rec('Y', 31, 1) }]), file('w-a', '1', [{ utc: 5, bytes: rec('X', 31, 1) }])] });
  assert.deepEqual(names(tie.list).slice(0, 2), ['X', 'Y']);
  assert.deepEqual(tie.list.subarray(50, 75), DEFAULT_RECORD, 'fewer than ten: the defaults');
  assert.deepEqual(mergeClass({}).list, Uint8Array.from({ length: 250 }, (_, i) => DEFAULT_RECORD[i % 25]));
});

test('an older kalku3.dat joins the list once: what no result accounts for is imported, the defaults never', () => {
  const old = new Uint8Array(250);
  const entries = [rec('Anna', 31, 40), rec('Dos', 32, 1), rec('Dos', 32, 1), rec('Bela', 35, 2)];
  for (let i = 0; i < 10; ++i) old.set(i < entries.length ? entries[i] : DEFAULT_RECORD, 25 * i);
  // Anna's result is in a writer file already (its unused name bytes may differ).
  const anna = rec('Anna', 31, 40);
  anna[20] = 7;
  const mine = file('pc01-anna', '1', [{ utc: 50, bytes: anna }]);
  const merged = mergeClass({ files: [mine], legacyList: old });
  const hex = Array.from(rec('Dos', 32, 1), (b) => b.toString(16).padStart(2, '0')).join('');
  assert.deepEqual(merged.imports.results.map((r) => [r.id, r.utc]), [[`dat-${hex}-1`, 0], [`dat-${hex}-2`, 0], [merged.imports.results[2].id, 0]]);
  assert.match(merged.imports.results[2].id, /^dat-04/);
  assert.deepEqual(names(merged.list).slice(0, 5), ['Anna', 'Dos', 'Dos', 'Bela', 'ismeretlen']);
  // The imports written into a writer file: merged again with the same old file, nothing new.
  const saved = file('web-x', '1r1', merged.imports.results);
  const again = mergeClass({ files: [mine, saved], legacyList: old });
  assert.deepEqual(again.imports.results, []);
  assert.deepEqual(again.list, merged.list);
  // Two copies importing the same entry give it the same id: it counts once.
  const twice = mergeClass({ files: [mine, saved, file('web-y', '1r1', merged.imports.results)], legacyList: merged.list });
  assert.deepEqual(twice.list, merged.list);
  for (const short of [new Uint8Array(0), old.subarray(0, 249)]) {
    assert.deepEqual(mergeClass({ files: [mine], legacyList: short }).imports.results, [], `${short.length} bytes: an old cache, ignored`);
  }
  // A longer one is read as the program reads it: its first 250 bytes.
  assert.deepEqual(mergeClass({ files: [mine], legacyList: Uint8Array.from([...old, 7]) }).imports, merged.imports);
});

test('an older log\'s lines join the log once; the csv escapes what a spreadsheet would run', () => {
  const oldLog = '\uFEFFIdőpont;Gép;Felhasználó;Teljes név;Beírt név;Lépések;Másodperc;Helyezés;Legrövidebb\r\n' +
    '2027-01-03 09:00:00;pc01;anna;Kiss Anna;\'=1+1;31;40;1;igen\r\n' +
    '2027-01-03 09:00:00;pc01;anna;Kiss Anna;\'=1+1;31;40;1;igen\r\n' +
    '2027-01-03 08:00:00;"pc;02";bela;"Nagy ""B"" Béla";;40;99;;nem\n';
  const mine = file('pc01-anna', '1', [], [game('Anna', '2027-01-03 08:30:00')]);
  const merged = mergeClass({ files: [mine], legacyLog: oldLog });
  assert.deepEqual(merged.imports.games.map((g) => g.name), ['=1+1', '=1+1', '']);
  const crc = crc32(enc.encode("2027-01-03 09:00:00;pc01;anna;Kiss Anna;'=1+1;31;40;1;igen"));
  assert.deepEqual(merged.imports.games.slice(0, 2).map((g) => g.id), [`csv-${crc}-1`, `csv-${crc}-2`]);
  assert.deepEqual(merged.imports.games[2], { id: merged.imports.games[2].id, utc: 0, time: '2027-01-03 08:00:00', machine: 'pc;02', login: 'bela',
    fullName: 'Nagy "B" Béla', name: '', moves: 40, seconds: 99, place: 0, shortest: false });
  assert.deepEqual(merged.games.map((g) => g.time), ['2027-01-03 08:00:00', '2027-01-03 08:30:00', '2027-01-03 09:00:00', '2027-01-03 09:00:00']);
  const csv = logCsv(merged.games);
  const lines = csv.split('\r\n');
  assert.equal(lines[0], '\uFEFFIdőpont;Gép;Felhasználó;Teljes név;Beírt név;Húzások;Másodperc;Helyezés;Legrövidebb;Azonosító');
  assert.equal(lines[1], `2027-01-03 08:00:00;"pc;02";bela;"Nagy ""B"" Béla";;40;99;;nem;${merged.games[0].id}`);
  assert.equal(lines[2], '2027-01-03 08:30:00;pc01;anna;Kiss Anna;Anna;31;40;1;igen;pc01-anna-1/1');
  assert.equal(lines[3], `2027-01-03 09:00:00;pc01;anna;Kiss Anna;'=1+1;31;40;1;igen;csv-${crc}-1`);
  assert.equal(lines.at(-1), '', 'CRLF after the last line');
  // The csv written as the cache: its lines carry ids, so it imports nothing again, and
  // with the imports in a writer file the log is the same.
  const saved = file('web-x', '1r1', [], merged.imports.games);
  const again = mergeClass({ files: [mine, saved], legacyLog: csv });
  assert.deepEqual(again.imports.games, []);
  assert.equal(logCsv(again.games), csv);
  // What a spreadsheet (Python's csv reader) sees.
  const run = spawnSync('python3', ['-c', 'import csv,io,json,sys; print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.read(), newline=""), delimiter=";"))))'],
    { input: csv.slice(1), encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(JSON.parse(run.stdout)[1].slice(1, 4), ['pc;02', 'bela', 'Nagy "B" Béla']);
});

test('a saved list\'s new results are what it holds beyond the list given, equal ones counted', () => {
  const given = new Uint8Array(250);
  const saved = new Uint8Array(250);
  const g = [rec('Anna', 31, 40), rec('Anna', 31, 40), rec('Bela', 33, 1)];
  const s = [rec('Anna', 31, 40), rec('Anna', 31, 40), rec('Anna', 31, 40), rec('Cili', 31, 41), rec('Bela', 33, 1)];
  for (let i = 0; i < 10; ++i) {
    given.set(g[i] || DEFAULT_RECORD, 25 * i);
    saved.set(s[i] || DEFAULT_RECORD, 25 * i);
  }
  assert.deepEqual(newResults(saved, given).map((r) => names(Uint8Array.from([...r, ...new Uint8Array(225)]))[0]), ['Anna', 'Cili']);
  assert.deepEqual(newResults(given, given), []);
});

// The native side's fixture: the same folder gives the same kalku3.dat and csv bytes.
const FIXTURE = path.join(ROOT, 'tests/fixtures/class-folder');
test('the class folder fixture merges to the bytes the native side makes', { skip: !existsSync(FIXTURE) && 'no fixture' }, () => {
  const read = (name) => (existsSync(path.join(FIXTURE, name)) ? readFileSync(path.join(FIXTURE, name)) : null);
  const files = readdirSync(FIXTURE).filter((n) => WRITER_FILE.test(n)).map((name) => ({ name, text: readFileSync(path.join(FIXTURE, name)) }));
  const merged = mergeClass({ files, legacyList: read('kalku3.dat'), legacyLog: read('kalku3-naplo.csv') });
  assert.deepEqual(Buffer.from(merged.list), read('expected/kalku3.dat'), 'kalku3.dat');
  assert.equal(logCsv(merged.games), read('expected/kalku3-naplo.csv').toString('utf8'), 'the log');
});

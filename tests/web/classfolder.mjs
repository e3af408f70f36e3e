// A class folder for the teacher's page's test, written by the class folder's file format:
// two writers (a Linux PC's pupil and a browser) with 200 solved games in their writer
// files, a torn writer file, an older build's kalku3-naplo.csv with lines of its own, and a
// DOS kalku3.dat with results no writer file holds.
// SPDX-License-Identifier: GPL-3.0-or-later
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { crc32 } from 'node:zlib';

// The names as the game stores them (CWI-2) and as the log writes them.
const CWI2 = { 'á': 0xa0, 'é': 0x82, 'ó': 0xa2, 'ö': 0x94, 'Ö': 0x99, 'Í': 0x8d, 'Á': 0x8f, 'ő': 0x93, 'Ó': 0x95, 'ű': 0x96,
  'Ú': 0x97, 'Ű': 0x98, 'Ő': 0xa7 };
function cwi2(name) {
  return Buffer.from([...name].map((c) => CWI2[c] ?? c.charCodeAt(0)));
}

function record(name, moves, seconds) {
  const r = Buffer.alloc(25);
  const bytes = cwi2(name);
  r[0] = bytes.length;
  bytes.copy(r, 1);
  r.writeInt16LE(moves, 21);
  r.writeUInt16LE(seconds, 23);
  return r;
}

const two = (n) => String(n).padStart(2, '0');

// A small deterministic sequence, so the folder is the same on every run.
function sequence(seed) {
  let s = seed;
  return (n) => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return (s >>> 8) % n;
  };
}

// The text of a writer file: results ({name, moves, seconds, utc}) and games.
function writerFile(writer, seq, created, results, games) {
  const fileId = `${writer}-${seq}`;
  const lines = ['kalku3-eredmenyek\t1', `W\t${writer}\t${seq}\t${created}`];
  let i = 0;
  for (const r of results) lines.push(`R\t${fileId}/${++i}\t${r.utc}\t${record(r.name, r.moves, r.seconds).toString('hex')}`);
  for (const g of games) {
    g.id = `${fileId}/${++i}`;
    lines.push(['L', g.id, g.utc, g.time, g.machine, g.login, g.fullName, g.name, g.moves, g.seconds, g.place || '',
      g.moves === 31 ? 'igen' : 'nem'].join('\t'));
  }
  const body = Buffer.from(lines.join('\n') + '\n', 'utf8');
  const end = `E\t${results.length + games.length}\t${crc32(body).toString(16).padStart(8, '0')}\n`;
  return { name: `kalku3-e-${fileId}.txt`, bytes: Buffer.concat([body, Buffer.from(end)]) };
}

// Among them names a page or a spreadsheet could take for something else: HTML, a formula,
// the csv's separator and quote.
export const BROWSER_NAMES = ['Őrsi Gréta', 'Bűvös Ödön', '<b>Bence</b>', '', '=1+2 "Ló"; &'];
// The DOS list's two results: between them every letter CWI-2 puts in place of code page 437's.
const DOS_RESULTS = [{ name: 'Ódry Ágó Íris', moves: 31, seconds: 25 }, { name: 'Űrő Úbul Őzű', moves: 31, seconds: 30 }];

// Writes the folder into `dir`; returns what a reader should find: {games (every game with
// its fields, the log's order aside), ranked (every result's name by the ranking rule), best
// (the ten best names, rank 1 first), files}.
export function writeClassFolder(dir) {
  mkdirSync(dir, { recursive: true });
  const next = sequence(7);
  const files = [], games = [], results = [];
  const game = (day, minute, machine, login, fullName, name) => {
    const moves = 31 + (next(3) === 0 ? 0 : next(90));
    const seconds = 20 + next(180);
    const t = new Date(Date.UTC(2026, 11, day, 8, minute, next(60)));
    const time = `2026-12-${two(day)} ${two(t.getUTCHours() + 1)}:${two(t.getUTCMinutes())}:${two(t.getUTCSeconds())}`;
    return { utc: t.getTime(), time, machine, login, fullName, name, moves, seconds, place: 0 };
  };
  // The PC: Kovács Anna's login on pc01, four saves of 25 games over three days.
  for (let seq = 1; seq <= 4; ++seq) {
    const these = [], best = [];
    for (let k = 0; k < 25; ++k) {
      const g = game(seq <= 2 ? seq : 3, 2 * k + (seq % 2) * 55, 'pc01', 'anna', 'Kovács Anna', '');
      if (g.moves === 31 && best.length < 2) {
        g.name = 'Kovács Anna';
        g.place = best.length + 1;
        best.push({ name: g.name, moves: g.moves, seconds: g.seconds, utc: g.utc });
      }
      these.push(g);
    }
    files.push(writerFile('pc01-anna', String(seq), these[24].utc + 1000, best, these));
    games.push(...these);
    results.push(...best);
  }
  // A browser: three pupils who typed a name, and games that entered no list (no name).
  for (const [seq, day] of [['1r4k9xqa', 2], ['2rb7c3dm', 4]]) {
    const these = [], best = [];
    for (let k = 0; k < 50; ++k) {
      const name = BROWSER_NAMES[k % BROWSER_NAMES.length];
      const g = game(day, k, 'böngésző 7Q2X', '', '', name);
      if (name) {
        g.place = 1 + (k % 10);
        best.push({ name, moves: g.moves, seconds: g.seconds, utc: g.utc });
      }
      these.push(g);
    }
    files.push(writerFile('web-7q2xk4m9p3r8t5v6', seq, these[49].utc + 1000, best, these));
    games.push(...these);
    results.push(...best);
  }
  // A save cut short: no E line. Its game is never shown.
  const torn = writerFile('pc01-anna', '5', 1, [], [game(5, 0, 'pc01', 'anna', 'Kovács Anna', 'Elveszett')]);
  files.push({ name: torn.name, bytes: torn.bytes.subarray(0, torn.bytes.lastIndexOf('E\t')) });
  // An older build's log: its header and five lines of its own (no Azonosító), then the
  // cache's lines of two games the writer files hold (with their ids).
  const old = [];
  for (let k = 0; k < 5; ++k) {
    old.push({ time: `2026-11-30 09:${two(10 + k)}:00`, machine: 'pc02', login: 'bela', fullName: 'Nagy Béla', name: k ? '' : 'Béla',
      moves: 40 + k, seconds: 100 + k, place: k ? 0 : 4 });
  }
  const csvLine = (g, id) => [g.time, g.machine, g.login, g.fullName, g.name, g.moves, g.seconds, g.place || '',
    g.moves === 31 ? 'igen' : 'nem', ...(id ? [id] : [])].join(';') + '\r\n';
  const log = '\ufeffIdőpont;Gép;Felhasználó;Teljes név;Beírt név;Lépések;Másodperc;Helyezés;Legrövidebb\r\n' +
      old.map((g) => csvLine(g)).join('') + csvLine(games[0], games[0].id) + csvLine(games[150], games[150].id);
  files.push({ name: 'kalku3-naplo.csv', bytes: Buffer.from(log, 'utf8') });
  // A DOS list: two results of its own, the rest the defaults.
  const list = Buffer.alloc(250);
  DOS_RESULTS.forEach((r, i) => record(r.name, r.moves, r.seconds).copy(list, 25 * i));
  for (let r = DOS_RESULTS.length; r < 10; ++r) record('ismeretlen', 999, 999).copy(list, 25 * r);
  files.push({ name: 'kalku3.dat', bytes: list });
  for (const f of files) writeFileSync(path.join(dir, f.name), f.bytes);
  // The ten best by the ranking rule: moves, seconds, then the earlier; the DOS results (time
  // 0) before an equal one.
  const ranked = [...results, ...DOS_RESULTS.map((r) => ({ ...r, utc: 0 }))]
    .sort((a, b) => a.moves - b.moves || a.seconds - b.seconds || a.utc - b.utc);
  return { games: [...games, ...old], ranked: ranked.map((r) => r.name), best: ranked.slice(0, 10).map((r) => r.name),
    files: files.map((f) => f.name) };
}

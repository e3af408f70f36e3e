// The class folder's files without locks: each writer's own files (created once, never
// rewritten) and the two views made of them, the 250-byte list kalku3.dat and the log
// kalku3-naplo.csv. The merge is deterministic and order-independent, so every device and
// PC that reads the same files writes the same caches. No DOM here: the page, the teacher's
// page and node's tests import it alike.
// SPDX-License-Identifier: GPL-3.0-or-later

// A writer file's name: kalku3-e-<writer>-<seq>.txt (the W line inside names both again).
export const WRITER_FILE = /^kalku3-e-([a-z0-9]+(?:-[a-z0-9]+)*)-([0-9]+[a-z0-9]*)\.txt$/;
export const WRITER_ID = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
export const SEQ = /^[0-9]+[a-z0-9]*$/;
export const MAX_WRITER = 48;
export const LIST_FILE = 'kalku3.dat';
export const LOG_FILE = 'kalku3-naplo.csv';
export const LIST_BYTES = 250;
export const RECORD_BYTES = 25;
const MAGIC = 'kalku3-eredmenyek\t1';
export const LOG_HEADER = 'Időpont;Gép;Felhasználó;Teljes név;Beírt név;Húzások;Másodperc;Helyezés;Legrövidebb;Azonosító';

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

// ---- CRC-32 (zlib's) and hex ----------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// zlib's CRC-32 of `bytes` (a Uint8Array), as a number.
export function crc32Value(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The CRC-32 of `bytes` as 8 lowercase hex digits, as the writer files carry it.
export function crc32(bytes) {
  return crc32Value(bytes).toString(16).padStart(8, '0');
}

export function toHex(bytes) {
  let s = '';
  for (const b of bytes) s += b.toString(16).padStart(2, '0');
  return s;
}

export function fromHex(hex) {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = parseInt(hex.substr(2 * i, 2), 16);
  return out;
}

// Compares two strings by their code points (the order of their UTF-8 bytes), as the
// native side compares bytes.
export function compareText(a, b) {
  const x = Array.from(a), y = Array.from(b);
  for (let i = 0; i < x.length && i < y.length; ++i) {
    if (x[i] !== y[i]) return x[i].codePointAt(0) - y[i].codePointAt(0);
  }
  return x.length - y.length;
}

// ---- The list's records ---------------------------------------------------------------

// The default record: "ismeretlen", ten 0 bytes, 999 moves, 999 seconds.
export const DEFAULT_RECORD = (() => {
  const r = new Uint8Array(RECORD_BYTES);
  r[0] = 10;
  r.set(encoder.encode('ismeretlen'), 1);
  r[21] = 999 & 255; r[22] = 999 >> 8;
  r[23] = 999 & 255; r[24] = 999 >> 8;
  return r;
})();

// A record's moves (signed), seconds (unsigned) and name (its length byte read as at most
// 20, the name's bytes).
export function recordFields(bytes) {
  const length = Math.min(bytes[0], 20);
  const moves = (bytes[21] | (bytes[22] << 8)) << 16 >> 16;
  const seconds = bytes[23] | (bytes[24] << 8);
  return { length, name: bytes.slice(1, 1 + length), moves, seconds };
}

// What makes two records the same result: name length, name bytes, moves, seconds.
export function resultKey(bytes) {
  const f = recordFields(bytes);
  return f.length + ':' + toHex(f.name) + ':' + f.moves + ':' + f.seconds;
}
const DEFAULT_KEY = resultKey(DEFAULT_RECORD);

// The ranking order: moves, seconds, then the earlier result above, then the id.
function rankOrder(a, b) {
  const x = recordFields(a.bytes), y = recordFields(b.bytes);
  return x.moves - y.moves || x.seconds - y.seconds || a.utc - b.utc || compareText(a.id, b.id);
}

// The 25-byte records of a 250-byte list, rank 1 first.
export function listRecords(list) {
  const out = [];
  for (let at = 0; at < LIST_BYTES; at += RECORD_BYTES) out.push(list.slice(at, at + RECORD_BYTES));
  return out;
}

// The new results of a saved list: what `saved` holds that `given` did not (a multiset
// difference by name, moves and seconds), in the saved list's rank order.
export function newResults(saved, given) {
  const left = new Map();
  if (given) {
    for (const r of listRecords(given)) left.set(resultKey(r), (left.get(resultKey(r)) || 0) + 1);
  }
  const out = [];
  for (const r of listRecords(saved)) {
    const key = resultKey(r);
    if (left.get(key)) left.set(key, left.get(key) - 1);
    else out.push(r);
  }
  return out;
}

// ---- A writer file --------------------------------------------------------------------

const clean = (value) => String(value).replace(/[\t\r\n]/g, ' ');
const DIGITS = /^[0-9]+$/;
const INTEGER = /^-?[0-9]+$/;

// A log field as the file keeps it: numbers as numbers where they are whole numbers.
function numberOr(text) { return INTEGER.test(text) ? Number(text) : text; }

// The file's text (a string, or its bytes) read: {valid, writer, seq, fileId, created,
// results, games}. Valid only when the name is the W line's, every line well formed, and
// the E line (with its line end, the file's last) gives the records' count and the CRC-32
// of every byte before it. An invalid file (being written, torn) has no records.
export function parseWriterFile(name, text) {
  const invalid = { valid: false, writer: '', seq: '', fileId: '', created: 0, results: [], games: [] };
  const bytes = typeof text === 'string' ? encoder.encode(text) : text;
  if (!bytes || !bytes.length || bytes[bytes.length - 1] !== 10) return invalid;
  // The E line is the last one: find the LF before it.
  let start = bytes.length - 2;
  while (start >= 0 && bytes[start] !== 10) --start;
  ++start;
  let body, last;
  try {
    const strict = new TextDecoder('utf-8', { fatal: true });
    body = strict.decode(bytes.subarray(0, start));
    last = strict.decode(bytes.subarray(start, bytes.length - 1));
  } catch (e) {
    return invalid;
  }
  const end = last.split('\t');
  if (end.length !== 3 || end[0] !== 'E' || !DIGITS.test(end[1]) || !/^[0-9a-f]{8}$/.test(end[2])) return invalid;
  if (crc32(bytes.subarray(0, start)) !== end[2]) return invalid;
  const lines = body.split('\n');
  lines.pop();  // after the last LF
  if (lines.length < 2 || lines[0] !== MAGIC) return invalid;
  const w = lines[1].split('\t');
  if (w.length < 4 || w[0] !== 'W' || !WRITER_ID.test(w[1]) || w[1].length > MAX_WRITER || !SEQ.test(w[2]) ||
      !DIGITS.test(w[3])) return invalid;
  const fileId = w[1] + '-' + w[2];
  if (name !== 'kalku3-e-' + fileId + '.txt') return invalid;
  const results = [], games = [];
  let count = 0;
  const seen = new Set();
  for (const line of lines.slice(2)) {
    const f = line.split('\t');
    if (f[0] !== 'R' && f[0] !== 'L') continue;  // a later version's line
    ++count;
    if (f.length < 3 || !f[1] || !DIGITS.test(f[2])) return invalid;
    const id = f[1], utc = Number(f[2]);
    if (f[0] === 'R') {
      if (f.length < 4 || !/^[0-9a-f]{50}$/.test(f[3])) return invalid;
      if (!seen.has(id)) results.push({ id, utc, bytes: fromHex(f[3]) });
    } else {
      if (f.length < 12) return invalid;
      if (!seen.has(id)) {
        games.push({ id, utc, time: f[3], machine: f[4], login: f[5], fullName: f[6], name: f[7], moves: numberOr(f[8]),
          seconds: numberOr(f[9]), place: f[10] === '' ? 0 : numberOr(f[10]), shortest: f[11] === 'igen' ? true : f[11] === 'nem' ? false : f[11] });
      }
    }
    seen.add(id);
  }
  if (count !== Number(end[1])) return invalid;
  return { valid: true, writer: w[1], seq: w[2], fileId, created: Number(w[3]), results, games };
}

function placeText(place) { return place === 0 || place === '' || place == null ? '' : String(place); }
function shortestText(s) { return s === true ? 'igen' : s === false ? 'nem' : String(s); }

// A writer file's name.
export function writerFileName(writer, seq) { return 'kalku3-e-' + writer + '-' + seq + '.txt'; }

// A writer file's text: the R lines of `results` ({id?, utc, bytes}), then the L lines of
// `games` (the log's fields), then the E line. A record without an id gets
// "<writer>-<seq>/<i>", i its place among the file's records.
export function formatWriterFile({ writer, seq, created, results = [], games = [] }) {
  if (!WRITER_ID.test(writer) || writer.length > MAX_WRITER) throw new Error('bad writer id: ' + writer);
  if (!SEQ.test(String(seq))) throw new Error('bad seq: ' + seq);
  const fileId = writer + '-' + seq;
  let text = MAGIC + '\n' + ['W', writer, seq, Math.trunc(created)].join('\t') + '\n';
  let i = 0;
  for (const r of results) {
    ++i;
    text += ['R', clean(r.id || fileId + '/' + i), Math.trunc(r.utc), toHex(r.bytes.subarray(0, RECORD_BYTES))].join('\t') + '\n';
  }
  for (const g of games) {
    ++i;
    text += ['L', g.id || fileId + '/' + i, Math.trunc(g.utc), g.time, g.machine, g.login, g.fullName, g.name, g.moves,
      g.seconds, placeText(g.place), shortestText(g.shortest)].map(clean).join('\t') + '\n';
  }
  return text + 'E\t' + i + '\t' + crc32(encoder.encode(text)) + '\n';
}

// ---- The older sources ----------------------------------------------------------------

// The results of an older kalku3.dat (its first 250 bytes, as the program reads it; a
// shorter one is an old cache, no source) that the R records do not account for, default
// records never counted. `known` counts the R records of each result key. A name length
// above 20 is read as 20, and the record so read is the import's bytes. The k-th entry of
// a key that no R record accounts for (the first `known` entries of it are) gets
// "dat-<hex>-<n + k>", n the R records of that key.
function importList(legacy, known) {
  if (!legacy || legacy.length < LIST_BYTES) return [];
  const seen = new Map(), extra = new Map();
  const out = [];
  for (const raw of listRecords(legacy.subarray(0, LIST_BYTES))) {
    const r = raw.slice();
    if (r[0] > 20) r[0] = 20;
    const key = resultKey(r);
    if (key === DEFAULT_KEY) continue;
    const n = known.get(key) || 0;
    seen.set(key, (seen.get(key) || 0) + 1);
    if (seen.get(key) <= n) continue;
    const hex = toHex(r);
    extra.set(hex, (extra.get(hex) || 0) + 1);
    out.push({ id: 'dat-' + hex + '-' + (n + extra.get(hex)), utc: 0, bytes: r });
  }
  return out;
}

// A csv text's records: each {fields, raw} (raw: the record's text without its line end).
// Quoted fields may hold ";", '"' (doubled), CR and LF.
function csvRecords(text) {
  const out = [];
  let i = 0;
  while (i < text.length) {
    const begin = i;
    const fields = [];
    let field = '', quoted = false, atStart = true;
    for (;;) {
      if (i >= text.length) {
        fields.push(field);
        break;
      }
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') { field += '"'; i += 2; continue; }
        if (c === '"') { quoted = false; ++i; continue; }
        field += c; ++i;
        continue;
      }
      if (c === '"' && atStart) { quoted = true; atStart = false; ++i; continue; }
      if (c === ';') { fields.push(field); field = ''; atStart = true; ++i; continue; }
      if (c === '\n' || (c === '\r' && text[i + 1] === '\n')) {
        fields.push(field);
        break;
      }
      field += c; atStart = false; ++i;
    }
    const raw = text.slice(begin, i);
    const ended = i < text.length;
    if (text[i] === '\r') ++i;
    if (text[i] === '\n') ++i;
    out.push({ fields, raw, ended });
  }
  return out;
}

// A field as the csv has it, without the "'" put before a formula character.
function unescapeField(text) { return /^'[=+\-@\t\r]/.test(text) ? text.slice(1) : text; }

// A game's nine log fields as text, what makes two log lines the same game.
function gameKey(g) {
  return [g.time, g.machine, g.login, g.fullName, g.name, g.moves, g.seconds, placeText(g.place), shortestText(g.shortest)].map(String).join('\t');
}

// The games of an older kalku3-naplo.csv (a source only when its first line, after the
// byte-order mark, begins with "Időpont;") that no writer file holds: its lines with an
// empty or missing Azonosító, but not a last line without its line end (cut off), as a
// multiset difference by their nine fields against `known` (a count of the writer files'
// games by gameKey). The k-th unaccounted line of the same bytes gets
// "csv-<CRC-32 of the line without its line end>-<n + k>", n the games of those nine fields.
function importLog(legacy, known) {
  if (!legacy) return [];
  let text = typeof legacy === 'string' ? legacy : decoder.decode(legacy);
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  if (!text.startsWith('Időpont;')) return [];
  const records = csvRecords(text).slice(1);
  const seen = new Map(), extra = new Map();
  const out = [];
  for (const { fields, raw, ended } of records) {
    if (raw === '' || !ended) continue;
    if (fields.length >= 10 && fields[9] !== '') continue;  // the view's own line
    const f = fields.map(unescapeField);
    const at = (n) => (n < f.length ? f[n] : '');
    const game = { id: '', utc: 0, time: at(0), machine: at(1), login: at(2), fullName: at(3), name: at(4),
      moves: numberOr(at(5)), seconds: numberOr(at(6)), place: at(7) === '' ? 0 : numberOr(at(7)),
      shortest: at(8) === 'igen' ? true : at(8) === 'nem' ? false : at(8) };
    const key = gameKey(game);
    const n = known.get(key) || 0;
    seen.set(key, (seen.get(key) || 0) + 1);
    if (seen.get(key) <= n) continue;
    const crc = crc32(encoder.encode(raw));
    extra.set(raw, (extra.get(raw) || 0) + 1);
    game.id = 'csv-' + crc + '-' + (n + extra.get(raw));
    out.push(game);
  }
  return out;
}

// ---- The views ------------------------------------------------------------------------

// The games in the log's order: Időpont, then UTC ms, then id.
function logOrder(a, b) { return compareText(a.time, b.time) || a.utc - b.utc || compareText(a.id, b.id); }

// The 250-byte list of the ten best of `results` ({id, utc, bytes}) by the ranking rule,
// the rest filled with the default record.
export function listOf(results) {
  const ranked = results.slice().sort(rankOrder);
  const list = new Uint8Array(LIST_BYTES);
  for (let rank = 0; rank < 10; ++rank) list.set(rank < ranked.length ? ranked[rank].bytes.subarray(0, RECORD_BYTES) : DEFAULT_RECORD, rank * RECORD_BYTES);
  return list;
}

// The views of a class folder: `files` [{name, text}] (writer files, each maybe with
// `parsed`, what parseWriterFile gave for it; others and invalid ones are skipped), `legacyList` (kalku3.dat's bytes, or null), `legacyLog` (the csv's text
// or bytes, or null). Returns {list (Uint8Array(250)), games (every game in the log's
// order), results (every result in the ranking order), imports: {results, games} (what the
// older sources add, for the next writer file), files (the names of the valid files)}.
export function mergeClass({ files = [], legacyList = null, legacyLog = null }) {
  const results = new Map(), games = new Map(), valid = [];
  for (const { name, text, parsed } of files) {
    if (!WRITER_FILE.test(name)) continue;
    const file = parsed || parseWriterFile(name, text);
    if (!file.valid) continue;
    valid.push(name);
    for (const r of file.results) if (!results.has(r.id)) results.set(r.id, r);
    for (const g of file.games) if (!games.has(g.id)) games.set(g.id, g);
  }
  const known = new Map();
  for (const r of results.values()) known.set(resultKey(r.bytes), (known.get(resultKey(r.bytes)) || 0) + 1);
  const knownGames = new Map();
  for (const g of games.values()) knownGames.set(gameKey(g), (knownGames.get(gameKey(g)) || 0) + 1);
  const importedResults = importList(legacyList, known).filter((r) => !results.has(r.id));
  const importedGames = importLog(legacyLog, knownGames).filter((g) => !games.has(g.id));
  const allResults = [...results.values(), ...importedResults].sort(rankOrder);
  const allGames = [...games.values(), ...importedGames].sort(logOrder);
  return { list: listOf(allResults), games: allGames, results: allResults, imports: { results: importedResults, games: importedGames },
    files: valid.sort() };
}

// A field of the csv: a leading formula character gets a "'" (a spreadsheet never runs a
// typed name), and a field holding ";", '"', CR or LF is quoted.
export function csvField(value) {
  let text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  return /[;"\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

// The log's text (kalku3-naplo.csv): a byte-order mark, the header, a line for each game
// (in the order given), CRLF after each line.
export function logCsv(games) {
  let out = '\uFEFF' + LOG_HEADER + '\r\n';
  for (const g of games) {
    out += [g.time, g.machine, g.login, g.fullName, g.name, g.moves, g.seconds, placeText(g.place), shortestText(g.shortest), g.id]
      .map(csvField).join(';') + '\r\n';
  }
  return out;
}

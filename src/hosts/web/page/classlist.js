// The class list: with a link `index.html?osztaly=FOLDER` the list and the log are those of a
// folder on the school's server (WebDAV), shared by the class's devices and PCs. Each writer
// owns its files there (classfiles.js): this device writes its results and games only into
// writer files of its own, each created once, and reads everyone's; the list (kalku3.dat)
// and the log (kalku3-naplo.csv) are views merged from them, written back as caches. The
// program keeps a folder of this device of its own: the page gives it the merged list and
// takes its new results from the list it saves (what it saved beyond what it read). A
// writer file waits in this device's storage until the device has read it back from the
// server's folder; only then does the line under the picture say "naprakész".
// SPDX-License-Identifier: GPL-3.0-or-later

import { $ } from './dom.js';
import { DEFAULT_RECORD, formatWriterFile, fromHex, toHex, LIST_BYTES, LIST_FILE, listRecords, LOG_FILE, logCsv, mergeClass, newResults, parseWriterFile,
  resultKey, WRITER_FILE, writerFileName } from './classfiles.js';
import { timestamp } from './logline.js';
import { logSetting } from './messages.js';
import { deviceLabel, keep, load } from './store.js';
import { DavError, deleteFile, getFile, listFolder, putFile } from './webdav.js';

const line = $('class');

// The class folder the link names: {folder: {url (ends with /), name} or null, refused: why
// a folder named by the link is not used, or ''}.
function findFolder() {
  const asked = new URLSearchParams(location.search).get('osztaly');
  if (!asked) return { folder: null, refused: '' };
  let url;
  try {
    url = new URL(asked.endsWith('/') ? asked : asked + '/', location.href);
  } catch (e) {
    return { folder: null, refused: 'A(z) „' + asked + '” nem mappa címe.' };
  }
  // Pupils' results go to this site's server only, never to one a link names.
  if (!/^https?:$/.test(location.protocol) || url.origin !== location.origin) {
    return { folder: null, refused: 'Az osztály mappája („' + asked + '”) nem ezen a szerveren van: a játék oda nem küld eredményt.' };
  }
  const parts = url.pathname.split('/').filter(Boolean);
  const name = parts.length ? decodeURIComponent(parts[parts.length - 1]) : url.host;
  return { folder: { url: url.href, name }, refused: '' };
}
const found = findFolder();
// The class folder of the link, or null.
export const classFolder = found.folder;
// Why the folder the link names is not used, or ''.
export const refused = found.refused;

// The program's folder for the class list: an IndexedDB database of its own, apart from
// this device's own list.
export function classDir() {
  let h = 0x811c9dc5;
  for (const c of classFolder.url) h = Math.imul(h ^ c.codePointAt(0), 0x01000193) >>> 0;
  return '/osztaly-' + h.toString(16);
}

// The default list: ten "ismeretlen" entries of 999 moves and 999 seconds.
export function defaults() {
  const list = new Uint8Array(LIST_BYTES);
  for (let at = 0; at < LIST_BYTES; at += 25) list.set(DEFAULT_RECORD, at);
  return list;
}

// ---- What this device keeps ------------------------------------------------------------

const BASE32 = 'abcdefghijklmnopqrstuvwxyz234567';
function random32(n) {
  return Array.from(crypto.getRandomValues(new Uint8Array(n)), (b) => BASE32[b & 31]).join('');
}

// This device's writer id, made once and kept.
function writerId() {
  let id = load('writer', null);
  if (typeof id !== 'string' || !/^web-[a-z2-7]{16}$/.test(id)) {
    id = 'web-' + random32(16);
    keep('writer', id);
  }
  return id;
}

// A new seq: the device's counter, then "r" and a random part, since a server may ignore
// If-None-Match: * and two devices must never share a name.
function nextSeq() {
  const n = (Number(load('seq', 0)) || 0) + 1;
  keep('seq', n);
  return n + 'r' + random32(6);
}

const key = (what) => what + '.' + (classFolder ? classFolder.url : '');
// This device's writer files that the server's folder has not given back yet: [{name, text}].
const outbox = () => load(key('outbox'), []);
const keepOutbox = (files) => keep(key('outbox'), files);
// The writer files read from the server (their names never change hands): name -> text.
const known = new Map(Object.entries(load(key('files'), {})));
function keepKnown() {
  keep(key('files'), Object.fromEntries(known));
}
// The older sources as the server had them last: kalku3.dat's bytes and the csv's.
let legacyList = null, legacyLog = null;

function toBase64(bytes) { return btoa(String.fromCharCode.apply(null, Array.from(bytes))); }
function fromBase64(text) { return Uint8Array.from(atob(text), (c) => c.charCodeAt(0)); }

// The list the page last put in the program's folder (or the program last saved), kept so
// that a result the program saved just before the tab was closed is found at the next start.
function givenList() {
  const text = load(key('given'), null);
  return typeof text === 'string' ? fromBase64(text) : null;
}
function keepGiven(list) { keep(key('given'), toBase64(list)); }

// ---- The view --------------------------------------------------------------------------

// Each known file as read, so that a merge reads it once.
const parsed = new Map();
function parsedFile(name, text) {
  let p = parsed.get(name);
  if (!p || p.text !== text) {
    p = { text, file: parseWriterFile(name, text) };
    parsed.set(name, p);
  }
  return p.file;
}

// The merged view of every writer file known, this device's waiting ones too.
function view() {
  const files = [...known].map(([name, text]) => ({ name, text, parsed: parsedFile(name, text) }));
  for (const f of outbox()) if (!known.has(f.name)) files.push(f);
  return mergeClass({ files, legacyList, legacyLog });
}

let dir = null;  // the program's folder, once read
const LIST_TMP = '.kalku3-lista.tmp';

function folderList() {
  try {
    return FS.readFile(dir + '/' + LIST_FILE);
  } catch (e) {
    return null;
  }
}

function same(a, b) { return !!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]); }

// Puts the view's list in the program's folder (a new file renamed over the old one, so a
// read of the program under way keeps the bytes it began with).
function giveList() {
  if (!dir || typeof FS != 'object') return;
  commitNow();
  const list = view().list;
  if (!same(folderList(), list)) {
    FS.writeFile(dir + '/' + LIST_TMP, list);
    FS.rename(dir + '/' + LIST_TMP, dir + '/' + LIST_FILE);
  }
  keepGiven(list);
}

// The class's log as this device knows it (its waiting games too), for the log's button.
export function classLog() { return logCsv(view().games); }

// ---- The program's saves become writer files --------------------------------------------

// The program's new results and the games solved since the last writer file, kept in this
// device's storage at once (a tab closed at that moment loses neither).
const unfiled = () => load(key('unfiled'), { results: [], games: [] });
const keepUnfiled = (u) => keep(key('unfiled'), u);
let commitTimer = null;

function program() { return window.Module && window.Module.kalku3; }

// A new writer file of this device: results ({bytes}) and games, kept until the server has it.
function addWriterFile(results, games, extra = {}) {
  const writer = writerId(), seq = nextSeq(), now = Date.now();
  // Equal results of one save get times one ms apart, in the saved list's order.
  const text = formatWriterFile({ writer, seq, created: now, results: results.map((r, i) => ({ utc: now + i, ...r })), games, ...extra });
  keepOutbox(outbox().concat([{ name: writerFileName(writer, seq), text }]));
}

// The program's save and the game it reports come one after the other: both go into one
// writer file, made when the game is reported (or a moment after a save without a game).
function commitSoon(ms) {
  clearTimeout(commitTimer);
  commitTimer = setTimeout(() => { commitTimer = null; commitNow(); sync(); }, ms);
}

// Makes the writer file of what the program saved and solved since the last one.
export function commitNow() {
  if (!classFolder) return;
  clearTimeout(commitTimer);
  commitTimer = null;
  const { results, games } = unfiled();
  if (!results.length && !games.length) return;
  addWriterFile(results.map((hex) => ({ bytes: fromHex(hex) })), games);
  keepUnfiled({ results: [], games: [] });
}

// The program has written its list: its new results are what it holds beyond the list it
// replaced.
export function noteListWritten() {
  if (!classFolder || !dir) return;
  const saved = folderList();
  if (!saved || saved.length < LIST_BYTES) return;
  const k = program();
  const before = (k && k.takeListBefore && k.takeListBefore()) || givenList();
  const base = before && before.length >= LIST_BYTES ? before.subarray(0, LIST_BYTES) : defaults();
  const u = unfiled();
  for (const bytes of newResults(saved.subarray(0, LIST_BYTES), base)) u.results.push(toHex(bytes));
  keepUnfiled(u);
  keepGiven(saved.subarray(0, LIST_BYTES));
  commitSoon(250);
}

// A solved game ({moves, seconds, rank, name}) for the class log.
export function noteGame(game) {
  if (!classFolder || logSetting() == 'off') return;  // the class link's naplo=ki: no log line
  const now = new Date();
  const u = unfiled();
  u.games.push({ utc: now.getTime(), time: timestamp(now), machine: deviceLabel(), login: '', fullName: '',
    name: game.rank ? game.name : '', moves: game.moves, seconds: game.seconds, place: game.rank || 0, shortest: game.moves == 31 });
  keepUnfiled(u);
  commitSoon(0);
}

// Results added to the class list from a list file: the loaded list's entries that the view
// lacks become this device's results. Returns the list the program is to start with.
export function addToClass(loaded) {
  const have = new Map();
  for (const r of listRecords(view().list)) have.set(resultKey(r), (have.get(resultKey(r)) || 0) + 1);
  const results = [];
  for (const r of listRecords(loaded)) {
    const k = resultKey(r);
    if (k === resultKey(DEFAULT_RECORD)) continue;
    if (have.get(k)) have.set(k, have.get(k) - 1);
    else results.push({ bytes: r });
  }
  if (results.length) addWriterFile(results, []);
  sync();
  const list = view().list;
  keepGiven(list);
  return list;
}

// ---- The server ------------------------------------------------------------------------

// What the tests (and a curious teacher's console) can see: writer files waiting for the
// server, whether a sync is under way, and the syncs done.
const shown = { waiting: 0, busy: false, synced: 0, error: '' };
window.kalku3Class = shown;

function say(text) {
  shown.waiting = outbox().length;
  shown.busy = !!busy;
  if (line) line.textContent = 'Osztály: ' + classFolder.name + ' – ' + text;
}

function waitingResults() {
  let n = 0;
  for (const f of outbox()) {
    const p = parseWriterFile(f.name, f.text);
    n += p.games.length || p.results.length;
  }
  return n;
}

// The failure in words, with what to check.
function trouble(e) {
  const status = e.status ? ' (HTTP ' + e.status + ')' : '';
  switch (e.kind) {
    case 'offline':
      return navigator.onLine === false ? 'ez az eszköz nincs a hálózaton: nézd meg a wifit'
        : 'a szerver nem válaszol: nézd meg a hálózatot, és hogy a szerver fut-e';
    case 'missing':
      return 'az osztály mappája nincs meg a szerveren' + status + ': nézd meg a link mappanevét, és hogy a mappa létezik-e';
    case 'denied':
      return 'a szerver nem enged hozzáférni az osztály mappájához' + status + ': nézd meg a mappa jogait és a bejelentkezést';
    case 'nodav':
      return 'a szerver nem WebDAV-mappaként adja az osztály mappáját' + status + ': a tanár kapcsolja be rajta a WebDAV-ot';
    case 'server':
      return 'a szerver hibát jelzett' + status + ': nézd meg a szerver hibanaplóját és a mappa jogait';
    case 'unread':
      return 'a szerver elfogadta a mentést, de nem adja vissza: nézd meg a szerver beállítását és a mappa jogait';
    default:
      return 'a szerver váratlanul válaszolt' + status + ': nézd meg a szerver beállítását';
  }
}

const url = (name) => classFolder.url + encodeURIComponent(name);
const decoder = new TextDecoder('utf-8');
const TEXT = 'text/plain; charset=utf-8';

// Writer files listed that are not whole, with their time then: read again only when it
// changes.
const torn = new Map();

// Reads the writer files the folder lists that this device has not read yet.
async function readNew(names) {
  // (No optional chaining: the page's minifier, emscripten's terser, cannot read it.)
  const modified = (name) => (names.modified ? names.modified.get(name) : undefined);
  const wanted = names.filter((n) => WRITER_FILE.test(n) && !known.has(n) && !(torn.has(n) && torn.get(n) === modified(n)));
  let added = false;
  await Promise.all(wanted.map(async (name) => {
    const bytes = await getFile(url(name));
    // One being written, or torn: read again at a later sync, never counted.
    if (bytes && parseWriterFile(name, bytes).valid) {
      known.set(name, decoder.decode(bytes));
      torn.delete(name);
      added = true;
    } else if (bytes) {
      torn.set(name, modified(name));
    }
  }));
  // The folder no longer lists a file: folded into a summary by its writer.
  for (const name of [...torn.keys()]) if (!names.includes(name)) torn.delete(name);
  for (const name of [...known.keys()]) {
    if (!names.includes(name)) {
      known.delete(name);
      parsed.delete(name);
      added = true;
    }
  }
  if (added) keepKnown();
}

// Sends this device's waiting writer files; a name the server already has is read back:
// the bytes sent (an answer lost on the way), or another writer's (a new seq for ours).
async function sendOwn(names) {
  let sent = false;
  for (const f of outbox()) {
    if (known.has(f.name) || names.includes(f.name)) continue;
    const status = await putFile(url(f.name), new TextEncoder().encode(f.text), TEXT, true);
    if (status === 412) {
      // Taken: by this very file (sent from another tab of this device, or an answer lost on
      // the way), or by another writer's, and then ours takes another name.
      const there = await getFile(url(f.name));
      if (!there || decoder.decode(there) !== f.text) renameOwn(f);
    }
    sent = true;
  }
  return sent;
}

// A waiting file of this device whose name turned out to be taken gets a new seq (and so
// new record ids: nobody has seen the old ones).
function renameOwn(f) {
  const p = parseWriterFile(f.name, f.text);
  const strip = (r) => (r.id.startsWith(p.fileId + '/') ? { ...r, id: undefined } : r);
  keepOutbox(outbox().filter((o) => o.name !== f.name));
  addWriterFile(p.results.map(strip), p.games.map(strip));
}

// The waiting files the folder listed and gave back byte for byte are in place: out of the
// queue. One whose name holds another writer's bytes gets a new name. Returns how many.
function confirmOwn(names) {
  let done = 0;
  for (const f of outbox()) {
    if (!names.includes(f.name) || !known.has(f.name)) continue;
    if (known.get(f.name) === f.text) {
      keepOutbox(outbox().filter((o) => o.name !== f.name));
      ++done;
    } else {
      renameOwn(f);
    }
  }
  return done;
}

// Writes the caches where their bytes differ from the server's, once every import is in a
// writer file (a cache's imported lines carry ids, and only a writer file keeps them). A
// cache that cannot be written fails nothing. True when one was written.
let cacheTrouble = '';
async function writeCaches() {
  const v = view();
  if (v.imports.results.length || v.imports.games.length) return false;
  cacheTrouble = '';
  let wrote = false;
  const csv = new TextEncoder().encode(logCsv(v.games));
  for (const [name, bytes, type] of [[LIST_FILE, v.list, 'application/octet-stream'], [LOG_FILE, csv, 'text/csv; charset=utf-8']]) {
    const now = name === LIST_FILE ? legacyList : legacyLog;
    if (same(now, bytes)) continue;
    try {
      await putFile(url(name), bytes, type, false);
      if (name === LIST_FILE) legacyList = bytes; else legacyLog = bytes;
      wrote = true;
    } catch (e) {
      cacheTrouble = name;
      console.warn('kalku3: the class folder\'s ' + name + ' was not written: ' + e.message);
    }
  }
  return wrote;
}

// What an older version of this page left waiting on the device for this folder (results
// for the server's kalku3.dat, lines for its log) becomes a writer file of this device,
// once the server's files have been read: a result sent before whose answer never came is
// taken only when the server's list lacks it, a log line only when its log lacks it.
function takeOlderWaiting() {
  const results = load('pending.' + classFolder.url, []);
  const lines = load('logwaiting.' + classFolder.url, []);
  if (!results.length && !lines.length) return;
  const held = new Set(legacyList && legacyList.length >= LIST_BYTES ? listRecords(legacyList).map(resultKey) : []);
  const log = legacyLog ? decoder.decode(legacyLog) : '';
  const records = [];
  for (const r of results) {
    const bytes = new Uint8Array(25);
    const name = Uint8Array.from(r.name || []).subarray(0, 20);
    bytes[0] = name.length;
    bytes.set(name, 1);
    new DataView(bytes.buffer).setInt16(21, r.moves, true);
    new DataView(bytes.buffer).setUint16(23, r.seconds, true);
    if (!(r.sent && held.has(resultKey(bytes)))) records.push({ bytes });
  }
  const games = mergeClass({ legacyLog: 'Időpont;\r\n' + lines.filter((l) => !log.includes(l)).join('') }).games
    .map((g) => ({ ...g, id: undefined, utc: Date.now() }));
  if (records.length || games.length) addWriterFile(records, games);
  keep('pending.' + classFolder.url, []);
  keep('logwaiting.' + classFolder.url, []);
}

// A writer file of this device for what the older sources add (imports), so that they stay
// when the caches are written again.
const HOUR = 3600 * 1000;
function hasImports() {
  const v = view();
  return v.imports.results.length > 0 || v.imports.games.length > 0;
}

function keepImports() {
  const v = view();
  if (!v.imports.results.length && !v.imports.games.length) return false;
  // A file not whole that is younger than an hour may be being written (or seen through a
  // stale cache): what the older list holds may be its records. The imports wait.
  for (const [, modified] of torn) if (!(Date.now() - modified > HOUR)) return 'wait';
  addWriterFile(v.imports.results, v.imports.games);
  return true;
}

// Folds this device's writer files into one when it has 16 or more in the folder: one new
// file with every game and the ten best results, then the folded ones deleted.
const FOLD_AT = 16;
async function fold(names) {
  const mine = writerId();
  const own = names.filter((n) => known.has(n) && WRITER_FILE.test(n) && parseWriterFile(n, known.get(n)).writer === mine);
  if (own.length < FOLD_AT || outbox().length) return false;
  const merged = mergeClass({ files: own.map((name) => ({ name, text: known.get(name) })) });
  addWriterFile(merged.results.slice(0, 10), merged.games);
  const summary = outbox()[outbox().length - 1];
  const status = await putFile(url(summary.name), new TextEncoder().encode(summary.text), TEXT, true);
  if (status === 412) return false;  // confirmed (or renamed) by the next sync; folded then
  const listed = await listFolder(classFolder.url);
  await readNew(listed);
  if (known.get(summary.name) !== summary.text) return false;
  confirmOwn(listed);
  for (const name of own) await deleteFile(url(name));
  for (const name of own) known.delete(name);
  keepKnown();
  return true;
}

// One pass: lists the folder, sends this device's waiting files, reads what is new, gives
// the program the merged list and writes the caches, listed again until the folder stays
// the same. True when nothing of this device waits any more.
async function syncRounds() {
  let wrote = false;
  for (let round = 0; round < 20; ++round) {
    // The caches first, then the folder listed until two listings agree: a cache holds
    // only records of files listed after it was read, so none is taken for an import.
    const [list, log] = await Promise.all([getFile(url(LIST_FILE)), getFile(url(LOG_FILE))]);
    let names = await listFolder(classFolder.url);
    await readNew(names);
    for (let again = 0; again < 5; ++again) {
      const next = await listFolder(classFolder.url);
      await readNew(next);
      const agree = next.length === names.length && next.every((n) => names.includes(n));
      names = next;
      if (agree) break;
    }
    [legacyList, legacyLog] = [list, log];
    takeOlderWaiting();
    if (confirmOwn(names)) wrote = true;
    if (await sendOwn(names)) continue;  // listed again: read back before it counts
    giveList();
    if (outbox().some((f) => !names.includes(f.name))) continue;
    if (outbox().length) return false;  // listed, but not given back as sent
    // A device that saved writes the imports into a file of its own; one that only reads
    // leaves them to a save. The caches wait for the imports (their lines need an id that a
    // writer file keeps); otherwise any device mends a cache that differs from the view.
    const imports = wrote ? keepImports() : (hasImports() ? 'wait' : false);
    if (imports === true) continue;
    if (imports === 'wait' || !(await writeCaches())) return true;
    // Another device may have written its file meanwhile: listed again, caches again.
    const after = await listFolder(classFolder.url);
    if (after.length === names.length && after.every((n) => names.includes(n))) {
      if (!(await fold(after))) return !outbox().length;
    }
  }
  return !outbox().length;
}

let busy = null;         // the sync under way
let again = false;       // another sync is due when it ends
let retryTimer = null;
let retryMs = 2000;

// Brings this device and the server's folder together: lists the folder, sends this
// device's waiting files, reads what is new, gives the program the merged list and writes
// the caches; repeated until the folder listed stays the same.
let playing = false;      // this tab has the game (only it writes to the class folder)
export function sync() {
  const k = program();
  if (!classFolder || !playing || (k && k.state && k.state.phase == 'stopped')) return Promise.resolve();
  if (busy) {
    again = true;
    return busy;
  }
  clearTimeout(retryTimer);
  commitNow();
  if (outbox().length) say('a lista mentése a szerverre…');
  busy = (async () => {
    do {
      again = false;
      if (!(await syncRounds()) && !again) throw new DavError('unread', 0, 'PROPFIND');
    } while (again);
  })();
  busy.then(() => {
    busy = null;
    retryMs = 2000;
    shown.synced++;
    shown.error = '';
    say('a lista a szerveren van, naprakész.' + (cacheTrouble ? ' (A mappa ' + cacheTrouble + ' fájlja nem írható, a lista mégis megvan.)' : ''));
  }, (e) => {
    busy = null;
    shown.error = e.kind || 'other';
    if (!e.kind) console.warn('kalku3: the class folder: ' + e.message);
    const n = waitingResults();
    say(trouble(e) + '. ' + (n ? n + ' eredmény ezen az eszközön vár, és a szerverre kerül, amint elérhető.' : 'A lista ezen az eszközön megvan.'));
    retryTimer = setTimeout(sync, retryMs);
    retryMs = Math.min(retryMs * 2, 15000);
  });
  return busy;
}

// The list is read from the server before the program starts, but the program waits at
// most 1.5 s, the server answering or not, so that a server that does not answer never
// holds the pupils at a blank page. What comes later goes into the program's folder then.
const START_WAIT_MS = 1500;
export function readAtStart() {
  if (!classFolder) return Promise.resolve();
  playing = true;
  say('a lista betöltése a szerverről…');
  return Promise.race([sync().catch(() => {}), new Promise((resolve) => setTimeout(resolve, START_WAIT_MS))]);
}

// The program has read its folder: what it saved that never became a writer file (the tab
// closed at once) becomes one now, and the merged list goes in before the program reads it.
export function folderRead(programDir) {
  dir = programDir;
  if (!classFolder) return;
  commitNow();
  giveList();
}

if (classFolder) {
  window.addEventListener('online', () => sync());
  document.addEventListener('visibilitychange', () => { if (!document.hidden) sync(); });
} else if (line && refused) {
  line.textContent = refused + ' A lista csak ebben a böngészőben marad.';
}

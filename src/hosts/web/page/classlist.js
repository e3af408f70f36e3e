// The class list: with a link `index.html?osztaly=FOLDER` the list is the same 250-byte
// kalku3.dat in a folder on the school's server (WebDAV), shared by the class's devices
// and PCs. The program keeps a copy in a folder of this device of its own; this device's
// new results wait in its storage until the server has them, and enter the server's list
// by the ranking rule, however many devices wrote it meanwhile.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $ } from './dom.js';
import { enter, LIST_BYTES, readList, record, sameList } from './ranking.js';
import { keep, load } from './store.js';
import { updateFile } from './webdav.js';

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

const LIST_TYPE = 'application/octet-stream';
const pendingKey = () => 'pending.' + classFolder.url;
let serverList = null;   // the list as the server had it last (null: none there, or unread)
let serverRead = false;  // the server has answered once
let dir = null;          // the program's folder, once read
let busy = null;         // the write under way
let again = false;       // another write is due when it ends
let retryTimer = null;
let retryMs = 2000;

// What the tests (and a curious teacher's console) can see: results waiting for the
// server, whether a write is under way, and the writes done.
const shown = { waiting: 0, busy: false, written: 0 };
window.kalku3Class = shown;

function say(text) {
  shown.waiting = pending().length;
  shown.busy = !!busy;
  if (line) line.textContent = 'Osztály: ' + classFolder.name + ' – ' + text;
}

function pending() { return load(pendingKey(), []); }

// The first `n` waiting results have been sent (their write may or may not have arrived).
function markSent(n) {
  keep(pendingKey(), pending().map((r, i) => (i < n ? { ...r, sent: true } : r)));
}

// Whether `list` holds an entry of the result's name, moves and seconds.
function holds(list, r) {
  if (!list) return false;
  for (let rank = 1; rank <= 10; ++rank) {
    const e = record(list, rank);
    if (e.moves == r.moves && e.seconds == r.seconds && e.length == r.name.length && r.name.every((c, i) => c == e.name[i])) return true;
  }
  return false;
}

// The default list: ten "ismeretlen" entries of 999 moves and 999 seconds.
export function defaults() {
  const list = new Uint8Array(LIST_BYTES);
  const name = new TextEncoder().encode('ismeretlen');
  for (let at = 0; at < LIST_BYTES; at += 25) {
    list[at] = name.length;
    list.set(name, at + 1);
    list[at + 21] = 999 & 255; list[at + 22] = 999 >> 8;
    list[at + 23] = 999 & 255; list[at + 24] = 999 >> 8;
  }
  return list;
}

// The server's list put in the program's folder, where the program's next save enters its
// own new results into it.
function putInFolder(list) {
  if (!dir || typeof FS != 'object') return;
  const path = dir + '/kalku3.dat';
  let now = null;
  try { now = FS.readFile(path); } catch (e) { /* none yet */ }
  if (list === null) {
    if (now !== null) FS.unlink(path);
  } else if (!sameList(now, list)) {
    FS.writeFile(path, list);
  }
}

// Reads the server's list (and writes this device's waiting results into it); resolves
// within 1.5 s, the server answering or not, so that a server that does not answer never
// holds the pupils at a blank page. A list that comes later is put in the program's folder
// then, and the program's next save enters it.
const START_WAIT_MS = 1500;
export function readAtStart() {
  if (!classFolder) return Promise.resolve();
  say('a lista betöltése a szerverről…');
  return Promise.race([sync(), new Promise((resolve) => setTimeout(resolve, START_WAIT_MS))]);
}

// The program has read its folder: the server's list goes in before the program reads it.
export function folderRead(programDir) {
  dir = programDir;
  if (serverRead) putInFolder(serverList);
}

// A solved game that entered this device's list waits for the server.
export function noteResult(game) {
  if (!classFolder || !game.rank) return;
  const waiting = pending();
  waiting.push({ moves: game.moves, seconds: game.seconds, name: Array.from(game.nameBytes) });
  keep(pendingKey(), waiting);
  sync();
}

// Writes this device's waiting results into the server's list, as often as it takes.
export function sync() {
  if (!classFolder) return Promise.resolve();
  if (busy) {
    again = true;
    return busy;
  }
  clearTimeout(retryTimer);
  if (pending().length) say('a lista mentése a szerverre…');
  busy = (async () => {
    do {
      again = false;
      const waiting = pending();
      let written = null;
      await updateFile(classFolder.url + 'kalku3.dat', (bytes) => {
        const base = bytes && bytes.length >= LIST_BYTES ? readList(bytes) : null;
        serverList = base;
        serverRead = true;
        if (!waiting.length) return null;
        written = base ? base.slice() : defaults();
        for (const r of waiting) {
          // A result sent before whose answer never came may be there already: never twice.
          if (r.sent && holds(base, r)) continue;
          enter(written, r.moves, r.seconds, Uint8Array.from(r.name));
        }
        markSent(waiting.length);
        return written;
      }, LIST_TYPE);
      if (written) {
        serverList = written;
        shown.written++;
      }
      // The results written are out of the queue; any that came meanwhile stay.
      keep(pendingKey(), pending().slice(waiting.length));
      putInFolder(serverList);
    } while (again || pending().length);
  })();
  busy.then(() => {
    busy = null;
    retryMs = 2000;
    say('a lista a szerveren van, naprakész.');
  }, (e) => {
    busy = null;
    const n = pending().length;
    say('a szerver most nem érhető el (' + e.message + ')' + (n ? ': ' + n + ' eredmény ezen az eszközön vár, és ' +
        'a szerverre kerül, amint elérhető.' : '; a lista ezen az eszközön megvan.'));
    retryTimer = setTimeout(sync, retryMs);
    retryMs = Math.min(retryMs * 2, 15000);
  });
  return busy;
}

// Puts `change(the server's list)` in place of the class list (a list loaded from a file,
// joined or not; the defaults for a cleared one), written over the version read. This
// device's waiting results go in first.
export async function replaceOnServer(change) {
  await sync();
  await updateFile(classFolder.url + 'kalku3.dat', (bytes) => change(bytes && bytes.length >= LIST_BYTES ? readList(bytes) : defaults()), LIST_TYPE);
}

if (classFolder) {
  window.addEventListener('online', () => sync());
  document.addEventListener('visibilitychange', () => { if (!document.hidden) sync(); });
} else if (line && refused) {
  line.textContent = refused + ' A lista csak ebben a böngészőben marad.';
}

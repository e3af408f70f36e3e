// The best-pupils list in and out of the browser: download, load, clear, and kept in the
// browser's storage when the page is left.
// SPDX-License-Identifier: GPL-3.0-or-later

import { addToClass, classFolder, commitNow, defaults } from './classlist.js';
import { $, program, say } from './dom.js';
import { takeKeys } from './keys.js';
import { join, readList, sameList } from './ranking.js';

const saveButton = $('save-list'), loadInput = $('load-list'), loadLabel = $('load-label'), clearButton = $('clear-list');

// The list's buttons may be used (true) or not.
export function enableList(on) {
  saveButton.disabled = clearButton.disabled = loadInput.disabled = !on;
  loadLabel.classList.toggle('disabled', !on);
}

saveButton.addEventListener('click', () => {
  const bytes = program() && program().listBytes();
  if (!bytes) {
    say('Még nincs elmenthető lista.', 'warn');
    return;
  }
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = 'kalku3.dat';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  say('A lista a letöltések közé került: kalku3.dat (' + bytes.length + ' bájt).');
});

// Why `bytes` cannot be a list the program wrote, or '' when they can be: a list is 250
// bytes, ten records, each with at least 31 moves, the fewest that solve the puzzle (a move
// count over 32,767 is stored as a negative one). A name length over 20 is read as 20, as
// the program reads it; a record's seconds (at most 65,535, some 18 hours) are all possible.
export function listProblem(bytes) {
  if (bytes.length != 250) return bytes.length + ' bájt, egy lista 250 bájt';
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  for (let rank = 1; rank <= 10; ++rank) {
    const moves = view.getInt16(25 * rank - 4, true);
    if (moves < 31) return 'a ' + rank + '. helyen ' + moves + ' húzás áll, de legalább 31 kell a megoldáshoz';
  }
  return '';
}

loadInput.addEventListener('change', () => {
  const file = loadInput.files && loadInput.files[0];
  loadInput.value = '';
  takeKeys();
  if (!file) return;
  file.arrayBuffer().then((buffer) => {
    const bytes = new Uint8Array(buffer);
    const problem = listProblem(bytes);
    if (problem) {
      say('A(z) „' + file.name + '” nem lista: ' + problem + '. A lista nem változott.', 'error');
      return;
    }
    if (!window.confirm('Betöltöd a listát a(z) „' + file.name + '” fájlból? A program újraindul ' +
        '(egy félbehagyott játék elvész).')) return;
    if (classFolder) {
      joinClass(bytes.slice(0, 250));
      return;
    }
    // Only a list that holds results asks whether to keep them.
    const current = program() && program().listBytes();
    const joined = !!current && !sameList(readList(current), defaults()) && window.confirm('Egyesíted a mostani listával? OK: a betöltött lista eredményei a rangsor ' +
        'szerint a mostani listába kerülnek. Mégse: a betöltött lista a mostani helyére kerül.');
    // The program reads a list's first 250 bytes, and writes those back.
    const loaded = bytes.slice(0, 250);
    const change = (current) => (joined && current ? join(current, loaded) : loaded);
    replaceList(change, joined ? 'A listák egyesítve' : 'A lista betöltve');
  }, (e) => {
    say('A(z) „' + file.name + '” nem olvasható (' + e.message + '). A lista nem változott.', 'error');
  });
});

clearButton.addEventListener('click', () => {
  if (classFolder) {
    say('Az osztály listáját innen nem lehet törölni: az eredményeket a tanár törölheti a szerveren.', 'warn');
    return;
  }
  if (!window.confirm('Törlöd a listát? A tíz hely újra „ismeretlen” lesz, és a program újraindul ' +
      '(egy félbehagyott játék elvész).')) return;
  replaceList(() => null, 'A lista törölve');
});

// Puts `change(the list now)` in place of the list (null: the defaults) and starts the
// program again with it.
function replaceList(change, done) {
  const k = program();
  if (!k) return;
  enableList(false);
  say(done + ', újraindítás…');
  k.replaceList(change(k.listBytes()), () => location.reload());
}

// A class list is everyone's: a loaded list's results join it as this device's results, and
// only the teacher removes results, on the server.
function joinClass(loaded) {
  const k = program();
  if (!k) return;
  enableList(false);
  say('A betöltött lista eredményei az osztály listájába kerülnek, újraindítás…');
  k.replaceList(addToClass(loaded), () => location.reload());
}

// Leaving the page: the program takes the keys it has not seen (the Enter that ends a name
// saves the list), and whatever it changed in its folder goes to IndexedDB now.
window.addEventListener('pagehide', () => {
  const k = program();
  if (k) k.leave(() => {});
  commitNow();
});

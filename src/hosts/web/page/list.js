// The best-pupils list in and out of the browser: download, load, clear, and kept in the
// browser's storage when the page is left.
// SPDX-License-Identifier: GPL-3.0-or-later

import { addToClass, classFolder, commitNow, defaults } from './classlist.js';
import { $, program, say } from './dom.js';
import { takeKeys } from './keys.js';
import { join, readList, sameList } from './ranking.js';
import { t } from './messages.js';

const saveButton = $('save-list'), loadInput = $('load-list'), loadLabel = $('load-label'), clearButton = $('clear-list');

// The list's buttons may be used (true) or not; while a name is taken (held) the list can
// be saved but not replaced.
let usable = false, held = false;
export function enableList(on) {
  usable = on;
  showList();
}
export function holdList(on) {
  held = on;
  showList();
}
function showList() {
  saveButton.disabled = !usable;
  clearButton.disabled = loadInput.disabled = !usable || held;
  loadLabel.classList.toggle('disabled', !usable || held);
}

saveButton.addEventListener('click', () => {
  const bytes = program() && program().listBytes();
  if (!bytes) {
    say(t('no-list-yet'), 'warn');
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
  say(t('list-downloaded', bytes.length));
});

// Why `bytes` cannot be a list the program wrote, or '' when they can be: a list is 250
// bytes, ten records, each with at least 31 moves, the fewest that solve the puzzle (a move
// count over 32,767 is stored as a negative one). A name length over 20 is read as 20, as
// the program reads it; a record's seconds (at most 65,535, some 18 hours) are all possible.
export function listProblem(bytes) {
  if (bytes.length != 250) return t('list-size', bytes.length);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  for (let rank = 1; rank <= 10; ++rank) {
    const moves = view.getInt16(25 * rank - 4, true);
    if (moves < 31) return t('list-moves', rank, moves);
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
      say(t('not-a-list', file.name, problem), 'error');
      return;
    }
    if (!window.confirm(t('ask-load', file.name))) return;
    if (classFolder) {
      joinClass(bytes.slice(0, 250));
      return;
    }
    // Only a list that holds results asks whether to keep them.
    const current = program() && program().listBytes();
    const joined = !!current && !sameList(readList(current), defaults()) && window.confirm(t('ask-join'));
    // The program reads a list's first 250 bytes, and writes those back.
    const loaded = bytes.slice(0, 250);
    const change = (current) => (joined && current ? join(current, loaded) : loaded);
    replaceList(change, joined ? t('lists-joined') : t('list-loaded'));
  }, (e) => {
    say(t('unreadable', file.name, e.message), 'error');
  });
});

clearButton.addEventListener('click', () => {
  if (classFolder) {
    say(t('class-no-clear'), 'warn');
    return;
  }
  if (!window.confirm(t('ask-clear'))) return;
  replaceList(() => null, t('list-cleared'));
});

// Puts `change(the list now)` in place of the list (null: the defaults) and starts the
// program again with it.
function replaceList(change, done) {
  const k = program();
  if (!k) return;
  enableList(false);
  say(t('then-restarting', done));
  k.replaceList(change(k.listBytes()), () => location.reload());
}

// A class list is everyone's: a loaded list's results join it as this device's results, and
// only the teacher removes results, on the server.
function joinClass(loaded) {
  const k = program();
  if (!k) return;
  enableList(false);
  say(t('class-joining'));
  k.replaceList(addToClass(loaded), () => location.reload());
}

// Leaving the page: the program takes the keys it has not seen (the Enter that ends a name
// saves the list), and whatever it changed in its folder goes to IndexedDB now.
window.addEventListener('pagehide', () => {
  const k = program();
  if (k) k.leave(() => {});
  commitNow();
});

// The list held in localStorage until IndexedDB has it, the list handed to the next start
// where there is no IndexedDB, and a solved game told to the page.
// SPDX-License-Identifier: GPL-3.0-or-later

// ---- The list until IndexedDB has it -----------------------------------------------------
//
// IndexedDB commits in its own time, and a tab closed or reloaded right after a change (the
// Enter that ends a name) can take an uncommitted write with it, more so on a busy device.
// So each list the program writes is also held in localStorage, which writes at once, until
// IndexedDB has it; a start that finds one held there puts it in place of the folder's.
var kalku3UnkeptKey = 'kalku3.unkept:' + kalku3Store;
var kalku3UnkeptCount = 0;  // lists held so far; a write-back forgets only the last one's
function kalku3HoldUnkept() {
  var held = ++kalku3UnkeptCount;
  try {
    var bytes = FS.readFile(kalku3Dir + '/kalku3.dat');
    localStorage.setItem(kalku3UnkeptKey, btoa(String.fromCharCode.apply(null, bytes)));
  } catch (e) {
    /* no localStorage here: IndexedDB alone keeps it */
  }
  return held;
}
function kalku3ForgetUnkept(held) {
  if (held != kalku3UnkeptCount || kalku3State.saveError) return;  // a later list is still held
  try { localStorage.removeItem(kalku3UnkeptKey); } catch (e) { /* none */ }
}
// At the start, with the folder read from IndexedDB: a list that never reached it.
function kalku3TakeUnkept() {
  var text;
  try { text = localStorage.getItem(kalku3UnkeptKey); } catch (e) { return false; }
  if (!text) return false;
  var raw = atob(text), bytes = new Uint8Array(raw.length);
  for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  FS.writeFile(kalku3Dir + '/kalku3.dat', bytes);
  return true;
}

// A solved game, as the program reports it: the page logs it.
// The first result that enters the list asks the browser to keep the site's storage even
// when it is short of space (a browser may grant it at once, ask, or refuse; nothing else
// changes either way).
function kalku3KeepStorage() {
  if (kalku3State.persist != 'unasked') return;
  kalku3State.persist = 'asked';
  try {
    navigator.storage.persist().then(function(granted) {
      kalku3State.persist = granted ? 'granted' : 'refused';
    }, function() { kalku3State.persist = 'refused'; });
  } catch (e) {
    kalku3State.persist = 'unsupported';
  }
}

function kalku3GameFinished(moves, seconds, rank, name, nameBytes) {
  if (rank > 0) kalku3KeepStorage();
  kalku3State.lastGame = { moves: moves, seconds: seconds, rank: rank, name: name, nameBytes: nameBytes };
  kalku3State.games++;
  kalku3Notify('game-finished');
}

// ---- A list handed over to the next start without IndexedDB ------------------------------

var kalku3StashKey = 'kalku3.nextList';
function kalku3Stash(bytes) {
  try {
    sessionStorage.setItem(kalku3StashKey, bytes ? btoa(String.fromCharCode.apply(null, bytes)) : '');
  } catch (e) {
    console.warn('kalku3: the new list cannot be handed to the next start: ' + e.message);
  }
}
// At the start: the list that the page put in place before it started the program again.
function kalku3Unstash() {
  var text;
  try {
    text = sessionStorage.getItem(kalku3StashKey);
    sessionStorage.removeItem(kalku3StashKey);
  } catch (e) {
    return;
  }
  if (text === null) return;
  var path = kalku3Dir + '/kalku3.dat';
  if (text) {
    var raw = atob(text), bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    FS.writeFile(path, bytes);
  } else {
    try { FS.unlink(path); } catch (e) { /* none */ }
  }
}

// The browser's side of kalku3's web host, put in front of the generated kalku3.js in the
// order CMakeLists.txt gives (state.js, folder.js, unkept.js, start.js, screen.js, handle.js);
// they share one scope. This one: the program's folder and where IndexedDB keeps it, the
// page's hooks (window.kalku3Page, set by page.js), and what the page sees of the state.
//
// The program's current directory is /save, an IndexedDB-backed folder. It is read back
// before the program starts; every change the program makes to a file there (a file written
// and closed, a rename, a delete, an attribute change) is written back soon after, and once
// more when the program ends. The glyph file lies in the bundle and is linked into the
// folder, but is never stored in IndexedDB.
// SPDX-License-Identifier: GPL-3.0-or-later

// The page may name another folder (a class's list is kept apart from this device's own):
// each folder is an IndexedDB database of its own.
var kalku3Dir = Module['kalku3Dir'] || '/save';
var kalku3GlyphLink = kalku3Dir + '/myfont.dat';
// The program's main takes the folder as its argument and hands it to the PC.
Module['arguments'] = [kalku3Dir];
// Where the folder is kept in IndexedDB (the name of its database). Pages opened from a
// folder (file://) all share one origin and so one IndexedDB: there each folder's copy of
// the site keeps its list under a name made from the page's path, and the program's folder
// points to it.
var kalku3Store = (function() {
  if (kalku3Dir != '/save' || typeof location != 'object' || location.protocol != 'file:') return kalku3Dir;
  var folder = decodeURIComponent(location.pathname.replace(/[^/]*$/, '')).replace(/\/+$/, '');
  return '/kalku3-folders' + (folder || '/');
})();
// The page's hooks (page.js sets them), looked up at each call.
function kalku3PageHooks() { return (typeof window == 'object' && window.kalku3Page) || {}; }

// What the page and its tests can see of the program's state.
var kalku3State = {
  phase: 'loading',    // loading, ready (waits for the page to let it play), running, saving, ended
  exitCode: null,
  storage: 'pending',  // pending, ok, unavailable: whether IndexedDB keeps the folder
  saveError: null,     // the last failed write-back, as text
  frames: 0,           // pictures put on the canvas
  sleeping: false,     // the program is waiting (for a key or a moment)
  listChanges: 0,      // times the program wrote its score file
  games: 0,            // games solved
  lastGame: null,      // the last one: {moves, seconds, rank (0: none), name}
  naming: false,       // the program is taking a pupil's name
  wakeups: 0,          // times the program woke from a sleep or took a turn
  firstFrameSeen: false,
  said: '',            // what the live region said last
  persist: 'unasked',  // unasked, asked, granted, refused, unsupported: persistent storage
};
if (typeof window == 'object') window.kalku3State = kalku3State;

// The start's steps as Performance marks (kalku3:script, compiled, list, main, menu-drawn,
// first-frame), which the benchmark reads to say where the start's time goes.
function kalku3Mark(step) {
  if (typeof performance == 'object' && performance.mark) performance.mark('kalku3:' + step);
}
kalku3Mark('script');

function kalku3Notify(what) {
  var page = kalku3PageHooks();
  if (typeof page.onState == 'function') page.onState(what, kalku3State);
}

Module['print'] = function(text) { console.log(text); };
Module['printErr'] = function(text) { console.warn(text); };

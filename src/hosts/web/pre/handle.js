// The program's end, and the handle the page drives it with (Module.kalku3).
// SPDX-License-Identifier: GPL-3.0-or-later

// ---- The end ----------------------------------------------------------------------------

function kalku3Ended(code) {
  kalku3State.phase = 'saving';
  kalku3State.exitCode = code;
  kalku3Notify('saving');
  kalku3Flush(function() {
    kalku3State.phase = 'ended';
    kalku3Notify('ended');
  });
}

Module['kalku3'] = {
  key: function(key, down, codePoint) {
    if (kalku3State.phase != 'running') return;
    Module['_web_key'](key, down ? 1 : 0, codePoint);
    kalku3Input();
  },
  type: function(codePoint) {
    if (kalku3State.phase != 'running') return false;
    var taken = Module['_web_char'](codePoint) != 0;
    if (taken) kalku3Input();
    return taken;
  },
  // A tap at the picture's point (x, y) of 640 x 480: the keys for that place.
  tap: function(x, y) {
    if (kalku3State.phase != 'running') return;
    Module['_web_tap'](x, y);
    kalku3Input();
  },
  releaseAll: function() {
    if (kalku3State.phase != 'running') return;
    Module['_web_release_all']();
    kalku3Input();
  },
  // The page is being left: the program takes the keys it has not seen yet now, within
  // this task (an Enter that ends a name saves the list), and the folder goes to IndexedDB.
  leave: function(done) {
    if (kalku3WakeNow && kalku3State.phase == 'running' && Module['_web_pending']() != 0) kalku3WakeNow();
    kalku3Flush(done);
  },
  flush: kalku3Flush,
  // The list as it was before the program's last write (empty: there was none; null: no
  // write since the last call).
  takeListBefore: function() {
    var before = kalku3ListBefore;
    kalku3ListBefore = null;
    return before;
  },
  state: kalku3State,
  // This tab plays now (the page set Module.kalku3Play to false while it did not know).
  play: function() {
    Module['kalku3Play'] = true;
    if (typeof FS == 'object' && FS.root) kalku3ReadFolder();
  },
  // Another tab has taken the game over: nothing of this one reaches IndexedDB any more.
  stopKeeping: function() {
    kalku3ListReplaced = true;
    kalku3Stopped = true;
    kalku3State.phase = 'stopped';
  },
  // The list as the score file holds it now (what the program would write at its end), or
  // null before the program has one.
  listBytes: function() {
    try {
      return FS.readFile(kalku3Dir + '/kalku3.dat');
    } catch (e) {
      return null;
    }
  },
  // Puts `bytes` in place of the score file (null: no file, so the program starts with the
  // ten defaults) and calls `done` once it is kept; the program's own list is not kept any
  // more, as the page starts it again. Where IndexedDB cannot keep the folder, the new list
  // waits in the tab's sessionStorage for the next start.
  replaceList: function(bytes, done) {
    kalku3ListReplaced = true;
    ++kalku3UnkeptCount;  // the program's last list, if still held, is not to come back
    try { localStorage.removeItem(kalku3UnkeptKey); } catch (e) { /* none */ }
    var path = kalku3Dir + '/kalku3.dat';
    if (bytes) {
      FS.writeFile(path, bytes);
    } else {
      try { FS.unlink(path); } catch (e) { /* no list yet */ }
    }
    if (kalku3State.storage != 'ok') kalku3Stash(bytes);
    kalku3Flush(done);
  },
};

// The program's folder kept in IndexedDB: syncs one at a time, a stamp of its own for every
// change, a write-back soon after each change, the score file at once.
// SPDX-License-Identifier: GPL-3.0-or-later

var kalku3Saving = false;  // a write-back is running
var kalku3Dirty = false;   // the folder changed since the last write-back began
var kalku3SaveTimer = null;
var kalku3SaveWaiters = [];
var kalku3Retries = 0;     // write-backs done again after a failure

// IndexedDB syncs one at a time, whoever asks (our write-backs, or the C library's fsync,
// which Asyncify lets wait for one), and never with the glyph file's link in them.
function kalku3GuardIdbfs() {
  var sync = IDBFS.syncfs;
  var queue = Promise.resolve();
  IDBFS.syncfs = function(mount, populate, callback) {
    queue = queue.then(function() {
      return new Promise(function(resolve) {
        sync(mount, populate, function(err) {
          resolve();
          callback(err);
        });
      });
    });
  };
  var localSet = IDBFS.getLocalSet;
  IDBFS.getLocalSet = function(mount, callback) {
    localSet(mount, function(err, set) {
      if (set && set.entries) delete set.entries[kalku3GlyphLink];
      callback(err, set);
    });
  };
}

// IndexedDB takes a file again only when its time stamp differs from the stored one, and
// the stamps count milliseconds: a program that changes the attributes of its list and
// writes the new one within the same millisecond would find the old bytes stored under
// the new file's stamp. So every change gives the file a stamp of its own, later than the
// clock and than every stamp given before.
var kalku3LastStamp = 0;
function kalku3Stamp(path) {
  kalku3LastStamp = Math.max(Date.now() + 1, kalku3LastStamp + 1);
  try {
    FS.utime(path, kalku3LastStamp, kalku3LastStamp);
  } catch (e) {
    // gone already: nothing to stamp
  }
}

// Every call that changes the folder stamps what it changed and marks the folder for a
// write-back. `changed` gives the path that changed, or null for none.
function kalku3TrackChanges() {
  function track(name, changed) {
    var original = FS[name];
    FS[name] = function() {
      var result = original.apply(FS, arguments);
      var path = changed.apply(null, arguments);
      if (path !== null) {
        if (path) kalku3Stamp(path);
        kalku3FolderChanged();
      }
      return result;
    };
  }
  track('close', function(stream) { return (stream.flags & 3) != 0 ? stream.path : null; });  // written
  track('rename', function(from, to) { return to; });
  track('unlink', function() { return ''; });
  track('chmod', function(path) { return typeof path == 'string' ? path : ''; });
  track('truncate', function(path) { return typeof path == 'string' ? path : ''; });
}

// The list as it was when the program began to write it (its bytes just before the first
// open for writing, or rename onto it, since the page last took them), or null: the class
// list takes the program's new results as what the program saved beyond what it replaced.
// Only the program's own calls count (the C library's, with numeric flags), never the
// page's reads or its own list put in place.
var kalku3ListBefore = null;
function kalku3IsList(path) { return typeof path == 'string' && /(^|\/)kalku3\.dat$/i.test(path); }
function kalku3ListNow(path) {
  try {
    var node = FS.lookupPath(path, { follow: true }).node;
    var c = node.contents;
    if (!c) return new Uint8Array(0);
    return Uint8Array.from(c.subarray ? c.subarray(0, node.usedBytes) : c.slice(0, node.usedBytes));
  } catch (e) {
    return new Uint8Array(0);  // none yet
  }
}
function kalku3WatchListWrites() {
  var open = FS.open, rename = FS.rename;
  FS.open = function(path, flags) {
    if (kalku3ListBefore === null && typeof flags == 'number' && (flags & 3) != 0 && kalku3IsList(path)) kalku3ListBefore = kalku3ListNow(path);
    return open.apply(FS, arguments);
  };
  FS.rename = function(from, to) {
    if (kalku3ListBefore === null && kalku3IsList(to) && !/\.kalku3-lista\.tmp$/.test(from)) kalku3ListBefore = kalku3ListNow(to);
    return rename.apply(FS, arguments);
  };
}

function kalku3FolderChanged() {
  kalku3Dirty = true;
  if (kalku3State.storage != 'ok' || kalku3SaveTimer !== null) return;
  // A save is a few calls in a row (write, close, rename): they go back together.
  kalku3SaveTimer = setTimeout(function() {
    kalku3SaveTimer = null;
    kalku3WriteBack();
  }, 20);
}

function kalku3WriteBack() {
  if (kalku3Saving) return;
  if (!kalku3Dirty || kalku3State.storage != 'ok' || kalku3Stopped) {
    var waiters = kalku3SaveWaiters;
    kalku3SaveWaiters = [];
    waiters.forEach(function(w) { w(); });
    return;
  }
  kalku3Dirty = false;
  kalku3Saving = true;
  FS.syncfs(false, function(err) {
    kalku3Saving = false;
    // The program goes on while IndexedDB works, so a file listed for the write-back may be
    // gone (renamed) when its turn comes: that write-back is done again, and only a failure
    // that stays is reported.
    if (err && kalku3Retries < 3) {
      kalku3Retries++;
      kalku3Dirty = true;
      setTimeout(kalku3WriteBack, 50);
      return;
    }
    kalku3Retries = 0;
    if (err) {
      kalku3State.saveError = String(err && err.message || err);
      console.warn('kalku3: the folder could not be written to IndexedDB: ' + kalku3State.saveError);
      kalku3Notify('save-error');
    } else {
      kalku3State.saveError = null;
    }
    kalku3WriteBack();
  });
}

// Change 14: the program has written a file of its folder (closed it after writing, or renamed one to
// this name). Its list, the score file, goes to IndexedDB at once, without the short wait
// that gathers a save's steps, and the page hears of it.
var kalku3ListReplaced = false;  // the page has put another list in place: nothing more is kept
var kalku3Stopped = false;       // another tab plays now: this one writes nothing more
function kalku3FileWritten(name) {
  if (kalku3ListReplaced || name.toLowerCase() != 'kalku3.dat') return;
  kalku3State.listChanges++;
  kalku3Notify('list-written');
  var held = kalku3HoldUnkept();
  kalku3Flush(function() {
    kalku3ForgetUnkept(held);
    kalku3Notify('list-kept');
  });
}

// Calls `done` when every change so far is in IndexedDB (or cannot be).
function kalku3Flush(done) {
  if (kalku3SaveTimer !== null) {
    clearTimeout(kalku3SaveTimer);
    kalku3SaveTimer = null;
  }
  kalku3SaveWaiters.push(done);
  kalku3WriteBack();
}

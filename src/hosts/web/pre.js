// The browser's side of kalku3's web host, put in front of the generated kalku3.js: the
// program's folder (kept in IndexedDB), the canvas, the sleeps of the program, and the
// page's hooks (window.kalku3Page, set by page.js).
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
  var folder = decodeURIComponent(location.pathname.replace(/[^\/]*$/, '')).replace(/\/+$/, '');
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

// ---- Keeping the folder in IndexedDB ---------------------------------------------------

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
  var text = null;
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

// Calls `done` when every change so far is in IndexedDB (or cannot be).
function kalku3Flush(done) {
  if (kalku3SaveTimer !== null) {
    clearTimeout(kalku3SaveTimer);
    kalku3SaveTimer = null;
  }
  kalku3SaveWaiters.push(done);
  kalku3WriteBack();
}

// ---- The start -------------------------------------------------------------------------
//
// The folder is read from IndexedDB as soon as this script has run and the page lets this
// tab play (one tab plays at a time: the page sets Module.kalku3Play to false until it
// knows, and calls Module.kalku3.play() then), while the browser still compiles the
// WebAssembly. The program starts once both are done, so it reads its score file only as
// IndexedDB holds it.

var kalku3Folder = 'unread';  // unread, reading, read
var kalku3FolderAwaited = false;  // the program waits for the folder (a run dependency)

function kalku3MayPlay() { return Module['kalku3Play'] !== false; }

function kalku3ReadFolder() {
  if (kalku3Folder != 'unread' || !kalku3MayPlay()) return;
  kalku3Folder = 'reading';
  if (kalku3Store == kalku3Dir) {
    FS.mkdir(kalku3Dir);
  } else {
    FS.mkdirTree(kalku3Store);
    FS.symlink(kalku3Store, kalku3Dir);
  }
  kalku3GuardIdbfs();
  // Without IndexedDB (some private modes, some embedded views) the folder lives in memory
  // only, and the page says so.
  var ok = typeof indexedDB == 'object' && indexedDB !== null;
  if (ok) {
    try {
      FS.mount(IDBFS, {}, kalku3Store);
    } catch (e) {
      ok = false;
    }
  }
  function read(err) {
    if (err || !ok) {
      if (ok) {
        try { FS.unmount(kalku3Store); } catch (e) { /* stays as it is */ }
      }
      kalku3State.storage = 'unavailable';
      kalku3Unstash();
      console.warn('kalku3: IndexedDB cannot keep the best-pupils list here: ' + String(err && err.message || err || 'no IndexedDB'));
    } else {
      kalku3State.storage = 'ok';
    }
    var unkept = kalku3State.storage == 'ok' && kalku3TakeUnkept();
    try { FS.unlink(kalku3GlyphLink); } catch (e) { /* not there */ }
    FS.symlink('/bundle/myfont.dat', kalku3GlyphLink);
    // The page may put a list in place now (a class's, read from its server), before the
    // program reads it.
    var page = kalku3PageHooks();
    if (typeof page.folderRead == 'function') {
      try {
        page.folderRead(kalku3Dir);
      } catch (e) {
        console.warn('kalku3: the page could not prepare the folder: ' + e.message);
      }
    }
    kalku3TrackChanges();
    kalku3WatchListWrites();
    if (unkept) {
      // The list that was held goes to IndexedDB now; once there it is held no more.
      kalku3Dirty = true;
      var held = ++kalku3UnkeptCount;
      kalku3Flush(function() { kalku3ForgetUnkept(held); });
    }
    kalku3Folder = 'read';
    kalku3Mark('list');
    if (kalku3FolderAwaited) removeRunDependency('kalku3-folder');
  }
  if (!ok) return read(null);
  // Some browsers never answer IndexedDB (a broken profile, some private modes): the
  // program starts without it after a few seconds rather than wait for ever.
  var answered = false;
  function once(err) {
    if (answered) return;
    answered = true;
    clearTimeout(timer);
    read(err);
  }
  var timer = setTimeout(function() { once(new Error('IndexedDB did not answer')); }, 5000);
  try {
    FS.syncfs(true, once);
  } catch (e) {
    once(e);
  }
}

// The file system exists once the script has run: the folder can be read from then on.
Module['preInit'] = [].concat(Module['preInit'] || [], function() { kalku3ReadFolder(); });

// The WebAssembly, kalku3.wasm beside this script, is compiled while it downloads, on the
// browser's other threads, so the page's own thread is free meanwhile (a cheap tablet has
// little of it). A page opened from a folder (file://) fetches no file: there the same bytes
// come from kalku3.wasm.js, a script that a served page never loads. A server that gives
// kalku3.wasm another type than application/wasm is answered by compiling the bytes once
// they are all there.
function kalku3LoadFailed(file, why) {
  var page = kalku3PageHooks();
  if (typeof page.loadFailed == 'function') page.loadFailed(file);
  abort(file + ': ' + (why && why.message || why));
}
function kalku3WasmFromScript(imports) {
  return new Promise(function(resolve, reject) {
    window.kalku3Wasm = function(base64) {
      window.kalku3Wasm = undefined;
      resolve(base64);
    };
    var script = document.createElement('script');
    script.src = locateFile('kalku3.wasm.js');
    script.onerror = function() { reject(new Error('the script did not load')); };
    document.head.appendChild(script);
  }).then(function(base64) {
    return WebAssembly.instantiate(intArrayFromBase64(base64), imports);
  });
}
function kalku3WasmServed(imports) {
  function get() { return fetch(locateFile('kalku3.wasm'), { credentials: 'same-origin' }); }
  function whole() {
    return get().then(function(response) {
      if (!response.ok) throw new Error('the server answered ' + response.status);
      return response.arrayBuffer();
    }).then(function(bytes) { return WebAssembly.instantiate(bytes, imports); });
  }
  if (typeof WebAssembly.instantiateStreaming != 'function') return whole();
  return WebAssembly.instantiateStreaming(get(), imports).catch(function(e) {
    // Bytes that do not compile would fail again: only a failed fetch or another type is
    // tried again.
    if (e instanceof WebAssembly.CompileError || e instanceof WebAssembly.LinkError) throw e;
    return whole();
  });
}
Module['instantiateWasm'] = function(imports, receive) {
  var fromFolder = typeof location == 'object' && location.protocol == 'file:';
  (fromFolder ? kalku3WasmFromScript(imports) : kalku3WasmServed(imports)).then(function(result) {
    receive(result.instance, result.module);
  }, function(e) {
    kalku3LoadFailed(fromFolder ? 'kalku3.wasm.js' : 'kalku3.wasm', e);
  });
  return {};
};

// The WebAssembly is ready: the program waits for the folder if it is not read yet.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  kalku3Mark('compiled');
  kalku3State.phase = 'ready';
  kalku3Notify('loaded');
  if (kalku3Folder == 'read') return;
  kalku3FolderAwaited = true;
  addRunDependency('kalku3-folder');
  kalku3ReadFolder();
});

Module['onRuntimeInitialized'] = function() {
  kalku3State.phase = 'running';
  kalku3Mark('main');
  kalku3Notify('running');
};

// ---- The picture ------------------------------------------------------------------------

// The program's 640 x 480 picture changed inside [x0, x1) x [y0, y1): the page copies that
// rectangle from the RGBA pixels in the program's memory and scales it onto the canvas.
var kalku3Image = null;
function kalku3Present(rgba, x0, y0, x1, y1, graphics, waiting) {
  if (!kalku3Image || kalku3Image.data.buffer !== HEAPU8.buffer || kalku3Image.rgba !== rgba) {
    kalku3Image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
    kalku3Image.rgba = rgba;
  }
  var page = kalku3PageHooks();
  if (typeof page.present == 'function') page.present(kalku3Image, x0, y0, x1 - x0, y1 - y0, waiting != 0);
  kalku3State.frames++;
  // The first finished graphics picture is the title menu; it counts once it is painted,
  // at the next animation frame.
  if (graphics && waiting && !kalku3State.firstFrameSeen) {
    kalku3State.firstFrameSeen = true;
    kalku3Mark('menu-drawn');
    var mark = function() {
      window.kalku3FirstFrame = performance.now();
      kalku3Mark('first-frame');
      kalku3Notify('first-frame');
    };
    if (document.hidden) mark(); else requestAnimationFrame(mark);
  }
}

// The program is taking a name now (1) or not (0): the page offers the soft keyboard.
function kalku3Naming(naming) {
  kalku3State.naming = naming != 0;
  kalku3Notify('naming');
}

// What just happened, in words, for the page's live region.
function kalku3Say(text) {
  kalku3State.said = text;
  var page = kalku3PageHooks();
  if (typeof page.said == 'function') page.said(text);
}

// ---- Sleeping -------------------------------------------------------------------------

var kalku3WakeNow = null;  // wakes the sleeping program within the caller's task
var kalku3Channel = new MessageChannel();
var kalku3Turns = [];
kalku3Channel.port1.onmessage = function() {
  var turns = kalku3Turns;
  kalku3Turns = [];
  turns.forEach(function(f) { f(); });
};
// Runs `f` in a task of its own, soon: a message does not wait the 4 ms that the browser
// makes a chain of zero timeouts wait.
function kalku3Soon(f) {
  kalku3Turns.push(f);
  if (kalku3Turns.length == 1) kalku3Channel.port2.postMessage(0);
}

function kalku3Wait(ms, wakeUp) {
  var woken = false;
  var timer = null;
  function wake() {
    if (woken) return;
    woken = true;
    if (timer !== null) clearTimeout(timer);
    kalku3WakeNow = null;
    kalku3State.sleeping = false;
    kalku3State.wakeups++;
    wakeUp();
  }
  if (ms == 0) {
    kalku3Soon(wake);
    return;
  }
  kalku3State.sleeping = true;
  kalku3WakeNow = wake;
  // A negative time: nothing is due, and only input ends the sleep; no timer runs.
  if (ms > 0) timer = setTimeout(wake, ms);
}

// The page has given the program a key: a sleeping program takes it now, within the page's
// event, rather than at the end of its sleep or in a task of its own (which would cost a
// frame as often as not before the key shows).
function kalku3Input() {
  if (kalku3WakeNow) kalku3WakeNow();
}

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
  var text = null;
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

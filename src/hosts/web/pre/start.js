// The start: the folder read from IndexedDB once this tab may play, the WebAssembly
// compiled meanwhile, the program started once both are done.
// SPDX-License-Identifier: GPL-3.0-or-later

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

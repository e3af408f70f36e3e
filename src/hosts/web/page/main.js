// The page around kalku3: loads the program, answers what it tells the page (its state,
// its picture), says in the reader's language what is going on, and keeps the site for offline use.
// SPDX-License-Identifier: GPL-3.0-or-later

import { classDir, classFolder, folderRead, noteGame, noteListWritten, readAtStart } from './classlist.js';
import { $, game, program, say, sayAloud, startAgain } from './dom.js';
import { flush, present, redraw, settled } from './picture.js';
import { fitFirst, whenPlaced } from './layout.js';
import { padUsable } from './pad.js';
import { canFullscreen, enterFullscreen } from './fullscreen.js';
import { logFolderRead, logGame } from './gamelog.js';
import { isNaming, releaseAll, setNaming, takeKeys } from './keys.js';
import { enableList, holdList } from './list.js';
import { playWhenFree } from './tabs.js';
import './taps.js';
import { t } from './messages.js';

const note = $('note');
const restart = $('restart');


restart.addEventListener('click', startAgain);

function noteStorage(state) {
  if (state.storage == 'ok') {
    note.textContent = '';
  } else if (state.storage == 'unavailable') {
    note.textContent = t('no-storage');
  }
}

let watchdog = null;
window.kalku3Page = {
  present,
  redraw() {
    flush();
    redraw();
  },
  // True when the canvas shows every change the program has presented (none waits for the
  // next animation frame).
  settled,
  said: sayAloud,
  loadFailed: notLoaded,
  // The program's folder is read: a class list goes in before the program reads it.
  folderRead(dir) {
    folderRead(dir);
    logFolderRead(dir);
  },
  onState(what, state) {
    if (what == 'loaded') {
      clearTimeout(watchdog);  // loaded: a tab that waits for the game may wait as long as it likes
    } else if (what == 'running') {
      game.started = true;
      clearTimeout(watchdog);
      say(t('help'), '', false);
      noteStorage(state);
      enableList(true);
      padUsable(true);
      $('save-log').disabled = false;
    } else if (what == 'game-finished') {
      logGame(state.lastGame);
      noteGame(state.lastGame);
    } else if (what == 'list-written') {
      noteListWritten();
    } else if (what == 'first-frame') {
      keepOffline();
    } else if (what == 'naming') {
      setNaming(state.naming);
      // A list loaded or cleared now would start the program again and lose the result
      // being named: those controls wait for the name.
      holdList(state.naming);
    } else if (what == 'save-error') {
      say(t('save-error', state.saveError), 'error');
    } else if (what == 'saving') {
      game.ended = true;
      releaseAll();
      padUsable(false);
      if (isNaming()) setNaming(false);
      say(t('saving'));
    } else if (what == 'ended') {
      const code = state.exitCode ? t('exit-code', state.exitCode) : '';
      say(t('ended', code) + (state.saveError ? t('ended-unsaved') : ''), state.saveError ? 'error' : '');
      restart.className = '';
    }
  },
};

// Any failure to start says in one line what happened and what to do: the first one, which
// the others follow from.
let failure = false;
function failed(why, todo) {
  if (game.started || failure) return;
  failure = true;
  clearTimeout(watchdog);
  say(t('not-started', why, todo || t('reload-or-newer')), 'error');
}

// A file of the program (kalku3.js, kalku3.wasm, or kalku3.wasm.js for a page opened from a
// folder) did not load: said by name, with what to do.
function notLoaded(file) {
  failed(t('file-not-loaded', file), t('file-beside', file));
}

// kalku3.js itself comes right after this script in the page (index.html).
function watchLoading() {
  watchdog = setTimeout(() => {
    failed(t('slow-load'), t('slow-load-todo'));
  }, 30000);
}

// This tab has the game: the program starts (or starts as soon as it has loaded), with a
// class list once the server has answered (or has not, for a few seconds).
function letPlay() {
  readAtStart().then(() => {
    Module.kalku3Play = true;
    const k = program();
    if (k) k.play();
  });
}

// A class link opens full screen on its first tap on a tablet, where the browser allows it.
function fullscreenOnFirstTap() {
  const coarse = !!(window.matchMedia && matchMedia('(pointer: coarse)').matches);
  if (!classFolder || !canFullscreen || !coarse) return;
  document.addEventListener('pointerup', () => enterFullscreen(true), { once: true, capture: true });
}

// Served pages are kept for offline use and can be installed as an app. The service
// worker's first fetch of every file waits for the title menu, so it does not slow the
// start.
function keepOffline() {
  if (!/^https?:$/.test(location.protocol) || !('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('sw.js').catch((e) => {
    console.warn('kalku3: no offline copy: ' + e.message);
  });
}

// One tab plays at a time (tabs.js): where the browser can tell, the program is loaded and
// compiled at once, but starts only when this tab has the game (Module.kalku3Play).
function start() {
  window.Module = {
    onAbort(what) { failed(String(what)); },
    kalku3Play: false,
  };
  if (classFolder) Module.kalku3Dir = classDir();
  fullscreenOnFirstTap();
  window.addEventListener('error', (e) => failed(e.message || t('load-error')));
  fitFirst();
  whenPlaced(takeKeys);
  if (typeof WebAssembly != 'object') {
    failed(t('no-wasm'), t('no-wasm-todo'));
    return;
  }
  watchLoading();
  // kalku3.js failed before this script ran (index.html notes it).
  if (window.kalku3NotLoaded) notLoaded(window.kalku3NotLoaded);
  playWhenFree(letPlay);
  if (/^https?:$/.test(location.protocol)) {
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.appendChild(manifest);
  }
}

start();

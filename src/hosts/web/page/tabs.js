// One tab plays at a time: the tabs of the site share one list in IndexedDB, but each runs
// a program of its own, and the one that saved last would win. A second tab says so and
// offers to take the game over; the first then stops keeping the list.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, game, program, say } from './dom.js';
import { releaseAll } from './keys.js';
import { enableList } from './list.js';
import { t } from './messages.js';
import { padUsable } from './pad.js';

const here = $('here');
const locks = navigator.locks && navigator.locks.request ? navigator.locks : null;
// Pages opened from a folder share one origin: each folder's copy is a game of its own, as
// its list is (pre/state.js keys the storage by the same path).
const PLACE = location.protocol == 'file:' ? ':' + decodeURIComponent(location.pathname.replace(/[^/]*$/, '')) : '';
const LOCK = 'kalku3-game' + PLACE;

// Whether this browser can tell which tab holds the game before the program starts.
export const tabsKnown = !!locks;

function holdGame(lock) {
  if (!lock) return null;
  return new Promise(() => {});  // held while the page lives
}

// This tab has lost the game to another one: it stops keeping the list.
function gameTaken() {
  game.stopped = true;
  releaseAll();
  const k = program();
  if (k) k.stopKeeping();
  enableList(false);
  padUsable(false);
  // The page loaded again waits for the game, and can take it back.
  $('restart').className = '';
  say(t('tab-taken'), 'warn');
}

let playing = false;

function play(lock, letPlay) {
  if (playing) return null;
  playing = true;
  here.hidden = true;
  if (window.performance && performance.mark) performance.mark('kalku3:play');
  letPlay();
  return holdGame(lock);
}

function request(options, letPlay) {
  locks.request(LOCK, options, (lock) => {
    if (!lock) {
      say(t('tab-busy'), 'warn');
      here.hidden = false;
      // When the other tab closes, this one takes the game over by itself.
      locks.request(LOCK, (freed) => {
        if (playing) return null;
        say(t('tab-freed'));
        return play(freed, letPlay);
      }).catch(() => {});
      return null;
    }
    return play(lock, letPlay);
  }).catch(gameTaken);
}

// ---- Without Web Locks (a page served over plain http) -----------------------------------
//
// The tab that plays holds a lease in localStorage, {tab, until}, and renews it every
// second; a lease not renewed for three seconds (its tab closed or froze) is free. A
// waiting tab takes a free lease by itself; `Itt játszom` takes it at once, and the tab that
// held it sees at its next renewal that it is no longer its own.

const LEASE = 'kalku3.tab' + PLACE;
const LEASE_MS = 3000, RENEW_MS = 1000;
const tab = Math.random().toString(36).slice(2);

function readLease() {
  try {
    return JSON.parse(localStorage.getItem(LEASE) || 'null');
  } catch (e) {
    return null;
  }
}

function writeLease() {
  localStorage.setItem(LEASE, JSON.stringify({ tab, until: Date.now() + LEASE_MS }));
}

// Whether this browser keeps a lease at all (localStorage may be refused).
function leasesWork() {
  try {
    localStorage.setItem(LEASE + '.probe', '1');
    localStorage.removeItem(LEASE + '.probe');
    return true;
  } catch (e) {
    return false;
  }
}

function leaseGame(letPlay) {
  let holding = false, told = false;
  const take = () => {
    writeLease();
    // Two tabs may take a free lease at the same moment: the one whose write stays wins.
    setTimeout(() => {
      const lease = readLease();
      if (!lease || lease.tab !== tab) return;
      holding = true;
      here.hidden = true;
      if (window.performance && performance.mark) performance.mark('kalku3:play');
      letPlay();
    }, 150);
  };
  const tick = () => {
    const lease = readLease();
    if (holding) {
      if (lease && lease.tab !== tab) {
        holding = false;
        clearInterval(timer);
        gameTaken();
        return;
      }
      writeLease();
    } else if (!lease || lease.until < Date.now()) {
      take();
    } else if (!told) {
      told = true;
      say(t('tab-busy-lease'), 'warn');
      here.hidden = false;
    }
  };
  const timer = setInterval(tick, RENEW_MS);
  here.addEventListener('click', () => { if (!holding) take(); });
  // A tab that closes lets go at once, so a waiting one need not wait for the lease to age.
  window.addEventListener('pagehide', () => {
    const lease = readLease();
    if (holding && lease && lease.tab === tab) localStorage.removeItem(LEASE);
  });
  tick();
}

// Calls `letPlay` once this tab holds the game (at once where no tab can tell).
export function playWhenFree(letPlay) {
  if (!locks) {
    if (leasesWork()) leaseGame(letPlay); else letPlay();
    return;
  }
  // Only a waiting tab takes the game over: the one that plays would take it from itself.
  here.addEventListener('click', () => { if (!playing) request({ steal: true }, letPlay); });
  request({ ifAvailable: true }, letPlay);
}

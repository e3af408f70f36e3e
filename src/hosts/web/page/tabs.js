// One tab plays at a time: the tabs of the site share one list in IndexedDB, but each runs
// a program of its own, and the one that saved last would win. A second tab says so and
// offers to take the game over; the first then stops keeping the list.

import { $, game, program, say } from './dom.js';
import { releaseAll } from './keys.js';
import { enableList } from './list.js';

const here = $('here');
const locks = navigator.locks && navigator.locks.request ? navigator.locks : null;
// Pages opened from a folder share one origin: each folder's copy is a game of its own, as
// its list is (pre.js keys the storage by the same path).
const LOCK = 'kalku3-game' + (location.protocol == 'file:' ? ':' + decodeURIComponent(location.pathname.replace(/[^/]*$/, '')) : '');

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
  say('A játék egy másik lapon folytatódik; ez a lap már nem menti a listát.', 'warn');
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
      say('A játék már fut egy másik lapon vagy ablakban: ott játssz tovább, vagy vedd át ide.', 'warn');
      here.hidden = false;
      // When the other tab closes, this one takes the game over by itself.
      locks.request(LOCK, (freed) => {
        if (playing) return null;
        say('A másik lap bezárult: itt folytatódik a játék.');
        return play(freed, letPlay);
      }).catch(() => {});
      return null;
    }
    return play(lock, letPlay);
  }).catch(gameTaken);
}

// Calls `letPlay` once this tab holds the game (at once where no tab can tell).
export function playWhenFree(letPlay) {
  if (!locks) {
    letPlay();
    return;
  }
  here.addEventListener('click', () => request({ steal: true }, letPlay));
  request({ ifAvailable: true }, letPlay);
}

// One tab plays at a time: the tabs of the site share one list in IndexedDB, but each runs
// a program of its own, and the one that saved last would win. A second tab says so and
// offers to take the game over; the first then stops keeping the list.

import { $, game, program, say } from './dom.js';
import { releaseAll } from './keys.js';
import { enableList } from './list.js';

const here = $('here');
const locks = navigator.locks && navigator.locks.request ? navigator.locks : null;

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

function request(options, letPlay) {
  locks.request('kalku3-game', options, (lock) => {
    if (!lock) {
      say('A játék már fut egy másik lapon vagy ablakban: ott játssz tovább, vagy vedd át ide.', 'warn');
      here.hidden = false;
      return null;
    }
    here.hidden = true;
    if (window.performance && performance.mark) performance.mark('kalku3:play');
    letPlay();
    return holdGame(lock);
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

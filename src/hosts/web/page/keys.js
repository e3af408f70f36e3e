// The keyboard: the browser's keys as PC scan codes, text that comes without a key (input
// methods, soft keyboards), and where the keys go (the picture, or the text catcher while
// the program takes a name).
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, game, program, startAgain } from './dom.js';
import { releasePad } from './pad.js';
import { SCAN } from './scan.js';

const canvas = $('screen');
const keys = $('keys');      // takes text that comes without a key; opens the soft keyboard
const restart = $('restart');
let swallowed = {};  // keys whose up the program must not see (dead keys, AltGr)

// The one character a key typed (as a code point), or -1.
function typed(e) {
  const key = e.key;
  if (typeof key != 'string' || key.length == 0) return -1;
  const cp = key.codePointAt(0);
  return String.fromCodePoint(cp) == key ? cp : -1;
}

function altGraph(e) { return e.getModifierState && e.getModifierState('AltGraph'); }

// Whether the browser keeps the key for itself: its shortcuts (Ctrl or the system key
// with anything, the function keys, Alt with a key the program has no use for).
function browsers(e) {
  if (e.code == 'Pause') return false;  // Ctrl+Break is the program's
  if (e.ctrlKey || e.metaKey) return true;
  if (/^F\d+$/.test(e.code)) return true;
  if (e.altKey && !altGraph(e)) return !/^(Key|Digit|Numpad|Alt)/.test(e.code);
  return false;
}

// Soft keyboards name some keys without saying where they are.
function codeOf(e) { return e.code || (e.key == 'Enter' || e.key == 'Backspace' ? e.key : ''); }

// Whether the keyboard's focus is on one of the page's controls (reached with Tab): its keys
// are the control's (Enter and Space press it, Tab goes on), not the game's.
function onControl() {
  const at = document.activeElement;
  return !!at && at !== canvas && at !== keys && at !== document.body && !!at.closest('#controls, #pad');
}

function onKeyDown(e) {
  if (game.stopped) return;
  // Tab moves between the page's controls; the program has no use for it.
  if (e.code == 'Tab' || onControl()) return;
  if (game.ended) {
    if (!e.repeat && !browsers(e) && !/^(Shift|Control|Alt|Meta)/.test(e.code)) {
      e.preventDefault();
      startAgain();
    }
    return;
  }
  const k = program();
  if (k && (e.isComposing || e.key == 'Process' || composed !== null) && e.key == 'Enter') {
    // Enter while a word is being composed: the word (already in the picture) stands, and
    // the entry ends with it; the composition's end that follows adds nothing.
    endComposition();
    swallowed[codeOf(e)] = true;
    tap('Enter');
    e.preventDefault();
    return;
  }
  if (!k || e.isComposing || e.key == 'Process') return;  // an input method's text comes by 'input'
  if (e.key == 'Dead') {
    swallowed[e.code] = true;  // the letter it makes comes with the next key
    return;
  }
  const ch = typed(e);
  if (e.key == 'AltGraph' || (ch >= 0 && altGraph(e))) {
    // AltGr is a layout's shift, not the PC's Alt: only its character reaches the program.
    swallowed[e.code] = true;
    if (ch >= 0) k.type(ch);
    e.preventDefault();
    return;
  }
  const code = codeOf(e);
  const scan = SCAN[code];
  if (scan === undefined) {
    // A character from a key the PC keyboard does not have (or an unnamed one).
    if (ch >= 0 && !e.ctrlKey && !e.altKey && !e.metaKey && k.type(ch)) e.preventDefault();
    return;
  }
  if (swallowed[code]) return;
  if (naming && !e.repeat) {
    if (code == 'Backspace') nameLength = Math.max(0, nameLength - 1);
    else if (ch >= 0x20 && !e.ctrlKey && !e.altKey && !e.metaKey && nameLength < NAME_LENGTH) ++nameLength;
  }
  k.key(scan, true, e.ctrlKey || e.altKey || e.metaKey ? -1 : ch);
  if (!browsers(e)) e.preventDefault();
}

function onKeyUp(e) {
  const code = codeOf(e);
  if (code == 'Tab') return;
  if (swallowed[code]) {
    delete swallowed[code];
    return;
  }
  const k = program();
  const scan = SCAN[code];
  if (!k || game.ended || scan === undefined) return;
  k.key(scan, false, -1);  // a key the program does not hold down changes nothing
  // A control's key comes up for the control (Space presses a button as it comes up).
  if (!browsers(e) && !onControl()) e.preventDefault();
}

// Lets go of every key held (the keyboard's and the on-screen ones).
export function releaseAll() {
  swallowed = {};
  releasePad();
  const k = program();
  if (k) k.releaseAll();
}

// The name as the page has given it to the program, in characters: a name holds 20, and
// the program drops what comes beyond, so the page sends no more (and a word being
// composed can be taken back exactly). Counted from the start of each name entry.
const NAME_LENGTH = 20;
let nameLength = 0;

// A key pressed and let go at once (what a soft keyboard's Backspace or Enter gives).
function tap(code) {
  const k = program();
  if (!k || game.ended) return;
  if (code == 'Backspace') nameLength = Math.max(0, nameLength - 1);
  k.key(SCAN[code], true, -1);
  k.key(SCAN[code], false, -1);
}

// Text that came without a key: an input method, an on-screen keyboard, a tool. A line
// break in it is the Enter key. Returns the characters the program took.
function typeText(text) {
  const k = program();
  let taken = '';
  if (!k || game.ended || !text) return taken;
  for (const c of text) {
    if (c == '\n' || c == '\r') {
      endComposition();
      tap('Enter');
      continue;
    }
    if (naming && nameLength >= NAME_LENGTH) continue;
    if (k.type(c.codePointAt(0))) {
      taken += c;
      if (naming) ++nameLength;
    }
  }
  return taken;
}

// The word an input method is composing is shown in the picture as it grows: what the
// program has been given of it so far, taken back with Backspace where the word changes.
let composed = null;  // null: no composition under way

function showComposed(text) {
  const had = [...composed], now = [...text];
  let same = 0;
  while (same < had.length && same < now.length && had[same] == now[same]) ++same;
  for (let i = same; i < had.length; ++i) tap('Backspace');
  composed = had.slice(0, same).join('') + typeText(now.slice(same).join(''));
}

// The word composed so far stays as it is: an Enter during a composition commits it first.
function endComposition() { composed = null; }
// The on-screen Enter too (this runs before the key's own handler).
for (const type of ['pointerdown', 'click']) {
  $('pad').addEventListener(type, (e) => {
    const button = e.target.closest && e.target.closest('button');
    if (button && button.dataset.code == 'Enter') endComposition();
  }, true);
}

window.addEventListener('keydown', onKeyDown);
window.addEventListener('keyup', onKeyUp);
window.addEventListener('blur', releaseAll);
document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });

// The text catcher holds one space, so a soft keyboard's Backspace has something to delete.
const SENTINEL = ' ';
function resetCatcher() {
  keys.value = SENTINEL;
  try {
    keys.setSelectionRange(1, 1);
  } catch (e) {
    // not focused
  }
}
keys.addEventListener('input', (e) => {
  if (e.isComposing) return;  // the composition's own events say what it holds
  if (e.inputType == 'insertText' || e.inputType == 'insertReplacementText') {
    // What the field holds after its one space is what was inserted: a text with a line
    // break in it comes with the break left out of the event's data.
    typeText(keys.value.startsWith(SENTINEL) ? keys.value.slice(SENTINEL.length) : e.data);
  } else if (e.inputType == 'deleteContentBackward') {
    tap('Backspace');
  } else if (e.inputType == 'insertLineBreak' || e.inputType == 'insertParagraph') {
    endComposition();
    tap('Enter');
  }
  if (composed === null) resetCatcher();
});
keys.addEventListener('compositionstart', () => { composed = ''; });
keys.addEventListener('compositionupdate', (e) => {
  if (composed !== null) showComposed(e.data || '');
});
keys.addEventListener('compositionend', (e) => {
  if (composed !== null) showComposed(e.data || '');
  composed = null;
  resetCatcher();
});

// The soft keyboard opens only while the program takes a name: the text catcher asks for
// text then and for no keyboard at all otherwise.
let naming = false;

// Whether the program takes a name now.
export function isNaming() { return naming; }

// The program takes a name now (true) or not: the soft keyboard is offered or not.
export function setNaming(on) {
  if (on && !naming) nameLength = 0;
  if (!on) composed = null;
  naming = on;
  keys.setAttribute('inputmode', on ? 'text' : 'none');
  // A soft keyboard follows the mode only when the field is focused again.
  if (document.activeElement === keys) keys.blur();
  takeKeys();
  keys.readOnly = !on;
}

// The keys stay with the page: a tap or click anywhere gives them back to the text
// catcher, and no control keeps the focus.
// Outside the name entry the picture holds the focus: a focused text field would blink
// its caret, which costs the browser a repaint twice a second while nothing else moves.
export function takeKeys() {
  const holder = naming ? keys : canvas;
  if (document.activeElement !== holder) {
    holder.focus({ preventScroll: true });
    if (naming) resetCatcher();
  }
}
document.addEventListener('pointerdown', (e) => {
  const control = e.target.closest && e.target.closest('#controls label, #controls input');
  if (e.target !== restart && !control) e.preventDefault();
  // A tap on the picture during the name entry brings the soft keyboard back.
  if (naming && e.target === canvas && document.activeElement === keys) keys.blur();
  takeKeys();
});
window.addEventListener('focus', takeKeys);
// A control, once used (a click, a tap, Enter or Space on it, a file chosen or not), gives
// the keys back to the picture. The on-screen keys are the game's keys already.
const controls = $('controls');
controls.addEventListener('click', (e) => { if (e.target.closest('button')) takeKeys(); });
controls.addEventListener('change', takeKeys);
controls.addEventListener('cancel', takeKeys, true);

// The on-screen keys. Each sends the same make and break codes as its key on the keyboard;
// held, it repeats as a held key does, by the PC keyboard's own repeat.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, game, keepSetting, program, setting } from './dom.js';
import { fit, fitFirst } from './layout.js';
import { SCAN } from './scan.js';

const pad = $('pad');
const held = [];  // {button, pointer}

function padDown(button, pointer) {
  const k = program();
  if (!k || game.ended) return;
  const code = button.dataset.code;
  held.push({ button, pointer });
  button.classList.add('held');
  k.key(SCAN[code], true, code == 'Digit1' ? 0x31 : code == 'Digit2' ? 0x32 : -1);
}

function padUp(press) {
  held.splice(held.indexOf(press), 1);
  press.button.classList.remove('held');
  const k = program();
  if (k && !game.ended) k.key(SCAN[press.button.dataset.code], false, -1);
}

// Lets go of every on-screen key held.
export function releasePad() { held.slice().forEach(padUp); }

function findPress(pointer) { return held.find((press) => press.pointer === pointer) || null; }

pad.addEventListener('pointerdown', (e) => {
  const button = e.target.closest('button');
  if (!button) return;
  e.preventDefault();
  try {
    button.setPointerCapture(e.pointerId);
  } catch (err) {
    // a synthetic pointer
  }
  padDown(button, e.pointerId);
});
['pointerup', 'pointercancel', 'lostpointercapture'].forEach((type) => {
  pad.addEventListener(type, (e) => {
    const press = findPress(e.pointerId);
    if (press) padUp(press);
  });
});
// A click without a pointer (a screen reader, a switch) is a press and a release.
pad.addEventListener('click', (e) => {
  const button = e.target.closest('button');
  if (!button || e.detail != 0) return;
  padDown(button, 'click');
  padUp(findPress('click'));
});
pad.addEventListener('contextmenu', (e) => e.preventDefault());

const padButton = $('toggle-pad');
// The keys and their button are seen only while the program takes keys (it runs, and in
// this tab); they keep their place meanwhile.
export function padUsable(on) {
  pad.classList.toggle('off', !on);
  padButton.classList.toggle('off', !on);
  if (!on) releasePad();
}
function padShown() { return pad.classList.contains('shown'); }
function showPad(on, first = false) {
  pad.classList.toggle('shown', on);
  padButton.setAttribute('aria-pressed', on ? 'true' : 'false');
  if (!on) releasePad();
  if (first) fitFirst(); else fit();
}
const coarse = !!(window.matchMedia && matchMedia('(pointer: coarse)').matches);
showPad(setting('keys', coarse), true);
padButton.addEventListener('click', () => {
  showPad(!padShown());
  keepSetting('keys', padShown());
});

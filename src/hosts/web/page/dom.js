// What every part of the page shares: its elements, the status line, the page's settings,
// the program's handle and the game's state as the page sees it. The first of the page's
// modules to run.
// SPDX-License-Identifier: GPL-3.0-or-later

import { t } from './messages.js';

// The benchmark's mark: the page's script starts.
if (window.performance && performance.mark) performance.mark('kalku3:page');

export const $ = (id) => document.getElementById(id);

// The game as the page sees it: started (the program runs), ended (it has ended), stopped
// (another tab plays the game now).
export const game = { started: false, ended: false, stopped: false };

const status = $('status');
const region = $('said');

// Says `text` to a screen reader, through the page's one live region (and keeps it there
// for one to read again).
export function sayAloud(text) {
  // The same sentence twice (the menu after the menu) is said again: the region is emptied
  // first, which a screen reader takes as a change.
  if (region.textContent == text) region.textContent = '';
  region.textContent = text;
}

// Says `text` on the status line, and to a screen reader unless `aloud` is false; `kind` is
// '', 'warn' or 'error'.
export function say(text, kind, aloud = true) {
  status.textContent = text;
  status.className = kind || '';
  if (aloud) sayAloud(text);
}

// A setting of this browser, kept in localStorage where it may be used.
export function setting(name, fallback) {
  try {
    const v = localStorage.getItem('kalku3.' + name);
    return v === null ? fallback : v === '1';
  } catch (e) {
    return fallback;
  }
}

// Keeps a setting of this browser (not kept where localStorage may not be used).
export function keepSetting(name, on) {
  try {
    localStorage.setItem('kalku3.' + name, on ? '1' : '0');
  } catch (e) {
    // not kept
  }
}

// The program's handle (pre/handle.js), or null before it has loaded.
export function program() { return (window.Module && window.Module.kalku3) || null; }

// The element shown full screen, or null.
export function fullscreenElement() { return document.fullscreenElement || document.webkitFullscreenElement || null; }

// Starts the program again (the page is loaded again).
export function startAgain() {
  say(t('restarting'));
  location.reload();
}

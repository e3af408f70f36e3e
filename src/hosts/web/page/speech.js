// The live region: what just happened in the game, in Hungarian words, as the program's
// picture shows it (the program's host reads the picture and sends the sentence).
// SPDX-License-Identifier: GPL-3.0-or-later

import { $ } from './dom.js';

const region = $('said');

// Says `text` to a screen reader (and keeps it in the region for one to read again).
export function sayAloud(text) {
  // The same sentence twice (the menu after the menu) is said again: the region is emptied
  // first, which a screen reader takes as a change.
  if (region.textContent == text) region.textContent = '';
  region.textContent = text;
}

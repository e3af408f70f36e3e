// Taps and clicks on the picture: the program decides from its picture which keys the place
// means (the menu's buttons, a peg, any key on the panel and the list). One tap, one set of
// keys: a finger held down repeats nothing.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, game, program } from './dom.js';
import { isNaming } from './keys.js';

const canvas = $('screen');

canvas.addEventListener('pointerdown', (e) => {
  // The name entry's taps bring the soft keyboard back (keys.js); only the main button counts.
  if (!e.isPrimary || e.button != 0 || isNaming() || game.ended) return;
  const k = program();
  if (!k || !k.tap) return;
  const box = canvas.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return;
  const x = Math.floor((e.clientX - box.left) * 640 / box.width), y = Math.floor((e.clientY - box.top) * 480 / box.height);
  if (x >= 0 && y >= 0 && x < 640 && y < 480) k.tap(x, y);
});

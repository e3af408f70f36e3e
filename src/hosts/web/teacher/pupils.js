// Who played a game: the account when the computer knows it, else the name typed into the
// list; a game with neither (a game in a browser that did not enter the list) has no pupil.
// SPDX-License-Identifier: GPL-3.0-or-later

import { T } from './texts.js';

// The pupil of a game as a key ('' for none).
export function pupilKey(game) {
  if (game.login) return 'u:' + game.login;
  if (game.name) return 'n:' + game.name;
  return '';
}

// The pupils of `games`, each {key, label}, by label.
export function pupilsOf(games) {
  const found = new Map();
  for (const g of games) {
    const key = pupilKey(g);
    if (found.has(key)) continue;
    let label = T.noName;
    if (g.login) label = g.fullName ? `${g.fullName} (${g.login})` : g.login;
    else if (g.name) label = g.name;
    found.set(key, label);
  }
  return [...found].map(([key, label]) => ({ key, label }))
    .sort((a, b) => (a.key === '') - (b.key === '') || a.label.localeCompare(b.label, 'hu'));
}

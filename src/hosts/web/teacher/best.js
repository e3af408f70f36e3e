// The ten best as the game ranks them, from the merged list's 250 bytes, and the print's
// title: the class and the day.
// SPDX-License-Identifier: GPL-3.0-or-later

import { listEntries } from './cwi2.js';
import { $, el } from './dom.js';
import { LANG, T } from './texts.js';

// Shows the list's ten entries.
export function showBest(list) {
  const rows = listEntries(list).map((e) => el('tr', {},
    el('td', { class: 'num', text: e.place + '.' }),
    el('th', { scope: 'row', text: e.name }),
    el('td', { class: 'num', text: String(e.moves) }),
    el('td', { class: 'num', text: String(e.seconds) })));
  $('best-rows').replaceChildren(...rows);
}

// Puts the class's name and today's date into the print's title, and the class's name into
// the document's.
export function setTitles(className, today = new Date()) {
  const date = today.toLocaleDateString(LANG === 'hu' ? 'hu-HU' : 'en-GB', { year: 'numeric', month: 'long', day: 'numeric' });
  $('print-title').textContent = 'Kalkulonia 3 – ' + T.printTitle(className, date);
  document.title = className ? `Kalkulonia 3 – ${className}` : T.docTitle;
}

// While the page prints, its title is the print's (a browser names the PDF by it).
let screenTitle = '';
window.addEventListener('beforeprint', () => {
  screenTitle = document.title;
  if ($('print-title').textContent) document.title = $('print-title').textContent;
});
window.addEventListener('afterprint', () => { if (screenTitle) document.title = screenTitle; });

// Every game as a table: sorted by any column (a button in its heading; aria-sort says the
// order), filtered by day and by pupil. Whoever listens gets the games shown, in order.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, el } from './dom.js';
import { pupilKey, pupilsOf } from './pupils.js';
import { T } from './texts.js';

const text = (a, b) => String(a ?? '').localeCompare(String(b ?? ''), 'hu');
// Numbers in their order; a field an older log garbled (text where a number belongs) after them.
const number = (a, b) => {
  const x = typeof a === 'number', y = typeof b === 'number';
  return x && y ? a - b : y - x || text(a, b);
};
// Helyezés 0 (no place) sorts after every place.
const placeOrder = (a, b) => (a === 0) - (b === 0) || number(a, b);
const shown = (g) => (g.shortest === true ? T.yes : g.shortest === false ? T.no : String(g.shortest));

// The columns: what a cell shows, how two games compare by it.
const COLUMNS = [
  { get: (g) => g.time, cmp: (a, b) => text(a.time, b.time) || a.utc - b.utc },
  { get: (g) => g.machine, cmp: (a, b) => text(a.machine, b.machine) },
  { get: (g) => g.login, cmp: (a, b) => text(a.login, b.login) },
  { get: (g) => g.fullName, cmp: (a, b) => text(a.fullName, b.fullName) },
  { get: (g) => g.name, cmp: (a, b) => text(a.name, b.name) },
  { get: (g) => String(g.moves), cmp: (a, b) => number(a.moves, b.moves), num: true },
  { get: (g) => String(g.seconds), cmp: (a, b) => number(a.seconds, b.seconds), num: true },
  { get: (g) => (g.place ? String(g.place) : ''), cmp: (a, b) => placeOrder(a.place, b.place), num: true },
  { get: shown, cmp: (a, b) => text(shown(a), shown(b)) },
];

const view = { all: [], day: '', pupil: null, sortBy: -1, descending: false, listeners: [] };

// The day of a game: its Időpont's date.
const dayOf = (g) => g.time.slice(0, 10);

function headings() {
  return T.columns.map((label, i) => {
    // The arrow is for the eye; aria-sort says the order to a screen reader.
    const button = el('button', { type: 'button', onclick: () => sortBy(i) }, label, el('span', { class: 'arrow', 'aria-hidden': 'true' }));
    return el('th', { scope: 'col', class: COLUMNS[i].num ? 'num' : null }, button);
  });
}

function sortBy(i) {
  view.descending = view.sortBy === i ? !view.descending : false;
  view.sortBy = i;
  render();
}

// The games the filters let through, in the order chosen (the log's order by default).
export function shownGames() {
  let games = view.all.filter((g) => (!view.day || dayOf(g) === view.day) && (view.pupil === null || pupilKey(g) === view.pupil));
  if (view.sortBy >= 0) {
    const { cmp } = COLUMNS[view.sortBy];
    games = games.slice().sort(view.descending ? (a, b) => cmp(b, a) : cmp);  // stable: ties keep the log's order
  }
  return games;
}

function render() {
  const games = shownGames();
  $('games-head').querySelectorAll('th').forEach((th, i) => {
    if (i === view.sortBy) th.setAttribute('aria-sort', view.descending ? 'descending' : 'ascending');
    else th.removeAttribute('aria-sort');
  });
  const rows = games.map((g) => el('tr', {}, COLUMNS.map((c, i) =>
    el(i === 0 ? 'th' : 'td', { scope: i === 0 ? 'row' : null, class: c.num ? 'num' : null, text: c.get(g) }))));
  $('games-rows').replaceChildren(...rows);
  $('games-count').textContent = T.shown(games.length, view.all.length);
  for (const listener of view.listeners) listener(games);
}

function options(select, first, values) {
  select.replaceChildren(el('option', { value: '', text: first }),
    ...values.map(({ value, label }) => el('option', { value, text: label })));
}

// Shows `games` (the log's order), the filters offering their days and pupils.
export function showGames(games) {
  view.all = games;
  view.day = '';
  view.pupil = null;
  $('games-head').replaceChildren(el('tr', {}, headings()));
  const days = [...new Set(games.map(dayOf))].sort().map((d) => ({ value: d, label: d }));
  options($('day'), T.allDays, days);
  // A pupil's option value is '=' and its key, so that "no pupil" ('=') differs from "every pupil" ('').
  options($('pupil'), T.allPupils, pupilsOf(games).map((p) => ({ value: '=' + p.key, label: p.label })));
  render();
}

// Calls `listener(games shown)` whenever the table changes.
export function onShown(listener) { view.listeners.push(listener); }

$('day').addEventListener('change', (e) => {
  view.day = e.target.value;
  render();
});
$('pupil').addEventListener('change', (e) => {
  view.pupil = e.target.value ? e.target.value.slice(1) : null;
  render();
});

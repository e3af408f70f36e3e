// One pupil's lines: which of the class folder's files hold them (a writer file is never
// rewritten, so a pupil's lines leave the folder with the files that hold them), the one
// file that keeps everything else those files and the older files hold (so that deleting
// them loses nobody else's games), and the log without that pupil to download.
// SPDX-License-Identifier: GPL-3.0-or-later

import { formatWriterFile, recordFields, writerFileName } from '../page/classfiles.js';
import { cwi2Text } from './cwi2.js';
import { $, download, el } from './dom.js';
import { downloadCsv, downloadXlsx } from './export.js';
import { pupilKey, pupilsOf } from './pupils.js';
import { T } from './texts.js';

let current = null;  // {cls (readClass's), className}

const nameOf = (result) => cwi2Text(recordFields(result.bytes).name);

function randomBase32(n) {
  const digits = 'abcdefghijklmnopqrstuvwxyz234567';
  return Array.from(crypto.getRandomValues(new Uint8Array(n)), (b) => digits[b & 31]).join('');
}

// What removing pupil `key` takes: {own (their games), holding (the valid writer files with
// their lines), torn (the incomplete writer files, which no one reads), others (the number
// of other games in `holding`), kept: {results, games} (every other record of `holding` and
// of the older files), rest (the log without them)}.
export function removal(cls, key) {
  const { merged, writerFiles } = cls;
  const own = merged.games.filter((g) => pupilKey(g) === key);
  const ownIds = new Set(own.map((g) => g.id));
  const typed = new Set(own.map((g) => g.name).filter(Boolean));
  const theirs = (r) => typed.has(nameOf(r));
  // A file holds the pupil's lines when it holds a game of theirs or a result under a name
  // they typed.
  const holding = writerFiles.filter((f) => f.valid && (f.games.some((g) => ownIds.has(g.id)) || f.results.some(theirs)));
  const results = new Map(), games = new Map();
  for (const f of holding) {
    for (const r of f.results) if (!theirs(r)) results.set(r.id, r);
    for (const g of f.games) if (!ownIds.has(g.id)) games.set(g.id, g);
  }
  const others = games.size;
  // kalku3.dat and kalku3-naplo.csv go too (they hold the pupil's lines as well): what only
  // they hold is kept.
  for (const r of merged.imports.results) if (!theirs(r)) results.set(r.id, r);
  for (const g of merged.imports.games) if (!ownIds.has(g.id)) games.set(g.id, g);
  return { own, holding, torn: writerFiles.filter((f) => !f.valid), others, kept: { results: [...results.values()], games: [...games.values()] },
    rest: merged.games.filter((g) => pupilKey(g) !== key) };
}

function say(text) { $('remove-said').textContent = text; }

function explain(key) {
  const { cls, className } = current;
  const r = removal(cls, key);
  const steps = [];
  if (r.kept.results.length || r.kept.games.length) {
    const writer = 'tanar-' + randomBase32(12), seq = '1r' + randomBase32(6);
    const name = writerFileName(writer, seq);
    const text = formatWriterFile({ writer, seq, created: Date.now(), results: r.kept.results, games: r.kept.games });
    steps.push(el('li', {}, T.removeKeep(r.kept.games.length, r.kept.results.length), ' ',
      el('button', { type: 'button', text: T.removeKeepButton(name), onclick: () => {
        download(name, text, 'text/plain;charset=utf-8');
        say(T.saved(name));
      } })));
  }
  const doomed = [...r.holding.map((f) => f.name), ...cls.legacy, ...r.torn.map((f) => f.name)];
  steps.push(el('li', {}, T.removeDelete, el('ul', {}, doomed.map((n) => el('li', {}, el('code', { text: n }))))));
  $('remove-info').replaceChildren(
    el('p', { text: T.removeFiles(r.own.length, r.holding.length, r.others) }),
    el('ol', {}, steps),
    el('p', { class: 'actions' },
      el('button', { type: 'button', text: T.removeCsv, onclick: () => say(T.saved(downloadCsv(r.rest, className, T.withoutSuffix))) }), ' ',
      el('button', { type: 'button', text: T.removeXlsx, onclick: () => say(T.saved(downloadXlsx(r.rest, className, T.withoutSuffix))) })));
  say('');
}

// Offers the pupils of the class read (`cls` as readClass gives it).
export function showPrivacy(cls, className) {
  current = { cls, className };
  const select = $('remove-pupil');
  select.replaceChildren(el('option', { value: '', text: T.removeNone }),
    ...pupilsOf(cls.merged.games).filter((p) => p.key).map((p) => el('option', { value: '=' + p.key, text: p.label })));
  $('remove-info').replaceChildren();
  say('');
  $('remove').hidden = false;
}

$('remove-pupil').addEventListener('change', (e) => {
  if (!current) return;
  if (e.target.value) explain(e.target.value.slice(1));
  else $('remove-info').replaceChildren();
});

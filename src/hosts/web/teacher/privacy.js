// One pupil's lines: which of the class folder's files hold them (the writer files are
// never rewritten, so a pupil's lines leave the folder with the files that hold them), how
// many other games those files hold, and the log without that pupil to download.
// SPDX-License-Identifier: GPL-3.0-or-later

import { recordFields } from '../page/classfiles.js';
import { cwi2Text } from './cwi2.js';
import { $, el } from './dom.js';
import { downloadCsv, downloadXlsx } from './export.js';
import { pupilKey, pupilsOf } from './pupils.js';
import { T } from './texts.js';

let current = null;  // {cls (readClass's), className}

function explain(key) {
  const { merged, writerFiles, legacy } = current.cls;
  const own = merged.games.filter((g) => pupilKey(g) === key);
  const ownIds = new Set(own.map((g) => g.id));
  const typed = new Set(own.map((g) => g.name).filter(Boolean));
  // A file holds the pupil's lines when it holds a game of theirs or a result under a name
  // they typed.
  const holding = writerFiles.filter((f) => f.valid && ([...f.gameIds].some((id) => ownIds.has(id)) ||
      f.results.some((r) => typed.has(cwi2Text(recordFields(r.bytes).name)))));
  const others = new Set();
  for (const f of holding) for (const id of f.gameIds) if (!ownIds.has(id)) others.add(id);
  const inFiles = new Set(writerFiles.flatMap((f) => [...f.gameIds]));
  const old = own.filter((g) => !inFiles.has(g.id)).length +
      merged.imports.results.filter((r) => typed.has(cwi2Text(recordFields(r.bytes).name))).length;
  const rest = merged.games.filter((g) => pupilKey(g) !== key);
  const box = $('remove-info');
  const list = el('ul', {}, holding.map((f) => el('li', {}, el('code', { text: f.name }))));
  const said = el('p', { text: T.removeFiles(own.length, holding.length ? holding.length : 0, others.size) +
      (old && legacy.length ? T.removeOld(old) : '') });
  const csv = el('button', { type: 'button', text: T.removeCsv,
    onclick: () => say(T.saved(downloadCsv(rest, current.className, T.withoutSuffix))) });
  const xlsx = el('button', { type: 'button', text: T.removeXlsx,
    onclick: () => say(T.saved(downloadXlsx(rest, current.className, T.withoutSuffix))) });
  box.replaceChildren(said, holding.length ? list : null, el('p', { class: 'actions' }, csv, ' ', xlsx));
}

function say(text) { $('remove-said').textContent = text; }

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

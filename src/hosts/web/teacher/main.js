// The teacher's page: opens a class folder (chosen from disk, dropped on the page, or named
// by its address on the page's own server, `?osztaly=FOLDER` as in the pupils' link) and
// shows its ten best, every game, each pupil's progress, the log to download, and what the
// log holds. Everything is read in this browser; nothing is sent anywhere.
// SPDX-License-Identifier: GPL-3.0-or-later

import { setTitles, showBest } from './best.js';
import { showChart } from './chart.js';
import { davFolder, folderUrl } from './dav.js';
import { $, el } from './dom.js';
import { downloadCsv, downloadXlsx } from './export.js';
import { onShown, showGames, shownGames } from './games.js';
import { showPrivacy } from './privacy.js';
import { chosenFolder, droppedFolder, readClass } from './source.js';
import { LANG, T } from './texts.js';

// The page's words in its language.
document.documentElement.lang = LANG;
document.title = T.docTitle;
for (const node of document.querySelectorAll('[data-t]')) node.textContent = T[node.dataset.t];
$('privacy-text').replaceChildren(...T.privacy.map((p) => el('p', { text: p })));

function say(text, error = false) {
  $('status').textContent = text;
  $('status').className = error ? 'error' : '';
}

const className = () => $('class-name').value.trim();

// Shows the class of `folder` ({className, files}); says what was read.
function showFolder(folder) {
  const files = folder.files;
  if (!files.length) {
    say(T.noFiles, true);
    return;
  }
  const cls = readClass(folder);
  const { merged } = cls;
  say(T.read(merged.games.length, merged.results.length, files.length) + (cls.skipped ? T.skipped(cls.skipped) : ''));
  $('class-name').value = folder.className || '';
  $('class-field').hidden = false;
  setTitles(className());
  showBest(merged.list);
  showGames(merged.games);
  showPrivacy(cls, className());
  $('views').hidden = false;
  // For the tests and a curious teacher's console: what the page read.
  window.kalku3Teacher = { games: merged.games.length, results: merged.results.length, skipped: cls.skipped, legacy: cls.legacy };
}

// Runs `reading` (a promise of a folder) with the status line saying so.
async function open(reading) {
  say(T.reading);
  try {
    showFolder(await reading);
  } catch (e) {
    say(e.message, true);
  }
}

async function openAddress(asked) {
  const found = folderUrl(asked);
  if (found.error) {
    say(found.error, true);
    return;
  }
  await open(davFolder(found.url));
}

onShown(showChart);
$('pick-folder').addEventListener('change', (e) => open(chosenFolder(e.target.files)));
$('pick-files').addEventListener('change', (e) => open(chosenFolder(e.target.files)));
$('dav-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const asked = $('dav-url').value.trim();
  if (!asked) return;
  if (/^https?:$/.test(location.protocol)) {
    const here = new URL(location.href);
    here.searchParams.set('osztaly', asked);
    history.replaceState(null, '', here);
  }
  openAddress(asked);
});
$('class-name').addEventListener('input', () => setTitles(className()));
$('print').addEventListener('click', () => window.print());
$('get-csv').addEventListener('click', () => { $('export-said').textContent = T.saved(downloadCsv(shownGames(), className())); });
$('get-xlsx').addEventListener('click', () => { $('export-said').textContent = T.saved(downloadXlsx(shownGames(), className())); });

// A folder or files dropped anywhere on the page.
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('over');
});
document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) document.body.classList.remove('over'); });
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('over');
  open(droppedFolder(e.dataTransfer));
});

const asked = new URLSearchParams(location.search).get('osztaly');
if (asked) {
  $('dav-url').value = asked;
  openAddress(asked);
}

// The log downloaded: as the class folder's csv (kalku3-naplo.csv's form) and as a
// spreadsheet file (.xlsx) with the same columns, numbers as numbers and Időpont as a date.
// SPDX-License-Identifier: GPL-3.0-or-later

import { LOG_HEADER, logCsv } from '../page/classfiles.js';
import { download } from './dom.js';
import { xlsxFile } from './xlsx.js';

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// The rows of the spreadsheet: the log's header, then a row for each game.
export function logRows(games) {
  const shortest = (s) => (s === true ? 'igen' : s === false ? 'nem' : String(s));
  return [LOG_HEADER.split(';'), ...games.map((g) => [
    { dateTime: g.time }, g.machine, g.login, g.fullName, g.name, g.moves, g.seconds, g.place || '', shortest(g.shortest), g.id,
  ])];
}

// The downloads' names: kalku3-naplo, the class, the day (a name the class folder's own
// kalku3-naplo.csv never has, so a download saved into it replaces nothing).
export function exportName(className, ext, suffix = '') {
  const d = new Date();
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const safe = (className || '').replace(/[^\p{L}\p{N}_-]+/gu, '_').replace(/^_+|_+$/g, '');
  return ['kalku3-naplo', safe, suffix, day].filter(Boolean).join('-') + '.' + ext;
}

// Downloads `games` as csv; returns the file's name.
export function downloadCsv(games, className, suffix) {
  const name = exportName(className, 'csv', suffix);
  download(name, logCsv(games), 'text/csv;charset=utf-8');
  return name;
}

// Downloads `games` as .xlsx; returns the file's name.
export function downloadXlsx(games, className, suffix) {
  const name = exportName(className, 'xlsx', suffix);
  download(name, xlsxFile('Napló', logRows(games)), XLSX_TYPE);
  return name;
}

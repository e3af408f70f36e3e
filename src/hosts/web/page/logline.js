// The game log's lines ("napló"): one for every solved game, in the same form as the folder
// log of the PCs (kalku3-naplo.csv: UTF-8 with a byte-order mark, CRLF, ";" between fields,
// a header row at the top), kept in the program's folder beside its list.
// SPDX-License-Identifier: GPL-3.0-or-later

export const LOG_FILE = 'kalku3-naplo.csv';
export const LOG_HEAD = '\uFEFFIdőpont;Gép;Felhasználó;Teljes név;Beírt név;Húzások;Másodperc;Helyezés;Legrövidebb\r\n';
const SHORTEST = 31;

// One field: a leading formula character gets a "'" (a spreadsheet never runs a typed name),
// and a field holding ";", '"', CR or LF is quoted.
export function field(value) {
  let text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  return /[;"\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

function two(n) { return String(n).padStart(2, '0'); }

// The local date and time as YYYY-MM-DD HH:MM:SS.
export function timestamp(date) {
  return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) + ' ' +
      two(date.getHours()) + ':' + two(date.getMinutes()) + ':' + two(date.getSeconds());
}

// The log line of a solved game ({moves, seconds, rank, name}), with its CRLF.
export function logLine(game, device, date) {
  return [timestamp(date), device, '', '', game.rank ? game.name : '', game.moves, game.seconds,
    game.rank || '', game.moves == SHORTEST ? 'igen' : 'nem'].map(field).join(';') + '\r\n';
}

// `text` (a log, or '' for none) with the lines it lacks appended; a new log gets its header.
export function appendLines(text, lines) {
  let out = text || LOG_HEAD;
  if (!out.endsWith('\n')) out += '\r\n';
  for (const line of lines) if (!out.includes(line)) out += line;
  return out;
}

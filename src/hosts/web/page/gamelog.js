// The game log of this device: each solved game's line in the program's folder beside its
// list, the `Napló mentése` button that downloads it, and with a class folder the same line
// appended to the folder's kalku3-naplo.csv (read, appended and written over the version
// read, so no line is lost or written twice). A log that cannot be written stops nothing.
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, say } from './dom.js';
import { classFolder } from './classlist.js';
import { appendLines, LOG_FILE, LOG_HEAD, logLine } from './logline.js';
import { deviceLabel, keep, load } from './store.js';
import { updateFile } from './webdav.js';
import { logSetting, t } from './messages.js';

const saveLog = $('save-log');
let dir = null;  // the program's folder, once read
let busy = null;
let retryTimer = null;
const waitingKey = () => 'logwaiting.' + classFolder.url;

// The program has read its folder: the log is kept there.
export function logFolderRead(programDir) { dir = programDir; }

function localLog() {
  try {
    return new TextDecoder('utf-8', { ignoreBOM: true }).decode(FS.readFile(dir + '/' + LOG_FILE));
  } catch (e) {
    return '';
  }
}

// Logs a solved game ({moves, seconds, rank, name}), unless the class link turned the log
// off (naplo=ki). The browser's line holds no account's full name, so naplo=nevnelkul
// changes nothing in it.
export function logGame(game) {
  if (logSetting() == 'off') return;
  const entry = logLine(game, deviceLabel(), new Date());
  try {
    if (dir) FS.writeFile(dir + '/' + LOG_FILE, new TextEncoder().encode(appendLines(localLog(), [entry])));
    saveLog.disabled = false;
  } catch (e) {
    console.warn('kalku3: the log could not be written: ' + e.message);
  }
  if (!classFolder) return;
  keep(waitingKey(), load(waitingKey(), []).concat([entry]));
  sendLog();
}

// Appends the lines waiting on this device to the class folder's log.
export function sendLog() {
  if (!classFolder || busy) return busy;
  clearTimeout(retryTimer);
  const lines = load(waitingKey(), []);
  if (!lines.length) return null;
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  busy = updateFile(classFolder.url + LOG_FILE, (bytes) => {
    const text = bytes ? decoder.decode(bytes) : '';
    return new TextEncoder().encode(appendLines(text, lines));
  }, 'text/csv; charset=utf-8').then(() => {
    keep(waitingKey(), load(waitingKey(), []).slice(lines.length));
    busy = null;
    if (load(waitingKey(), []).length) sendLog();
  }, (e) => {
    busy = null;
    console.warn('kalku3: the class log waits: ' + e.message);
    retryTimer = setTimeout(sendLog, 10000);
  });
  return busy;
}

saveLog.addEventListener('click', () => {
  const text = dir ? localLog() : '';
  const blob = new Blob([text || LOG_HEAD], { type: 'text/csv;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = LOG_FILE;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  say(t('log-downloaded', LOG_FILE));
});

if (classFolder) {
  window.addEventListener('online', () => sendLog());
  sendLog();
}

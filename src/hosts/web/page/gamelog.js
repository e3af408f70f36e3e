// The game log of this device: each solved game's line in the program's folder beside its
// list, and the `Napló mentése` button that downloads it. With a class folder each game goes
// into this device's writer file there (classlist.js), and the button downloads the class's
// log. A log that cannot be written stops nothing.
// SPDX-License-Identifier: GPL-3.0-or-later

import { classFolder, classLog } from './classlist.js';
import { $, say } from './dom.js';
import { appendLines, LOG_FILE, LOG_HEAD, logLine } from './logline.js';
import { deviceLabel } from './store.js';
import { logSetting, t } from './messages.js';

const saveLog = $('save-log');
let dir = null;  // the program's folder, once read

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
}

saveLog.addEventListener('click', () => {
  const text = classFolder ? classLog() : dir ? localLog() : '';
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

// The best-pupils list in and out of the browser: download, load, clear, and kept in the
// browser's storage when the page is left.

import { $, program, say } from './dom.js';
import { takeKeys } from './keys.js';

const saveButton = $('save-list'), loadInput = $('load-list'), loadLabel = $('load-label'), clearButton = $('clear-list');

// The list's buttons may be used (true) or not.
export function enableList(on) {
  saveButton.disabled = clearButton.disabled = loadInput.disabled = !on;
  loadLabel.classList.toggle('disabled', !on);
}

saveButton.addEventListener('click', () => {
  const bytes = program() && program().listBytes();
  if (!bytes) {
    say('Még nincs elmenthető lista.', 'warn');
    return;
  }
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = 'kalku3.dat';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  say('A lista a letöltések közé került: kalku3.dat (' + bytes.length + ' bájt).');
});

loadInput.addEventListener('change', () => {
  const file = loadInput.files && loadInput.files[0];
  loadInput.value = '';
  takeKeys();
  if (!file) return;
  file.arrayBuffer().then((buffer) => {
    const bytes = new Uint8Array(buffer);
    if (bytes.length < 250) {
      say('A(z) „' + file.name + '” nem lista: ' + bytes.length + ' bájt, egy lista 250 bájt. A lista nem változott.', 'error');
      return;
    }
    if (!window.confirm('Betöltöd a listát a(z) „' + file.name + '” fájlból? A mostani lista helyére kerül, ' +
        'és a program újraindul (egy félbehagyott játék elvész).')) return;
    replaceList(bytes, 'A lista betöltve');
  }, (e) => {
    say('A(z) „' + file.name + '” nem olvasható (' + e.message + '). A lista nem változott.', 'error');
  });
});

clearButton.addEventListener('click', () => {
  if (!window.confirm('Törlöd a listát? A tíz hely újra „ismeretlen” lesz, és a program újraindul ' +
      '(egy félbehagyott játék elvész).')) return;
  replaceList(null, 'A lista törölve');
});

function replaceList(bytes, done) {
  const k = program();
  if (!k) return;
  enableList(false);
  say(done + ', újraindítás…');
  k.replaceList(bytes, () => location.reload());
}

// Leaving the page: whatever the program has changed in its folder goes to IndexedDB now.
window.addEventListener('pagehide', () => {
  const k = program();
  if (k) k.flush(() => {});
});

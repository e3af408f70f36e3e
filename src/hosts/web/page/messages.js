// The page's own lines in the reader's language: Hungarian when the browser's language is
// Hungarian (navigator.language "hu", "hu-HU"), English otherwise. The game's own texts, in
// its picture, stay as the game shows them. Each line is a key of TEXTS with its Hungarian
// and its English; {1}, {2}... are the arguments of t(). A translator edits this table.
// The class link's settings (the game log's `naplo`) are read here too.
// SPDX-License-Identifier: GPL-3.0-or-later

// 'hu' or 'en'.
export const language = /^hu(-|$)/i.test((typeof navigator != 'undefined' && navigator.language) || '') ? 'hu' : 'en';

export const TEXTS = {
  // The status line: what the page does, and the keys.
  'loading': ['Betöltés…', 'Loading…'],
  'help': ['Billentyűk: 1 – játék, 2 – legjobbak névsora, Esc – vége. Játék közben: ← → rudacska választása, ' +
      '↑ felemelés, ↓ letevés (Enter vagy szóköz is), Esc – vissza a menübe.',
  'Keys: 1 – play, 2 – the best pupils, Esc – end. In a game: ← → choose a peg, ↑ lift the disk, ' +
      '↓ put it down (Enter or Space too), Esc – back to the menu.'],
  'restarting': ['Újraindítás…', 'Starting again…'],
  'no-storage': ['Ez a böngésző itt nem őrzi meg a legjobbak listáját: a Lista mentése gombbal viheted magaddal.',
    'This browser keeps no list of the best here: take it with you with Save the list.'],
  'save-error': ['Hiba: a névsort nem sikerült elmenteni ({1}).', 'Error: the list could not be saved ({1}).'],
  'saving': ['A program véget ért. Mentés…', 'The program has ended. Saving…'],
  'ended': ['A program véget ért{1}. Új indításhoz nyomj meg egy billentyűt, vagy kattints az Újraindítás gombra.',
    'The program has ended{1}. To start again, press a key or click Start again.'],
  'exit-code': [' (kilépési kód: {1})', ' (exit code {1})'],
  'ended-unsaved': [' A névsort nem sikerült elmenteni.', ' The list could not be saved.'],
  'not-started': ['A program nem indult el: {1}. {2}', 'The program did not start: {1}. {2}'],
  'reload-or-newer': ['Frissítsd az oldalt; ha így sem indul, próbáld egy újabb böngészővel.',
    'Reload the page; if it still does not start, try a newer browser.'],
  'file-not-loaded': ['a {1} nem tölthető be', '{1} could not be loaded'],
  'file-beside': ['A {1} fájlnak az index.html mellett kell lennie; ha a játék egy szerverről jön, frissítsd az ' +
      'oldalt, amikor van hálózat.',
  '{1} must lie beside index.html; when the game comes from a server, reload the page while the network is there.'],
  'slow-load': ['fél perc alatt sem töltődött be', 'it did not load within half a minute'],
  'slow-load-todo': ['Frissítsd az oldalt; ha így sem indul, nézd meg, hogy a kalku3.js és a kalku3.wasm ' +
      'hiánytalanul az index.html mellett van-e.',
  'Reload the page; if it still does not start, check that kalku3.js and kalku3.wasm lie whole beside index.html.'],
  'load-error': ['hiba a betöltéskor', 'an error while loading'],
  'no-wasm': ['ez a böngésző nem futtat WebAssemblyt', 'this browser runs no WebAssembly'],
  'no-wasm-todo': ['Nyisd meg egy újabb böngészőben (Chrome, Edge, Firefox, Safari).',
    'Open it in a newer browser (Chrome, Edge, Firefox, Safari).'],
  'fullscreen-refused': ['A teljes képernyő nem kapcsolható be: {1}', 'Full screen cannot be switched on: {1}'],
  // The list's and the log's buttons.
  'no-list-yet': ['Még nincs elmenthető lista.', 'There is no list to save yet.'],
  'list-downloaded': ['A lista a letöltések közé került: kalku3.dat ({1} bájt).',
    'The list is in the downloads: kalku3.dat ({1} bytes).'],
  'list-size': ['{1} bájt, egy lista 250 bájt', '{1} bytes, a list is 250 bytes'],
  'list-moves': ['a {1}. helyen {2} húzás áll, de legalább 31 kell a megoldáshoz',
    'place {1} holds {2} moves, but solving takes at least 31'],
  'not-a-list': ['A(z) „{1}” nem lista: {2}. A lista nem változott.', '“{1}” is not a list: {2}. The list did not change.'],
  'ask-load': ['Betöltöd a listát a(z) „{1}” fájlból? A program újraindul (egy félbehagyott játék elvész).',
    'Load the list from “{1}”? The program starts again (a game under way is lost).'],
  'ask-join': ['Egyesíted a mostani listával? OK: a betöltött lista eredményei a rangsor szerint a mostani listába ' +
      'kerülnek. Mégse: a betöltött lista a mostani helyére kerül.',
  'Join it with the list you have? OK: the loaded list\'s results enter this list by the ranking. Cancel: the ' +
      'loaded list takes this one\'s place.'],
  'lists-joined': ['A listák egyesítve', 'The lists are joined'],
  'list-loaded': ['A lista betöltve', 'The list is loaded'],
  'unreadable': ['A(z) „{1}” nem olvasható ({2}). A lista nem változott.', '“{1}” cannot be read ({2}). The list did not change.'],
  'ask-clear': ['Törlöd a listát? A tíz hely újra „ismeretlen” lesz, és a program újraindul (egy félbehagyott ' +
      'játék elvész).',
  'Clear the list? The ten places are “ismeretlen” (unknown) again, and the program starts again (a game under ' +
      'way is lost).'],
  'list-cleared': ['A lista törölve', 'The list is cleared'],
  'class-no-clear': ['Az osztály listáját innen nem lehet törölni: az eredményeket a tanár törölheti a szerveren.',
    'The class list cannot be cleared from here: the teacher removes results on the server.'],
  'class-joining': ['A betöltött lista eredményei az osztály listájába kerülnek, újraindítás…',
    'The loaded list\'s results join the class list, starting again…'],
  'then-restarting': ['{1}, újraindítás…', '{1}, starting again…'],
  'saving-to-server': ['A lista mentése a szerverre…', 'Saving the list to the server…'],
  'class-unchanged': ['Az osztály listája nem változott: a szerver nem érhető el ({1}).',
    'The class\'s list did not change: the server cannot be reached ({1}).'],
  'log-downloaded': ['A napló a letöltések közé került: {1}.', 'The log is in the downloads: {1}.'],
  // Several tabs.
  'tab-taken': ['A játék egy másik lapon folytatódik; ez a lap már nem menti a listát.',
    'The game goes on in another tab; this tab no longer saves the list.'],
  'tab-busy': ['A játék már fut egy másik lapon vagy ablakban: ott játssz tovább, vagy vedd át ide.',
    'The game already runs in another tab or window: play on there, or take it over here.'],
  'tab-busy-lease': ['A játék már fut egy másik lapon vagy ablakban: ott játssz tovább, zárd be azt, vagy vedd át ide.',
    'The game already runs in another tab or window: play on there, close it, or take it over here.'],
  'tab-freed': ['A másik lap bezárult: itt folytatódik a játék.', 'The other tab has closed: the game goes on here.'],
  // The class link's line (classlist.js): 'class-line' holds the class's name and one of the
  // others.
  'class-line': ['Osztály: {1} – {2}', 'Class: {1} – {2}'],
  'class-loading': ['a lista betöltése a szerverről…', 'loading the list from the server…'],
  'class-saving': ['a lista mentése a szerverre…', 'saving the list to the server…'],
  'class-up-to-date': ['a lista a szerveren van, naprakész.', 'the list is on the server, up to date.'],
  'class-unreachable': ['a szerver most nem érhető el ({1}); a lista ezen az eszközön megvan.',
    'the server cannot be reached now ({1}); the list is kept on this device.'],
  'class-waiting': ['a szerver most nem érhető el ({1}): {2} eredmény ezen az eszközön vár, és a szerverre kerül, ' +
      'amint elérhető.',
  'the server cannot be reached now ({1}): {2} result(s) wait on this device and go to the server once it answers.'],
  'class-cache-unwritable': [' (A mappa {1} fájlja nem írható, a lista mégis megvan.)',
    ' (The folder\'s {1} cannot be written; the list is there all the same.)'],
  'class-results-waiting': ['{1} eredmény ezen az eszközön vár, és a szerverre kerül, amint elérhető.',
    '{1} result(s) wait on this device and reach the server once it answers.'],
  'class-list-here': ['A lista ezen az eszközön megvan.', 'The list is kept on this device.'],
  // What went wrong with the class folder on the server, and what to check.
  'dav-offline': ['ez az eszköz nincs a hálózaton: nézd meg a wifit', 'this device is not on the network: check the wifi'],
  'dav-no-answer': ['a szerver nem válaszol: nézd meg a hálózatot, és hogy a szerver fut-e',
    'the server does not answer: check the network, and that the server runs'],
  'dav-missing': ['az osztály mappája nincs meg a szerveren{1}: nézd meg a link mappanevét, és hogy a mappa létezik-e',
    'the class folder is not on the server{1}: check the folder\'s name in the link, and that the folder exists'],
  'dav-denied': ['a szerver nem enged hozzáférni az osztály mappájához{1}: nézd meg a mappa jogait és a bejelentkezést',
    'the server refuses the class folder{1}: check the folder\'s rights and the login'],
  'dav-no-dav': ['a szerver nem WebDAV-mappaként adja az osztály mappáját{1}: a tanár kapcsolja be rajta a WebDAV-ot',
    'the server does not serve the class folder as a WebDAV folder{1}: the teacher turns WebDAV on for it'],
  'dav-server-error': ['a szerver hibát jelzett{1}: nézd meg a szerver hibanaplóját és a mappa jogait',
    'the server reported an error{1}: check the server\'s error log and the folder\'s rights'],
  'dav-unread': ['a szerver elfogadta a mentést, de nem adja vissza: nézd meg a szerver beállítását és a mappa jogait',
    'the server took the save but does not give it back: check the server\'s set-up and the folder\'s rights'],
  'dav-unexpected': ['a szerver váratlanul válaszolt{1}: nézd meg a szerver beállítását',
    'the server gave an unexpected answer{1}: check the server\'s set-up'],
  'class-not-a-folder': ['A(z) „{1}” nem mappa címe.', '“{1}” is not the address of a folder.'],
  'class-other-server': ['Az osztály mappája („{1}”) nem ezen a szerveren van: a játék oda nem küld eredményt.',
    'The class folder (“{1}”) is not on this server: the game sends no result there.'],
  'class-only-here': ['{1} A lista csak ebben a böngészőben marad.', '{1} The list stays in this browser only.'],
  'class-no-log': ['a napló ki van kapcsolva.', 'the game log is off.'],
};

// The line `key` in the page's language, its {1}, {2}... replaced by `args`.
export function t(key, ...args) {
  const texts = TEXTS[key];
  if (!texts) throw new Error('kalku3: no page text ' + key);
  const text = texts[language == 'hu' ? 0 : 1];
  return text.replace(/\{(\d)\}/g, (m, n) => (n - 1 < args.length ? String(args[n - 1]) : ''));
}

// The game log's setting the class link gives with `naplo` (the query string `search`, or
// the page's own): 'on' (none, or naplo=be), 'no-full-name' (naplo=nevnelkul) or 'off'
// (naplo=ki). The words of the program's --log are taken too. A value it does not know
// (a typo) keeps the log off: pupils' data is never written on a guess.
export function logSetting(search) {
  const asked = new URLSearchParams(search === undefined ? location.search : search).get('naplo');
  if (asked === null || asked == 'be' || asked == 'on') return 'on';
  if (asked == 'nevnelkul' || asked == 'no-full-name') return 'no-full-name';
  return 'off';
}

// The page's fixed texts (index.html's buttons, labels and names for screen readers) in the
// page's language; index.html holds the Hungarian.
const FIXED = {
  '#restart': { text: ['Újraindítás', 'Start again'] },
  '#here': { text: ['Itt játszom', 'Play here'] },
  '#toggle-pad': { text: ['Billentyűk', 'Keys'] },
  '#fullscreen': { text: ['Teljes képernyő', 'Full screen'] },
  '#save-list': { text: ['Lista mentése', 'Save the list'] },
  '#load-label': { text: ['Lista betöltése', 'Load a list'] },
  '#clear-list': { text: ['Lista törlése', 'Clear the list'] },
  '#save-log': { text: ['Napló mentése', 'Save the log'] },
  '#whole': { label: ['Egész szorzó', 'Whole multiples'], title: ['A kép a legnagyobb egész szeresére nő, ami elfér',
    'The picture grows to the largest whole multiple that fits'] },
  '#screen': { aria: ['A játék képernyője: 1 – játék, 2 – legjobbak névsora, nyilak, Enter, szóköz, Esc',
    'The game\'s screen: 1 – play, 2 – the best pupils, arrows, Enter, Space, Esc'] },
  '#pad': { aria: ['Billentyűk a képernyőn', 'Keys on the screen'] },
  '#pad [data-code="Digit1"]': { aria: ['1: játék', '1: play'] },
  '#pad [data-code="Digit2"]': { aria: ['2: legjobbak névsora', '2: the best pupils'] },
  '#pad [data-code="Escape"]': { aria: ['Esc: vissza, vége', 'Esc: back, end'] },
  '#pad [data-code="Backspace"]': { aria: ['Visszatörlés', 'Backspace'] },
  '#pad [data-code="ArrowUp"]': { aria: ['Fel', 'Up'] },
  '#pad [data-code="ArrowLeft"]': { aria: ['Balra', 'Left'] },
  '#pad [data-code="ArrowDown"]': { aria: ['Le', 'Down'] },
  '#pad [data-code="ArrowRight"]': { aria: ['Jobbra', 'Right'] },
  '#keys': { aria: ['Név beírása', 'Typing the name'] },
};

// Puts the fixed texts in the page's language (nothing changes for Hungarian).
export function translatePage() {
  if (typeof document == 'undefined') return;
  document.documentElement.lang = language;
  if (language == 'hu') return;
  for (const [selector, texts] of Object.entries(FIXED)) {
    const el = document.querySelector(selector);
    if (!el) continue;
    if (texts.text) {
      // The element's own words: its first text (a label keeps the input inside it).
      const words = [...el.childNodes].find((n) => n.nodeType == 3 && n.textContent.trim());
      if (words) words.textContent = texts.text[1];
    }
    if (texts.label && el.parentNode) {
      const words = [...el.parentNode.childNodes].find((n) => n.nodeType == 3 && n.textContent.trim());
      if (words) words.textContent = texts.label[1];
    }
    if (texts.title && el.parentNode) el.parentNode.title = texts.title[1];
    if (texts.aria) el.setAttribute('aria-label', texts.aria[1]);
  }
  const status = document.getElementById('status');
  if (status && status.textContent == TEXTS.loading[0]) status.textContent = TEXTS.loading[1];
}

translatePage();

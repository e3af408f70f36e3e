// The page's words, one table a language: Hungarian where the browser's language is
// Hungarian, English otherwise. The game's own words ("Húzások", "rudacska") are kept.
// SPDX-License-Identifier: GPL-3.0-or-later

const HU = {
  docTitle: 'Kalkulonia 3 – az osztály eredményei',
  skip: 'Ugrás a tartalomra',
  openHeading: 'Az osztálymappa megnyitása',
  openHelp: 'Válassza ki az osztálymappát vagy a fájljait (kalku3-e-….txt, kalku3.dat, kalku3-naplo.csv), ' +
      'húzza őket erre az oldalra, vagy adja meg a mappa címét a szerveren. Az oldal a fájlokat csak ebben ' +
      'a böngészőben olvassa, semmit sem küld el.',
  folderLabel: 'Az osztálymappa:',
  filesLabel: 'Fájlok a mappából:',
  davLabel: 'A mappa címe a szerveren (WebDAV):',
  davOpen: 'Megnyitás',
  drop: 'Ide is húzhatja a mappát vagy a fájlokat.',
  classLabel: 'Az osztály neve (a nyomtatás címe):',
  reading: 'Beolvasás…',
  read: (games, results, files) => `${files} fájlból ${games} játék és ${results} eredmény.`,
  skipped: (n) => ` ${n} fájl hiányos, kimaradt (még íródik, vagy egy összeomlás félbehagyta).`,
  noFiles: 'Ezek között nincs az osztálymappa fájlja (kalku3-e-….txt, kalku3.dat, kalku3-naplo.csv).',
  notUrl: (u) => `A(z) „${u}” nem egy mappa címe.`,
  otherOrigin: (u) => `A(z) „${u}” nem ezen a szerveren van: az oldal csak a saját szerveréről olvas.`,
  fromFile: 'Fájlként megnyitott oldal nem olvas a szerverről: válassza ki a mappát vagy a fájlokat.',
  noListing: (s) => `A szerver nem listázta a mappát (HTTP ${s}): ellenőrizze a címet, és hogy a mappára be van-e kapcsolva a WebDAV.`,
  unreachable: () => 'A szerver nem érhető el: nincs hálózat, vagy a cím rossz.',
  bestHeading: 'A tíz legjobb',
  bestCaption: 'A legjobbak névsora, ahogy a játék rangsorolja',
  print: 'Nyomtatás',
  printTitle: (cls, date) => (cls ? `${cls} – ` : '') + `a tíz legjobb, ${date}`,
  colPlace: 'Helyezés',
  colName: 'Név',
  gamesHeading: 'Minden játék',
  gamesCaption: 'A megoldott játékok; az oszlopok fejlécére kattintva rendezhető',
  dayLabel: 'Nap:',
  allDays: 'minden nap',
  pupilLabel: 'Tanuló:',
  allPupils: 'minden tanuló',
  noName: '(név nélkül)',
  shown: (n, total) => `A(z) ${total} játékból ${n} látszik.`,
  columns: ['Időpont', 'Gép', 'Felhasználó', 'Teljes név', 'Beírt név', 'Húzások', 'Másodperc', 'Helyezés', 'Legrövidebb'],
  yes: 'igen',
  no: 'nem',
  chartHeading: 'Haladás',
  chartHelp: 'Tanulónként a húzások és a másodpercek játékról játékra (a szűrők szerint). A legkevesebb húzás 31.',
  chartMoves: 'Húzások',
  chartSeconds: 'Másodperc',
  chartLabel: (what, names) => `${what} az idő függvényében: ${names}`,
  chartEmpty: 'Nincs megjeleníthető játék.',
  chartMore: (shown, all) => `A(z) ${all} tanulóból az első ${shown} látszik; egy tanulót a Tanuló szűrő választ ki.`,
  exportHeading: 'A napló letöltése',
  exportHelp: 'A letöltés a táblázat sorait tartalmazza a szűrők szerint (szűrő nélkül az egész naplót). ' +
      'A táblázatfájlt a LibreOffice Calc és az Excel rögtön oszlopokba rendezve nyitja meg.',
  csv: 'Napló CSV-ben',
  xlsx: 'Napló táblázatfájlban (.xlsx)',
  saved: (f) => `A(z) ${f} a letöltések közé került.`,
  privacyHeading: 'Mit őriz a napló, és hogyan törölhető',
  privacy: [
    'A napló minden megoldott játékról egy sort őriz: az időpontot, a gép nevét, a tanuló bejelentkezési ' +
        'nevét és a fiókja teljes nevét (ahol a gép tudja), a beírt nevet, a húzásokat, a másodperceket és a helyezést.',
    'Csak az osztálymappában van (a kalku3-e-….txt fájlokban, a kalku3.dat és a kalku3-naplo.csv fájlban), ' +
        'a böngészős játékban pedig a tanuló készülékén. Máshová nem kerül: ez az oldal is csak ebben a ' +
        'böngészőben olvassa, és nem küldi el sehová.',
    'Addig marad meg, amíg a tanár nem törli.',
    'Egy tanuló sorainak törlése: válassza ki alább a tanulót. Az oldal megmutatja, melyik fájlok tartalmazzák ' +
        'a sorait; ezeket kell törölni, amikor egyik gépen sem fut a játék. Amit ezek a fájlok mások játékaiból ' +
        'tartalmaznak, azt előbb egyetlen új fájlba menti: ezt kell a mappába tenni, így senki más játéka nem vész el. ' +
        'A kalku3.dat és a kalku3-naplo.csv fájlt a játék a következő mentéskor a többi fájlból újra elkészíti.',
  ],
  removeLabel: 'A tanuló, akinek a sorait törölné:',
  removeNone: '– válasszon –',
  removeFiles: (own, count, others) => `A tanuló ${own} játéka ${count} fájlban van` +
      (others ? `; ugyanezekben ${others} más játék is van.` : ', ezekben más játék nincs.'),
  removeKeep: (games, results) => `Töltse le azt a fájlt, amely a törlendő fájlokból minden más játékot (${games}) és eredményt (${results}) megőriz, és tegye az osztálymappába:`,
  removeKeepButton: (name) => `${name} letöltése`,
  removeDelete: 'Amikor egyik gépen sem fut a játék, törölje a mappából ezeket a fájlokat:',
  removeCsv: 'Napló nélküle (CSV)',
  removeXlsx: 'Napló nélküle (.xlsx)',
  withoutSuffix: 'nelkule',
};

const EN = {
  docTitle: 'Kalkulonia 3 – the class\'s results',
  skip: 'Skip to the content',
  openHeading: 'Open the class folder',
  openHelp: 'Choose the class folder or its files (kalku3-e-….txt, kalku3.dat, kalku3-naplo.csv), drop them ' +
      'on this page, or give the folder\'s address on the server. The page reads the files in this browser ' +
      'only and sends nothing anywhere.',
  folderLabel: 'The class folder:',
  filesLabel: 'Files from the folder:',
  davLabel: 'The folder\'s address on the server (WebDAV):',
  davOpen: 'Open',
  drop: 'You can also drop the folder or the files here.',
  classLabel: 'The class\'s name (the print\'s title):',
  reading: 'Reading…',
  read: (games, results, files) => `${games} games and ${results} results from ${files} file${files === 1 ? '' : 's'}.`,
  skipped: (n) => ` ${n} incomplete files were left out (still being written, or cut short by a crash).`,
  noFiles: 'None of these is a class folder\'s file (kalku3-e-….txt, kalku3.dat, kalku3-naplo.csv).',
  notUrl: (u) => `"${u}" is not a folder's address.`,
  otherOrigin: (u) => `"${u}" is not on this server: the page reads from its own server only.`,
  fromFile: 'A page opened as a file reads nothing from a server: choose the folder or the files.',
  noListing: (s) => `The server did not list the folder (HTTP ${s}): check the address, and that the folder has WebDAV.`,
  unreachable: () => 'The server does not answer: no network, or a wrong address.',
  bestHeading: 'The ten best',
  bestCaption: 'The list of the best, ranked as the game ranks it',
  print: 'Print',
  printTitle: (cls, date) => (cls ? `${cls} – ` : '') + `the ten best, ${date}`,
  colPlace: 'Place',
  colName: 'Name',
  gamesHeading: 'Every game',
  gamesCaption: 'The games solved; a column\'s heading sorts by it',
  dayLabel: 'Day:',
  allDays: 'every day',
  pupilLabel: 'Pupil:',
  allPupils: 'every pupil',
  noName: '(no name)',
  shown: (n, total) => `${n} of ${total} games shown.`,
  columns: ['Time', 'Computer', 'Login', 'Full name', 'Name typed', 'Moves', 'Seconds', 'Place', 'Shortest'],
  yes: 'yes',
  no: 'no',
  chartHeading: 'Progress',
  chartHelp: 'Each pupil\'s moves and seconds game by game (as the filters choose). The fewest moves are 31.',
  chartMoves: 'Moves',
  chartSeconds: 'Seconds',
  chartLabel: (what, names) => `${what} over time: ${names}`,
  chartEmpty: 'No game to show.',
  chartMore: (shown, all) => `The first ${shown} of ${all} pupils are shown; the Pupil filter picks one.`,
  exportHeading: 'Download the log',
  exportHelp: 'The download holds the table\'s rows as the filters choose them (without a filter, the whole log). ' +
      'LibreOffice Calc and Excel open the spreadsheet file in columns at once.',
  csv: 'The log as CSV',
  xlsx: 'The log as a spreadsheet (.xlsx)',
  saved: (f) => `${f} is in your downloads.`,
  privacyHeading: 'What the log holds, and how to remove it',
  privacy: [
    'The log keeps one line for every solved game: the time, the computer\'s name, the pupil\'s login and ' +
        'the account\'s full name (where the computer knows them), the name typed, the moves, the seconds and the place.',
    'It is only in the class folder (in the kalku3-e-….txt files, kalku3.dat and kalku3-naplo.csv) and, for ' +
        'the game in a browser, on the pupil\'s device. It goes nowhere else: this page too reads it in this ' +
        'browser only and sends it nowhere.',
    'It stays until the teacher deletes it.',
    'To remove one pupil\'s lines, choose the pupil below. The page shows which files hold them: those are ' +
        'the files to delete, while the game runs on no computer. What those files hold of other pupils\' games ' +
        'it first saves into one new file, which goes into the folder, so that nobody else\'s games are lost. ' +
        'The game makes kalku3.dat and kalku3-naplo.csv again from the other files at its next save.',
  ],
  removeLabel: 'The pupil whose lines to remove:',
  removeNone: '– choose –',
  removeFiles: (own, count, others) => `The pupil's ${own} games are in ${count} file${count === 1 ? '' : 's'}` +
      (others ? `; the same files hold ${others} other games.` : ', which hold no other game.'),
  removeKeep: (games, results) => `Download the file that keeps every other game (${games}) and result (${results}) of the files to delete, and put it into the class folder:`,
  removeKeepButton: (name) => `Download ${name}`,
  removeDelete: 'While the game runs on no computer, delete these files from the folder:',
  removeCsv: 'The log without them (CSV)',
  removeXlsx: 'The log without them (.xlsx)',
  withoutSuffix: 'without',
};

// The language of the page: 'hu' or 'en', by the browser's language.
export const LANG = /^hu\b/i.test(navigator.language || '') ? 'hu' : 'en';
export const T = LANG === 'hu' ? HU : EN;

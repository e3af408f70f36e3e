// The class folder's files as the page is given them: chosen from disk (a folder, or files),
// dropped on the page, or read from the server (dav.js). Only the files the class folder's
// merge reads are kept: the writer files, kalku3.dat and kalku3-naplo.csv (any case, as a
// DOS disk names them).
// SPDX-License-Identifier: GPL-3.0-or-later

import { LIST_FILE, LOG_FILE, mergeClass, parseWriterFile, WRITER_FILE } from '../page/classfiles.js';

// What a file of the folder is to the merge: 'writer', 'list', 'log' or null.
export function kindOf(name) {
  if (WRITER_FILE.test(name)) return 'writer';
  const lower = name.toLowerCase();
  if (lower === LIST_FILE) return 'list';
  if (lower === LOG_FILE) return 'log';
  return null;
}

async function bytesOf(file) { return new Uint8Array(await file.arrayBuffer()); }

// The folder of files chosen with an <input type=file> (a folder: only the files directly in
// it, its name the class's; files: as they are): {className, files: [{name, bytes}]}.
export async function chosenFolder(fileList) {
  let className = '';
  const files = [];
  for (const file of fileList) {
    const parts = (file.webkitRelativePath || '').split('/');
    if (parts.length > 2) continue;  // in a folder inside the one chosen
    if (parts.length === 2) className = parts[0];
    if (kindOf(file.name)) files.push({ name: file.name, bytes: await bytesOf(file) });
  }
  return { className, files };
}

function entryFile(entry) { return new Promise((resolve, reject) => entry.file(resolve, reject)); }

async function folderEntries(entry) {
  const reader = entry.createReader();
  const all = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!some.length) return all;
    all.push(...some);
  }
}

// The folder or files dropped on the page: {className, files}.
export async function droppedFolder(dataTransfer) {
  const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (!entries.length) return chosenFolder(dataTransfer.files);
  let className = '';
  const files = [];
  for (const entry of entries) {
    const inside = entry.isDirectory ? await folderEntries(entry) : [entry];
    if (entry.isDirectory) className = entry.name;
    for (const e of inside) {
      if (e.isFile && kindOf(e.name)) files.push({ name: e.name, bytes: await bytesOf(await entryFile(e)) });
    }
  }
  return { className, files };
}

// The class of a folder's files: the merge's views, and each writer file's own records (to
// say which files hold a pupil's lines). {merged, writerFiles: [{name, valid, games,
// gameIds, results}], skipped (writer files left out), legacy (names of the older files read)}.
export function readClass(folder) {
  const writers = [];
  let legacyList = null, legacyLog = null;
  const legacy = [];
  for (const { name, bytes } of folder.files) {
    const kind = kindOf(name);
    if (kind === 'writer') writers.push({ name, text: bytes });
    else if (kind === 'list' && !legacyList) {
      legacyList = bytes;
      legacy.push(name);
    } else if (kind === 'log' && !legacyLog) {
      legacyLog = bytes;
      legacy.push(name);
    }
  }
  const merged = mergeClass({ files: writers, legacyList, legacyLog });
  const writerFiles = writers.map(({ name, text }) => {
    const file = parseWriterFile(name, text);
    return { name, valid: file.valid, games: file.games, gameIds: new Set(file.games.map((g) => g.id)), results: file.results };
  });
  return { merged, writerFiles, skipped: writerFiles.filter((f) => !f.valid).length, legacy, count: folder.files.length };
}

// The class folder: the list and the log kept in the DOS's folder so that any number of
// copies on any storage (a local disk, NFS, SMB, sshfs, a WebDAV folder) share them without a
// lock. Each copy writes its results and games only into writer files of its own, created
// create-only and never changed; kalku3.dat and kalku3-naplo.csv are views merged from them
// (files/views.h), rewritten as caches any copy may replace.
//
// The program (unchanged) reads and saves kalku3.dat through DOS: files/dos_files.cpp gives
// it the view as it is at each open (remembered as "given") and takes a list put in place at
// kalku3.dat as the save: its new results are what it holds that the given list did not.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "files/game_log.h"
#include "files/views.h"
#include "machine/host_files.h"

namespace files {

struct ClassFolderOptions {
  std::string writer;                // the writer id; empty: the machine's name and login
  LogSetting log = LogSetting::kOn;  // what the log keeps of this copy's games
  std::string folder;                // the DOS's folder (its drive's); empty: the process's current one
};

// Keeps the list in the DOS's folder (`options.folder`, the one the host gives its PC) as a
// class folder from now on, for every later run of the program in this process. One PC of
// the process uses it.
void UseClassFolder(const ClassFolderOptions& options);
// True once UseClassFolder was called.
bool ClassFolderInUse();
// The DOS's files are the host system's own again (a test that used a class folder).
void LeaveClassFolder();
// The writer id this copy writes under.
const std::string& WriterId();

// The list as it is now (the merge of the folder), remembered as the list given to the
// program; the caches are brought up to date when they differ. Fails only when the folder
// cannot be read.
pc::host_files::Error GiveList(ListImage& list);
// The program put `saved` in place as its list: its new results, the games solved since the
// last save and the imports seen go into one new writer file, committed; then the caches.
// The error is the save's (the folder gone, full, not writable).
pc::host_files::Error SaveList(const ListImage& saved);
// A solved game, kept until the next save (or the program's end).
void GameSolved(const pc::GameReport& game);
// A solved game whose name is being asked: kept as it is until its GameSolved takes its place.
void GameAwaitingName(const pc::GameReport& game);
// The program has ended, however: the games no save took go into one more writer file, their
// place empty; then the log's cache.
void FinishClassFolder();

// True when kalku3.dat in the folder carries the read-only attribute (its owner may not
// write it): the program then finds its list read-only, as under DOS.
bool ListIsReadOnly();
// The same of the kalku3.dat in `folder`, before the class folder is in use.
bool ListIsReadOnly(const std::string& folder);

// ---- For tests and the benchmark ----------------------------------------------------------
// Folds this writer's valid files into one when there are `threshold` or more; returns the
// number folded.
int CompactOwnFiles(int threshold = 16);

}  // namespace files

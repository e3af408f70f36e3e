// The score table and its file.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "scores/score_table.h"

#include <bit>
#include <cstring>

#include "platform/dos.h"

static_assert(std::endian::native == std::endian::little, "the file image is little-endian");

PROGRAM_LOCAL ScoreTableRecord ScoreTable{};
PROGRAM_LOCAL SharedListRecord SharedList{};

namespace {
constexpr char kScoreFile[] = "kalku3.dat";
// Change 1: the new list is written here first and takes the score file's name only when it is
// complete, so a save that fails part-way leaves the previous list as it was.
constexpr char kNewScoreFile[] = "kalku3.new";

// True when the result (m, s) is better than the entry.
bool Better(int16_t m, uint16_t s, const ScoreRecord& entry) {
  return m < entry.Moves || (m == entry.Moves && s < entry.Seconds);
}

// The ranking rule: puts the result in its place in the table, below every entry better
// than or equal to it, and returns its rank, whose name length is 0 and whose name bytes
// are those the entry above had (at rank 1, the old rank 1's).
int Insert(ScoreTableRecord& table, int16_t moves, uint16_t seconds) {
  int r = 10;
  while (r >= 1 && Better(moves, seconds, table[r])) {
    if (r > 1) table[r] = table[r - 1];  // the whole entry, all 21 name bytes
    r = r - 1;
  }
  table[r + 1].Moves = moves;
  table[r + 1].Seconds = seconds;
  table[r + 1].Name.length = 0;  // the name bytes stay as they are
  return r + 1;
}

// Change 15: one list for several copies of the program. Each copy loads the list at its
// start and saves it at its end; so that a copy that ends later never overwrites what
// another one saved meanwhile, the save takes a lock beside the list, reads the list as it
// is on disk, and when that is no longer the list this copy loaded, enters this copy's new
// results into it by the ranking rule (as if in the order they were made) before writing.
// The DOS original wrote its own table whatever the file held.

// The lock beside the list: never replaced, so every copy locks the same file.
constexpr char kLockFile[] = "kalku3.lck";

// Notes a result that InsertResult has put at `rank`: the earlier ones below it moved down
// one rank, and the one at rank 10 left the table with its name, `leaving`.
void NoteResult(int16_t moves, uint16_t seconds, int rank, const ScoreName& leaving) {
  for (int i = 0; i < SharedList.ResultCount; ++i) {
    RunResult& r = SharedList.Results[i];
    if (r.rank == 10) {
      r.name = leaving;
      r.rank = 0;
    } else if (r.rank >= rank) {
      ++r.rank;
    }
  }
  RunResult* results = SharedList.Results;
  int at = SharedList.ResultCount;  // below every one of this run's that is better or equal
  while (at > 0 &&
         (moves < results[at - 1].moves || (moves == results[at - 1].moves && seconds < results[at - 1].seconds)))
    --at;
  if (at == 10) return;  // ten better or equal ones of this run already
  const int last = SharedList.ResultCount < 10 ? SharedList.ResultCount : 9;
  for (int i = last; i > at; --i) results[i] = results[i - 1];
  results[at] = {moves, seconds, rank, {}};
  if (SharedList.ResultCount < 10) ++SharedList.ResultCount;
}

// Takes the lock on the list: opens (or makes) the lock file and locks its first byte; DOS
// waits a few seconds while another copy's save holds it. False when there is no lock to be
// had (the lock file cannot be opened, the folder's file system has no locks, or the other
// copy did not let go in time): the save then goes on without it. Nothing is left pending.
bool TakeListLock(FileRecord& lock) {
  AssignFile(lock, kLockFile);
  OpenOrCreateFile(lock);
  if (IOResult() != 0) return false;
  LockFileRegion(lock, 0, 1, true);
  if (IOResult() == 0) return true;
  CloseFile(lock);
  IOResult();
  return false;
}

// Lets go of the lock (closing the file lets go too, as does the end of the process).
void ReleaseListLock(FileRecord& lock) {
  LockFileRegion(lock, 0, 1, false);
  CloseFile(lock);
  IOResult();
}

// The default list: ten "ismeretlen" entries with 999 moves and 999 seconds.
void FillDefaults(ScoreTableRecord& table) {
  const ShortText unknown = T("ismeretlen");
  for (int rank = 1; rank <= 10; ++rank) {
    table[rank].Name.length = unknown.length;
    std::memcpy(table[rank].Name.chars, unknown.chars, unknown.length);
    table[rank].Moves = 999;
    table[rank].Seconds = 999;
  }
}

// Reads the list as it stands on disk into `disk`. False when it is missing or cannot be
// read whole; nothing is left pending.
bool ReadListOnDisk(ScoreTableRecord& disk) {
  FileRecord file;
  AssignFile(file, kScoreFile);
  const uint8_t mode = FileModeSetting;
  FileModeSetting = 0;  // reading only
  OpenFile(file);
  FileModeSetting = mode;
  if (IOResult() != 0) return false;
  ReadBlock(file, &disk, sizeof disk);
  const uint16_t code = IOResult();
  CloseFile(file);
  IOResult();
  return code == 0;
}

// The table to write when the list on disk is `disk` (`known` false: missing or unreadable)
// and `own` is this copy's table: when another copy has saved since this one loaded the
// list, that list with this copy's results entered into it by the ranking rule (in the order
// they were made); else this copy's table as it is.
void MergeWithListOnDisk(bool known, ScoreTableRecord disk, const ScoreTableRecord& own) {
  if (!SharedList.LoadedKnown || !known) return;  // as it is, to be written as before
  // Unchanged, or already this copy's own list (a host that keeps the list as it changes
  // has written it): written as it is.
  if (std::memcmp(&disk, &SharedList.Loaded, sizeof disk) == 0 || std::memcmp(&disk, &own, sizeof disk) == 0) {
    ScoreTable = own;
    return;
  }
  for (int rank = 1; rank <= 10; ++rank)
    if (disk[rank].Name.length > 20) disk[rank].Name.length = 20;
  for (int i = 0; i < SharedList.ResultCount; ++i) {
    const RunResult& r = SharedList.Results[i];
    if (!Better(r.moves, r.seconds, disk[10])) continue;
    const ScoreName& name = r.rank > 0 ? own[r.rank].Name : r.name;
    ScoreName& entered = disk[Insert(disk, r.moves, r.seconds)].Name;
    entered.length = name.length;  // as the name entry writes it: the length and the name
    std::memcpy(entered.chars, name.chars, name.length);
  }
  ScoreTable = disk;
}

// Writes the table to the new file and commits it (the close does). Returns the code of the
// failing step, 0 when the file is complete, and whether the new file could be created at
// all; nothing is left pending.
uint16_t WriteNewScoreFile(FileRecord& fresh, bool& created) {
  AssignFile(fresh, kNewScoreFile);
  CreateFile(fresh);
  uint16_t code = IOResult();
  // Change 15: when "kalku3.new" is refused (another copy, stopped or slow, still holds its
  // own; a folder or another pupil's file stands there) the new list is written under a
  // name of this copy's own, "kalku3.n01" to "kalku3.n99", which is renamed the same way.
  for (int k = 1; k <= 99 && code == 5; ++k) {
    char spare[] = "kalku3.n00";
    spare[8] = static_cast<char>('0' + k / 10);
    spare[9] = static_cast<char>('0' + k % 10);
    AssignFile(fresh, spare);
    CreateFile(fresh);
    const uint16_t again = IOResult();
    if (again != 5) code = again;
  }
  created = code == 0;
  if (!created) return code;
  WriteBlock(fresh, &ScoreTable, sizeof ScoreTable);
  CloseFile(fresh);
  return IOResult();
}

// Gives the complete new file the score file's name: replacing the list, or only where there
// is none. Returns the rename's code; a failure erases the new file, and the score file stays
// as it was. Nothing is left pending.
uint16_t PlaceNewScoreFile(FileRecord& fresh, bool replace) {
  if (replace) RenameFile(fresh, kScoreFile);
  else RenameFileIfAbsent(fresh, kScoreFile);
  const uint16_t code = IOResult();
  if (code != 0) {
    EraseFile(fresh);
    IOResult();
  }
  return code;
}

// Reads the score file into the table when it can be opened: true then. A short or
// unreadable file ends the program with a run-time error.
bool ReadScoreFile() {
  FileRecord file;
  AssignFile(file, kScoreFile);
  OpenFile(file);  // FileModeSetting still asks for reading and writing
  if (IOResult() != 0) return false;
  ReadBlock(file, &ScoreTable, sizeof ScoreTable);  // a longer file is read to byte 250
  InOutCheck();
  CloseFile(file);
  InOutCheck();
  SharedList.Loaded = ScoreTable;
  SharedList.LoadedKnown = true;
  // Change 2: a damaged length byte is taken as the longest name a record can hold, so nothing
  // reads past the record's 20 name bytes.
  for (int rank = 1; rank <= 10; ++rank)
    if (ScoreTable[rank].Name.length > 20) ScoreTable[rank].Name.length = 20;
  return true;
}

}  // namespace

void LoadScoreTable() {
  SharedList.ResultCount = 0;
  SharedList.LoadedKnown = false;
  if (ReadScoreFile()) return;
  FillDefaults(ScoreTable);
  // Change 15: the first list is made under the list's lock, and only where there is none:
  // a list that another copy made meanwhile (or one this copy cannot open, such as a
  // read-only list) is never replaced by the defaults. A list made by a copy that had no
  // lock to take (a share without locks) is read instead.
  FileRecord lock;
  const bool locked = TakeListLock(lock);
  if (ReadScoreFile()) {
    if (locked) ReleaseListLock(lock);
    return;
  }
  // Neither checked nor taken: a failure stays pending until the exit banner's check, with
  // the code the unchecked steps leave (103 when the file could not be created, 101 when it
  // was written short). The defaults go to the disk the safe way too, so a full disk never
  // leaves a short score file behind that every later start would refuse.
  FileRecord fresh;
  bool created = false;
  uint16_t code = WriteNewScoreFile(fresh, created);
  if (!created) code = 103;  // as the write and the close leave it, finding no open file
  if (code == 0 && PlaceNewScoreFile(fresh, false) != 0) {
    code = 103;  // the score file's name cannot be taken: as when it cannot be created
    // A list made meanwhile by a copy that took no lock is read instead.
    if (ReadScoreFile()) {
      if (locked) ReleaseListLock(lock);
      return;
    }
  } else if (created && code != 0) {
    EraseFile(fresh);
    IOResult();
  }
  if (locked) ReleaseListLock(lock);
  if (code != 0) PendingIoError = code;
  SharedList.Loaded = ScoreTable;
  SharedList.LoadedKnown = code == 0;
}

uint16_t SaveScoreTable() {
  FileRecord file;
  AssignFile(file, kScoreFile);
  FileRecord lock;
  const bool locked = TakeListLock(lock);
  const ScoreTableRecord own = ScoreTable;
  ScoreTableRecord seen{};
  bool seen_known = ReadListOnDisk(seen);
  MergeWithListOnDisk(seen_known, seen, own);
  SetFileAttributes(file, 0x20);  // archive only: read-only, hidden and system cleared
  IOResult();                     // a missing file is no failure here
  FileRecord fresh;
  uint16_t code = 0;
  for (int round = 0;; ++round) {
    bool created = false;
    code = WriteNewScoreFile(fresh, created);
    if (code != 0) {
      if (created) EraseFile(fresh);
      IOResult();
      break;
    }
    // Right before the rename the list is looked at once more: one saved meanwhile by a copy
    // that went on without the lock (a share without locks, or a holder taken for stuck)
    // gets this copy's results entered too, and the new file is written again. Copies
    // without a lock may change it while this one commits its file, so it tries up to 50
    // times before it renames what it has.
    ScoreTableRecord now{};
    const bool now_known = ReadListOnDisk(now);
    const bool same = now_known == seen_known && (!now_known || std::memcmp(&now, &seen, sizeof now) == 0);
    if (same || round == 49 || !SharedList.LoadedKnown) {
      code = PlaceNewScoreFile(fresh, true);
      break;
    }
    seen = now;
    seen_known = now_known;
    MergeWithListOnDisk(seen_known, seen, own);
  }
  if (code == 0) {
    // The results are in the file now: a later save starts from what it holds.
    SharedList.Loaded = ScoreTable;
    SharedList.ResultCount = 0;
  }
  if (locked) ReleaseListLock(lock);
  return code;
}

ShortText SaveFailureText(uint16_t code) {
  struct Reason {
    uint16_t code;
    ShortText text;
  };
  static const Reason kReasons[] = {
      {101, T("betelt a lemez")},  // a short write: the disk took no more
      {0x27, T("betelt a lemez")},    {5, T("nincs írási jog a mappában vagy a fájlra")},
      {3, T("nincs meg a mappa")},    {4, T("túl sok a nyitott fájl")},
      {2, T("nincs meg a fájl")},  // a file of the save vanished under it
      {150, T("írásvédett a lemez")}, {152, T("nem elérhetô a lemez")},
  };
  ShortText reason = T("lemezhiba");
  for (const Reason& r : kReasons)
    if (r.code == code) reason = r.text;
  ShortText line = T("Hiba a névsor mentésénél (kalku3.dat): ");
  for (int i = 0; i < reason.length && line.length < 253; ++i) line.chars[line.length++] = reason.chars[i];
  line.chars[line.length++] = ' ';
  line.chars[line.length++] = '!';
  return line;
}

bool ResultQualifies(int16_t moves, uint16_t seconds) { return Better(moves, seconds, ScoreTable[10]); }

int InsertResult(int16_t moves, uint16_t seconds) {
  const ScoreName leaving = ScoreTable[10].Name;
  const int rank = Insert(ScoreTable, moves, seconds);
  NoteResult(moves, seconds, rank, leaving);
  return rank;
}

ShortText NameText(const ScoreRecord& record) {
  ShortText t;
  t.length = record.Name.length > 20 ? 20 : record.Name.length;
  std::memcpy(t.chars, record.Name.chars, t.length);
  return t;
}

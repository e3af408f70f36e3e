// The score table and its file.
#include "scores/score_table.h"

#include <bit>
#include <cstring>

#include "platform/dos.h"

static_assert(std::endian::native == std::endian::little, "the file image is little-endian");

ScoreTableRecord ScoreTable;
SharedListRecord SharedList;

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
  while (at > 0 && (moves < results[at - 1].moves ||
                    (moves == results[at - 1].moves && seconds < results[at - 1].seconds)))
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

// When the list on disk is not the one this copy loaded (another copy has saved since), the
// table becomes that list with this copy's results entered into it. A list on disk that is
// missing or cannot be read whole leaves the table as it is, to be written as before.
// Nothing is left pending.
void MergeWithListOnDisk() {
  if (!SharedList.LoadedKnown) return;
  ScoreTableRecord disk{};
  FileRecord file;
  AssignFile(file, kScoreFile);
  const uint8_t mode = FileModeSetting;
  FileModeSetting = 0;  // reading only
  OpenFile(file);
  FileModeSetting = mode;
  if (IOResult() != 0) return;
  ReadBlock(file, &disk, sizeof disk);
  const uint16_t code = IOResult();
  CloseFile(file);
  IOResult();
  if (code != 0) return;
  // Unchanged, or already this copy's own list (a host that keeps the list as it changes
  // has written it): written as it is.
  if (std::memcmp(&disk, &SharedList.Loaded, sizeof disk) == 0 || std::memcmp(&disk, &ScoreTable, sizeof disk) == 0)
    return;
  for (int rank = 1; rank <= 10; ++rank)
    if (disk[rank].Name.length > 20) disk[rank].Name.length = 20;
  for (int i = 0; i < SharedList.ResultCount; ++i) {
    const RunResult& r = SharedList.Results[i];
    if (!Better(r.moves, r.seconds, disk[10])) continue;
    const ScoreName& name = r.rank > 0 ? ScoreTable[r.rank].Name : r.name;
    ScoreName& entered = disk[Insert(disk, r.moves, r.seconds)].Name;
    entered.length = name.length;  // as the name entry writes it: the length and the name
    std::memcpy(entered.chars, name.chars, name.length);
  }
  ScoreTable = disk;
}

// Writes the table to the new file and gives it the score file's name once it is complete;
// a failed step erases the new file and the score file stays as it was. Returns the code of
// the failing step, 0 when the list was written; nothing is left pending.
uint16_t WriteScoreFile() {
  FileRecord fresh;
  AssignFile(fresh, kNewScoreFile);
  CreateFile(fresh);
  WriteBlock(fresh, &ScoreTable, sizeof ScoreTable);
  CloseFile(fresh);
  uint16_t code = IOResult();
  if (code == 0) {
    RenameFile(fresh, kScoreFile);
    if (IOResult() == 0) return 0;
    code = 103;  // the score file's name cannot be taken: as when it cannot be created
  }
  EraseFile(fresh);
  IOResult();
  return code;
}

}  // namespace

void LoadScoreTable() {
  SharedList.ResultCount = 0;
  SharedList.LoadedKnown = false;
  FileRecord file;
  AssignFile(file, kScoreFile);
  OpenFile(file);  // FileModeSetting still asks for reading and writing
  if (IOResult() == 0) {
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
    return;
  }
  FillDefaults(ScoreTable);
  // Neither checked nor taken: a failure stays pending until the exit banner's check, with
  // the code the unchecked steps leave (103 when the file could not be created, 101 when it
  // was written short). The defaults go to the disk the safe way too, so a full disk never
  // leaves a short score file behind that every later start would refuse.
  const uint16_t code = WriteScoreFile();
  if (code != 0) PendingIoError = code;
  SharedList.Loaded = ScoreTable;
  SharedList.LoadedKnown = code == 0;
}

void SaveScoreTable() {
  FileRecord file;
  AssignFile(file, kScoreFile);
  FileRecord lock;
  const bool locked = TakeListLock(lock);
  MergeWithListOnDisk();
  SetFileAttributes(file, 0x20);  // archive only: read-only, hidden and system cleared
  IOResult();                     // a missing file is no failure here
  if (WriteScoreFile() == 0) {    // nothing is reported
    // The results are in the file now: a later save starts from what it holds.
    SharedList.Loaded = ScoreTable;
    SharedList.ResultCount = 0;
  }
  if (locked) ReleaseListLock(lock);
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

// The score table and its file.
#include "scores/score_table.h"

#include <bit>
#include <cstring>

#include "platform/dos.h"

static_assert(std::endian::native == std::endian::little, "the file image is little-endian");

ScoreTableRecord ScoreTable;

namespace {

constexpr char kScoreFile[] = "kalku3.dat";
// Change 1: the new list is written here first and takes the score file's name only when it is
// complete, so a save that fails part-way leaves the previous list as it was.
constexpr char kNewScoreFile[] = "kalku3.new";

// True when the result (m, s) is better than the entry.
bool Better(int16_t m, uint16_t s, const ScoreRecord& entry) {
  return m < entry.Moves || (m == entry.Moves && s < entry.Seconds);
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
  FileRecord file;
  AssignFile(file, kScoreFile);
  OpenFile(file);  // FileModeSetting still asks for reading and writing
  if (IOResult() == 0) {
    ReadBlock(file, &ScoreTable, sizeof ScoreTable);  // a longer file is read to byte 250
    InOutCheck();
    CloseFile(file);
    InOutCheck();
    // Change 2: a damaged length byte is taken as the longest name a record can hold, so nothing
    // reads past the record's 20 name bytes.
    for (int rank = 1; rank <= 10; ++rank)
      if (ScoreTable[rank].Name.length > 20) ScoreTable[rank].Name.length = 20;
    return;
  }
  const ShortText unknown = T("ismeretlen");
  for (int rank = 1; rank <= 10; ++rank) {
    ScoreTable[rank].Name.length = unknown.length;
    std::memcpy(ScoreTable[rank].Name.chars, unknown.chars, unknown.length);
    ScoreTable[rank].Moves = 999;
    ScoreTable[rank].Seconds = 999;
  }
  // Neither checked nor taken: a failure stays pending until the exit banner's check, with
  // the code the unchecked steps leave (103 when the file could not be created, 101 when it
  // was written short). The defaults go to the disk the safe way too, so a full disk never
  // leaves a short score file behind that every later start would refuse.
  const uint16_t code = WriteScoreFile();
  if (code != 0) PendingIoError = code;
}

void SaveScoreTable() {
  FileRecord file;
  AssignFile(file, kScoreFile);
  SetFileAttributes(file, 0x20);  // archive only: read-only, hidden and system cleared
  IOResult();                     // a missing file is no failure here
  WriteScoreFile();               // nothing is reported
}

bool ResultQualifies(int16_t moves, uint16_t seconds) { return Better(moves, seconds, ScoreTable[10]); }

int InsertResult(int16_t moves, uint16_t seconds) {
  int r = 10;
  while (r >= 1 && Better(moves, seconds, ScoreTable[r])) {
    if (r > 1) ScoreTable[r] = ScoreTable[r - 1];  // the whole entry, all 21 name bytes
    r = r - 1;
  }
  ScoreTable[r + 1].Moves = moves;
  ScoreTable[r + 1].Seconds = seconds;
  ScoreTable[r + 1].Name.length = 0;  // the name bytes stay as they are
  return r + 1;
}

ShortText NameText(const ScoreRecord& record) {
  ShortText t;
  t.length = record.Name.length > 20 ? 20 : record.Name.length;
  std::memcpy(t.chars, record.Name.chars, t.length);
  return t;
}

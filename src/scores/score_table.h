// The best-pupils list: ten ranked results kept in the 250-byte score file "kalku3.dat".
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/cp437.h"
#include "platform/program_local.h"

// A pupil's name: a length byte and 20 character bytes, of which the first `length` count.
struct ScoreName {
  uint8_t length;
  uint8_t chars[20];
};

// One entry: 25 bytes, as it stands in the file (numbers little-endian).
#pragma pack(push, 1)
struct ScoreRecord {
  ScoreName Name;
  int16_t Moves;     // compared as signed
  uint16_t Seconds;  // compared as unsigned
};
#pragma pack(pop)
static_assert(sizeof(ScoreRecord) == 25, "a score record is 25 bytes in the file");

// Ranks 1..10 (index 0 unused), rank 1 the best; the file image is ranks 1..10 in order.
struct ScoreTableRecord {
  ScoreRecord Ranks[10];
  ScoreRecord& operator[](int rank) { return Ranks[rank - 1]; }
  const ScoreRecord& operator[](int rank) const { return Ranks[rank - 1]; }
};
static_assert(sizeof(ScoreTableRecord) == 250, "the score file holds 250 bytes");

extern PROGRAM_LOCAL ScoreTableRecord ScoreTable;

// One of this run's results, kept for a save that shares the list with other copies of the
// program: its rank in ScoreTable, or 0 once it has left it (then `name` holds its name).
struct RunResult {
  int16_t moves;
  uint16_t seconds;
  int rank;
  ScoreName name;
};

// What the save needs when other copies share the list: the list as this copy read (or
// made) it at its start, and this copy's best results, at most ten, ranked by the rule
// (those further down could never reach a list of ten along with these).
struct SharedListRecord {
  ScoreTableRecord Loaded;
  bool LoadedKnown;
  RunResult Results[10];
  int ResultCount;
};
extern PROGRAM_LOCAL SharedListRecord SharedList;

// Fills the table from the score file, or with the defaults (creating the file) when it
// cannot be opened. A short or unreadable file ends the program with a run-time error.
void LoadScoreTable();
// Writes the table back to the score file. Returns 0 when it was saved, else the DOS code of
// the step that failed (the score file then stays as it was); leaves nothing pending.
uint16_t SaveScoreTable();
// The line that says a save failed with `code`: the file and the reason, in the program's
// language.
ShortText SaveFailureText(uint16_t code);
// True when the result is better than rank 10.
bool ResultQualifies(int16_t moves, uint16_t seconds);
// Puts a qualifying result in its place, below every entry better than or equal to it;
// returns its rank, whose name is left empty.
int InsertResult(int16_t moves, uint16_t seconds);
// The entry's name as a text to draw.
ShortText NameText(const ScoreRecord& record);

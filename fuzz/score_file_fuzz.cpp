// The score file's loader on arbitrary file bytes: LoadScoreTable(), then every rank as the
// list screen writes it (NameText, NumberToText) and the list screen itself, a result put in
// its place, the save and a second load.
//
// Input: byte 0, bit 0 set: there is no score file; bytes 1..4: a result (moves, seconds,
// little-endian) offered to the table after the load; the rest: the score file's bytes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scores/score_list.h"
#include "scores/score_table.h"
#include "support/glyph_oracle.h"

namespace {

fuzz::Host host;
bool file_present;
std::string file;
int16_t offered_moves;
uint16_t offered_seconds;

std::string TableBytes() { return std::string(reinterpret_cast<const char*>(&ScoreTable), sizeof ScoreTable); }

// What the table must hold after loading the file (present and at least 250 bytes long).
ScoreTableRecord LoadedImage() {
  ScoreTableRecord t;
  std::memcpy(&t, file.data(), sizeof t);
  for (int rank = 1; rank <= 10; ++rank) t[rank].Name.length = std::min<uint8_t>(t[rank].Name.length, 20);
  return t;
}

void CheckRankTexts() {
  for (int rank = 1; rank <= 10; ++rank) {
    const ScoreRecord& r = ScoreTable[rank];
    const ShortText name = NameText(r);
    FUZZ_CHECK(name.length <= 20 && name.length == r.Name.length, "rank %d: name length %d", rank, name.length);
    FUZZ_CHECK(std::memcmp(name.chars, r.Name.chars, name.length) == 0, "rank %d: name bytes", rank);
    const ShortText moves = NumberToText(r.Moves);
    FUZZ_CHECK(std::string(reinterpret_cast<const char*>(moves.chars), moves.length) == std::to_string(r.Moves),
               "rank %d: moves %d", rank, r.Moves);
    const auto seconds_value = static_cast<int16_t>(r.Seconds);  // the list writes it signed
    const ShortText seconds = NumberToText(seconds_value);
    FUZZ_CHECK(
        std::string(reinterpret_cast<const char*>(seconds.chars), seconds.length) == std::to_string(seconds_value),
        "rank %d: seconds %u", rank, r.Seconds);
  }
}

void Program() {
  fuzz::EnterGraphics();
  std::memcpy(GlyphFont, fuzz::ShippedGlyphFile().data(), sizeof GlyphFont);
  settextjustify(CENTER_TEXT, CENTER_TEXT);  // as the title menu leaves it

  LoadScoreTable();  // a short file ends the program here
  FUZZ_CHECK(!file_present || file.size() >= sizeof ScoreTable, "a %zu-byte file was taken", file.size());
  if (file_present) {
    const ScoreTableRecord want = LoadedImage();
    FUZZ_CHECK(std::memcmp(&want, &ScoreTable, sizeof want) == 0, "the table is not the file's first 250 bytes");
  } else {
    FUZZ_CHECK(fuzz::ReadWhole("kalku3.dat") == TableBytes(), "the created file is not the default table");
    for (int rank = 1; rank <= 10; ++rank)
      FUZZ_CHECK(ScoreTable[rank].Moves == 999 && ScoreTable[rank].Seconds == 999, "default rank %d", rank);
  }
  CheckRankTexts();

  // The list screen, closed by a key once it waits for one: the key is an event at that
  // moment, so the wait ends there (nothing else is due while no hook sees the ticks).
  host.on_idle = [] {
    host.At(host.now(), [] {
      pc::Current().keyboard.Press(pc::keys::kSpace, host.now());
      pc::Current().keyboard.Release(pc::keys::kSpace, host.now());
    });
    host.on_idle = nullptr;
  };
  ShowScoreList();
  for (int rank = 1; rank <= 10; ++rank) {
    std::string why;
    FUZZ_CHECK(ShowsText(149, 150 + 25 * rank, NameText(ScoreTable[rank]), rank % 2 ? 6 : 4, 1, true, &why),
               "the list's name of rank %d: %s", rank, why.c_str());
  }
  DiscardWaitingKeys();

  // A result offered to the table goes in its place, the entries after it one down.
  const ScoreTableRecord before = ScoreTable;
  const bool better_than_last = offered_moves < before.Ranks[9].Moves ||
                                (offered_moves == before.Ranks[9].Moves && offered_seconds < before.Ranks[9].Seconds);
  FUZZ_CHECK(ResultQualifies(offered_moves, offered_seconds) == better_than_last, "ResultQualifies");
  if (better_than_last) {
    const int rank = InsertResult(offered_moves, offered_seconds);
    FUZZ_CHECK(rank >= 1 && rank <= 10, "rank %d", rank);
    FUZZ_CHECK(ScoreTable[rank].Moves == offered_moves && ScoreTable[rank].Seconds == offered_seconds &&
                   ScoreTable[rank].Name.length == 0,
               "the new entry at rank %d", rank);
    for (int r = 1; r < rank; ++r)
      FUZZ_CHECK(std::memcmp(&ScoreTable.Ranks[r - 1], &before.Ranks[r - 1], sizeof(ScoreRecord)) == 0, "rank %d moved",
                 r);
    for (int r = rank + 1; r <= 10; ++r)
      FUZZ_CHECK(std::memcmp(&ScoreTable.Ranks[r - 1], &before.Ranks[r - 2], sizeof(ScoreRecord)) == 0,
                 "rank %d is not the old rank %d", r, r - 1);
  } else {
    FUZZ_CHECK(std::memcmp(&before, &ScoreTable, sizeof before) == 0, "a result not good enough changed the table");
  }

  // The save writes exactly the table, and a second load reads it back.
  SaveScoreTable();
  FUZZ_CHECK(fuzz::ReadWhole("kalku3.dat") == TableBytes(), "the saved file is not the table");
  FUZZ_CHECK(!fuzz::Exists("kalku3.new"), "kalku3.new left after a save");
  const ScoreTableRecord saved = ScoreTable;
  std::memset(&ScoreTable, 0xA5, sizeof ScoreTable);
  LoadScoreTable();
  FUZZ_CHECK(std::memcmp(&saved, &ScoreTable, sizeof saved) == 0, "the saved table does not load back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::WorkDirectory in_work_directory("scores");
  fuzz::Reader in{data, size};
  file_present = !(in.U8() & 1);
  offered_moves = static_cast<int16_t>(in.U16());
  offered_seconds = in.U16();
  file.assign(reinterpret_cast<const char*>(in.Here()), in.Left());
  ::unlink("kalku3.new");
  ::unlink("kalku3.dat");
  if (file_present) fuzz::WriteWhole("kalku3.dat", file.data(), file.size());

  host = fuzz::Host();
  pc::current_core = &host.PowerOn().core();
  pc::Current().cpu_passes_per_ms = 1000;
  fuzz::ResetProgramGlobals();
  const uint8_t code = RunProgram(Program);
  const bool short_file = file_present && file.size() < sizeof ScoreTable;
  FUZZ_CHECK(code == (short_file ? 100 : 0), "exit code %d for a %s%zu-byte file", code, file_present ? "" : "missing ",
             file.size());
  if (short_file) {
    FUZZ_CHECK(host.text.rfind("Runtime error 100 at 0000:", 0) == 0, "the line of error 100: '%s'", host.text.c_str());
    FUZZ_CHECK(fuzz::ReadWhole("kalku3.dat") == file, "a short score file was changed");
  }
  return 0;
}

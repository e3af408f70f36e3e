// The class folder: the writer file's format, the merge into the two views with the older
// sources joined, and the save and compaction in a real folder.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files/class_folder.h"
#include "files/views.h"
#include "files/writer_file.h"
#include "support/work_folder.h"

namespace fs = std::filesystem;
using files::ListImage;
using files::Record;
using files::ResultRecord;
using files::WriterFile;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Record Rec(const std::string& name, int moves, int seconds) {
  Record r{};
  r[0] = static_cast<uint8_t>(name.size());
  std::memcpy(&r[1], name.data(), name.size());
  r[21] = static_cast<uint8_t>(moves & 0xFF);
  r[22] = static_cast<uint8_t>((moves >> 8) & 0xFF);
  r[23] = static_cast<uint8_t>(seconds & 0xFF);
  r[24] = static_cast<uint8_t>((seconds >> 8) & 0xFF);
  return r;
}

std::string NameAt(const ListImage& list, int rank) {
  return std::string(reinterpret_cast<const char*>(&list[25 * (rank - 1) + 1]), list[25 * (rank - 1)]);
}

WriterFile File(const std::string& writer, const std::string& seq, std::vector<ResultRecord> results) {
  WriterFile f;
  f.writer = writer;
  f.seq = seq;
  f.created = 1;
  f.results = std::move(results);
  return f;
}

ResultRecord R(const std::string& id, int64_t ms, const Record& bytes) {
  ResultRecord r;
  r.id = id;
  r.ms = ms;
  r.bytes = bytes;
  return r;
}

}  // namespace

// Both implementations (this one and the browser's) make the fixture folder's views byte
// for byte: torn and wrong files skipped, duplicates once, ties by time, the older list and
// log imported.
TEST(ClassFolderViews, TheFixtureFolderGivesTheExpectedViews) {
  const fs::path dir = KALKU3_SOURCE_DIR "/tests/fixtures/class-folder";
  std::vector<WriterFile> writer_files;
  int skipped = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string writer, seq;
    if (!files::ParseWriterFileName(entry.path().filename().string(), writer, seq)) continue;
    WriterFile f;
    if (files::ParseWriterFile(ReadAll(entry.path()), f)) writer_files.push_back(f);
    else ++skipped;
  }
  EXPECT_EQ(skipped, 2);  // the torn one and the one with a wrong CRC
  const files::Merged m = files::Merge(writer_files, ReadAll(dir / "kalku3.dat"), ReadAll(dir / "kalku3-naplo.csv"));
  const ListImage list = files::ListView(m.results);
  EXPECT_EQ(std::string(list.begin(), list.end()), ReadAll(dir / "expected/kalku3.dat"));
  EXPECT_EQ(files::LogView(m.games), ReadAll(dir / "expected/kalku3-naplo.csv"));
  // Either order of the files gives the same views.
  std::reverse(writer_files.begin(), writer_files.end());
  const files::Merged again =
      files::Merge(writer_files, ReadAll(dir / "kalku3.dat"), ReadAll(dir / "kalku3-naplo.csv"));
  EXPECT_EQ(files::ListView(again.results), list);
  EXPECT_EQ(files::LogView(again.games), files::LogView(m.games));
}

TEST(ClassFolderViews, AWriterFileIsValidOnlyWholeAndRight) {
  WriterFile f = File("pc01-anna", "7", {R("pc01-anna-7/1", 5, Rec("Anna", 31, 40))});
  f.games.push_back(
      {"pc01-anna-7/2", 6, {"2026-01-01 10:00:00", "pc\t01", "anna", "", "Anna", "31", "40", "1", "igen"}});
  const std::string text = files::FormatWriterFile(f);
  WriterFile back;
  ASSERT_TRUE(files::ParseWriterFile(text, back));
  EXPECT_EQ(back.results.size(), 1u);
  ASSERT_EQ(back.games.size(), 1u);
  EXPECT_EQ(back.games[0].fields[1], "pc 01");  // a TAB in a field is written as a space
  struct Case {
    const char* what;
    std::string text;
  };
  std::string wrong_count = text;
  wrong_count.replace(wrong_count.rfind("E\t2"), 3, "E\t3");
  std::string flipped = text;
  flipped[flipped.find("Anna")] = 'B';
  const Case cases[] = {
      {"empty", ""},
      {"cut before its end", text.substr(0, text.size() - 1)},
      {"cut in its last line", text.substr(0, text.size() - 5)},
      {"no closing line", text.substr(0, text.rfind("E\t"))},
      {"a byte changed", flipped},
      {"a wrong count", wrong_count},
      {"garbage", std::string(250, '\x7f')},
  };
  for (const Case& c : cases) EXPECT_FALSE(files::ParseWriterFile(c.text, back)) << c.what;
}

TEST(ClassFolderViews, WriterIdsAndNames) {
  EXPECT_EQ(files::WriterIdFor("PC01.iskola.local", "Anna.Kiss"), "pc01-iskola-local-anna-kiss");
  EXPECT_EQ(files::WriterIdFor("", "__x__"), "x");
  EXPECT_EQ(files::WriterIdFor("", ""), "kalku3");
  EXPECT_EQ(files::WriterIdFor(std::string(60, 'a'), "b").size(), 48u);
  std::string writer, seq;
  ASSERT_TRUE(files::ParseWriterFileName("kalku3-e-web-abc-12r4k9xqa.txt", writer, seq));
  EXPECT_EQ(writer, "web-abc");
  EXPECT_EQ(seq, "12r4k9xqa");
  for (const char* name : {"kalku3-e-Anna-1.txt", "kalku3-e-anna-.txt", "kalku3-e--1.txt", "kalku3-e-a-x1.txt",
                           "kalku3-e-a-1.tmp", ".kalku3-dat-1.tmp", "kalku3.dat"})
    EXPECT_FALSE(files::ParseWriterFileName(name, writer, seq)) << name;
}

// The ranking rule, made order-independent; defaults fill; duplicates count once.
TEST(ClassFolderViews, TheListRanksTiesByTimeAndFillsWithDefaults) {
  struct Case {
    const char* what;
    std::vector<WriterFile> files;
    std::vector<std::string> top;  // the names from rank 1 on
  };
  const Case cases[] = {
      {"no files: ten defaults", {}, {"ismeretlen", "ismeretlen"}},
      {"fewer moves first, then fewer seconds",
       {File("a", "1", {R("a-1/1", 1, Rec("Slow", 40, 10)), R("a-1/2", 1, Rec("Fast", 40, 5))}),
        File("b", "1", {R("b-1/1", 9, Rec("Best", 31, 99))})},
       {"Best", "Fast", "Slow", "ismeretlen"}},
      {"a tie goes below the one made before it",
       {File("b", "1", {R("b-1/1", 20, Rec("Later", 31, 40))}),
        File("a", "1", {R("a-1/1", 10, Rec("Earlier", 31, 40))})},
       {"Earlier", "Later"}},
      {"a tie in one millisecond by id",
       {File("b", "1", {R("b-1/1", 10, Rec("B", 31, 40)), R("a-1/1", 10, Rec("A", 31, 40))})},
       {"A", "B"}},
      {"moves are signed: -1 is best",
       {File("a", "1", {R("a-1/1", 1, Rec("Ok", 31, 1)), R("a-1/2", 1, Rec("Odd", -1, 0))})},
       {"Odd", "Ok"}},
      {"one record in two files counts once",
       {File("a", "1", {R("a-1/1", 1, Rec("Anna", 31, 40))}), File("a", "2", {R("a-1/1", 1, Rec("Anna", 31, 40))})},
       {"Anna", "ismeretlen"}},
  };
  for (const Case& c : cases) {
    const ListImage list = files::ListView(files::Merge(c.files, "", "").results);
    for (std::size_t i = 0; i < c.top.size(); ++i) EXPECT_EQ(NameAt(list, static_cast<int>(i) + 1), c.top[i]) << c.what;
  }
}

// An older list's entries join the view once, however many copies import them.
TEST(ClassFolderViews, AnOlderListIsImportedOnce) {
  std::string dat;
  for (const Record& r : {Rec("Anna", 31, 40), Rec("Dori", 32, 50), Rec("Dori", 32, 50)})
    dat.append(r.begin(), r.end());
  const Record fill = files::DefaultRecord();
  while (dat.size() < 250) dat.append(fill.begin(), fill.end());
  // Two importers see the same folder: the same ids.
  const files::Merged first = files::Merge(std::vector<WriterFile>{}, dat, ""),
                      second = files::Merge(std::vector<WriterFile>{}, dat, "");
  ASSERT_EQ(first.imported_results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(first.imported_results[i].id, second.imported_results[i].id);
  // Both saved their imports: each entry is still there once, and nothing is imported again.
  const WriterFile a = File("a", "1", first.imported_results), b = File("b", "1", second.imported_results);
  const files::Merged after = files::Merge({a, b}, dat, "");
  EXPECT_EQ(after.results.size(), 3u);
  EXPECT_TRUE(after.imported_results.empty());
  // Short, empty or cut lists are old caches: nothing imported.
  for (const std::string& cut : {std::string(), dat.substr(0, 249), std::string(100, 'x')})
    EXPECT_TRUE(files::Merge(std::vector<WriterFile>{}, cut, "").results.empty());
}

// An older log's lines join the log once, however many copies import them, and a log that
// is no log (no header, garbage) or a line cut at its end imports nothing.
TEST(ClassFolderViews, AnOlderLogIsImportedOnce) {
  const std::string header =
      "\xEF\xBB\xBFIdőpont;Gép;Felhasználó;Teljes név;Beírt név;Lépések;Másodperc;Helyezés;Legrövidebb\r\n";
  const std::string line = "2025-12-01 09:00:00;pc03;dori;Nagy Dóra;Dori;32;50;1;nem\r\n";
  const std::string csv = header + line + line + "2025-12-01 09:01:00;pc03;dori;Nagy Dóra;Dori;40;5";
  const files::Merged first = files::Merge(std::vector<WriterFile>{}, "", csv);
  const files::Merged second = files::Merge(std::vector<WriterFile>{}, "", csv);
  ASSERT_EQ(first.imported_games.size(), 2u);  // the two equal lines, not the cut one
  EXPECT_EQ(first.imported_games[0].id, second.imported_games[0].id);
  EXPECT_NE(first.imported_games[0].id, first.imported_games[1].id);
  WriterFile a = File("a", "1", {}), b = File("b", "1", {});
  a.games = first.imported_games;
  b.games = second.imported_games;
  // Both saved them, and the log still holds the lines without their ids (its cache was not
  // rewritten yet): each game once, nothing imported again.
  const files::Merged after = files::Merge({a, b}, "", csv);
  EXPECT_EQ(after.games.size(), 2u);
  EXPECT_TRUE(after.imported_games.empty());
  for (const std::string& not_a_log : {line + line, std::string("\x01\x02;;;\r\n;;\r\n")})
    EXPECT_TRUE(files::Merge(std::vector<WriterFile>{}, "", not_a_log).games.empty());
}

TEST(ClassFolderViews, TheNewResultsAreTheSavedListMinusTheGivenOne) {
  ListImage given{}, saved{};
  const Record fill = files::DefaultRecord();
  auto put = [](ListImage& list, int rank, const Record& r) { std::memcpy(&list[25 * (rank - 1)], r.data(), 25); };
  for (int rank = 1; rank <= 10; ++rank) put(given, rank, fill);
  put(given, 1, Rec("Anna", 31, 40));
  saved = given;
  // Two new results equal to the one given, the name entry's junk after a name ignored.
  Record junk = Rec("Anna", 31, 40);
  junk[6] = 'x';
  put(saved, 2, junk);
  put(saved, 3, Rec("Anna", 31, 40));
  const std::vector<Record> fresh = files::NewResults(saved, given);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0], junk);  // in the saved list's order
  EXPECT_TRUE(files::NewResults(given, given).empty());
}

// The save in a real folder: one writer file a save, create-only; the caches rewritten;
// compaction keeps every game and the ten best, and deletes only what it folded.
TEST(ClassFolderSave, SavesCompactsAndKeepsEverything) {
  WorkFolder folder("kalku3-class-");
  files::UseClassFolder({"pc01-anna", files::LogSetting::kOn, {}});
  struct Leave {
    ~Leave() { files::LeaveClassFolder(); }
  } leave;
  // Another writer's file and a torn one of this writer's stay untouched.
  WriterFile other = File("pc02-bela", "1", {R("pc02-bela-1/1", 1, Rec("Bela", 33, 1))});
  { std::ofstream("kalku3-e-pc02-bela-1.txt", std::ios::binary) << files::FormatWriterFile(other); }
  { std::ofstream("kalku3-e-pc01-anna-40.txt", std::ios::binary) << "kalku3-eredmenyek\t1\nR\t"; }
  for (int game = 0; game < 20; ++game) {
    ListImage list{};
    ASSERT_EQ(files::GiveList(list), pc::host_files::Error::kNone);
    pc::GameReport report{40 + game, 100 - game, 0, 4, {'A', 'n', 'n', 'a'}};
    files::GameSolved(report);
    // The program enters its result at rank 10 (it beats every default).
    ListImage saved = list;
    std::memcpy(&saved[225], Rec("Anna", 40 + game, 100 - game).data(), 25);
    ASSERT_EQ(files::SaveList(saved), pc::host_files::Error::kNone);
  }
  int own = 0;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().filename().string().rfind("kalku3-e-pc01-anna-", 0) == 0) ++own;
  EXPECT_LT(own, 16 + 1 + 1);  // folded at 16 (the torn file, young, stays too)
  EXPECT_TRUE(fs::exists("kalku3-e-pc02-bela-1.txt"));
  EXPECT_TRUE(fs::exists("kalku3-e-pc01-anna-40.txt"));
  // Every game is one line of the log, and the list holds the ten best.
  const std::string log = ReadAll("kalku3-naplo.csv");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 21);
  const std::string dat = ReadAll("kalku3.dat");
  ASSERT_EQ(dat.size(), 250u);
  ListImage list{};
  std::memcpy(list.data(), dat.data(), 250);
  EXPECT_EQ(NameAt(list, 1), "Bela");
  EXPECT_EQ(list[25 + 21], 40);  // rank 2: Anna's best, 40 moves
  EXPECT_EQ(list[25 * 9 + 21], 48);
  // A seq another copy of this writer took meanwhile is skipped, never reused.
  unsigned long highest = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    std::string writer, seq;
    if (files::ParseWriterFileName(entry.path().filename().string(), writer, seq) && writer == "pc01-anna")
      highest = std::max(highest, std::stoul(seq));
  }
  const std::string taken = "kalku3-e-pc01-anna-" + std::to_string(highest + 1) + ".txt";
  { std::ofstream(taken) << "taken"; }
  files::GameSolved({31, 5, 0, 0, {}});
  files::FinishClassFolder();
  EXPECT_TRUE(fs::exists("kalku3-e-pc01-anna-" + std::to_string(highest + 2) + ".txt"));
  EXPECT_EQ(ReadAll(taken), "taken");
}

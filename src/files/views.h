// The class folder's two views, merged from every valid writer file with the older sources
// joined: the list (the 250-byte kalku3.dat the program reads) and the log
// (kalku3-naplo.csv). The merge is deterministic and independent of the files' order.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "files/writer_file.h"

namespace files {

using ListImage = std::array<uint8_t, 250>;
using Record = std::array<uint8_t, 25>;

// Every record once, and what was imported from the older sources.
struct Merged {
  std::vector<ResultRecord> results;  // every result, best first by the ranking rule
  std::vector<GameRecord> games;      // every game, in the log's order
  // The older sources' entries no writer file holds yet (also in the two above): a save
  // writes them into its own writer file, so they stay when the caches are rewritten.
  std::vector<ResultRecord> imported_results;
  std::vector<GameRecord> imported_games;
};

// Merges the writer files with an older list `dat` (its bytes, as found: a file shorter than
// 250 bytes is ignored, a longer one read to byte 250, a name length above 20 read as 20) and an older log `csv` (its
// lines without an Azonosító are imported).
Merged Merge(const std::vector<WriterFile>& writer_files, std::string_view dat, std::string_view csv);

// The best ten as the 250-byte list, the rest filled with the default record.
ListImage ListView(const std::vector<ResultRecord>& sorted_results);
// The log's text: the byte-order mark, the header, a line for each game (CRLF line ends).
std::string LogView(const std::vector<GameRecord>& sorted_games);

// The ranking rule, made order-independent: moves (signed) ascending, seconds (unsigned)
// ascending, then the older first, then the id bytewise.
bool RanksBefore(const ResultRecord& a, const ResultRecord& b);

// The default record: "ismeretlen", 999 moves, 999 seconds.
Record DefaultRecord();
// What counts when two records are compared as results: the name's length and its bytes,
// the moves and the seconds (the bytes after the name are not the result's).
std::string ResultKey(const Record& record);

// The results a saved list holds that the list it was given does not (a multiset
// difference by ResultKey), in the saved list's rank order; default records never count.
std::vector<Record> NewResults(const ListImage& saved, const ListImage& given);

// The log's header line, with its CRLF (and no byte-order mark).
extern const char kLogHeader[];

}  // namespace files

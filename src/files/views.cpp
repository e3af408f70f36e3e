// The class folder's views: the merge of the writer files and the older sources.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace files {

const char kLogHeader[] =
    "Időpont;Gép;Felhasználó;Teljes név;Beírt név;Húzások;Másodperc;Helyezés;Legrövidebb;Azonosító\r\n";

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

int16_t Moves(const Record& r) { return static_cast<int16_t>(r[21] | r[22] << 8); }
uint16_t Seconds(const Record& r) { return static_cast<uint16_t>(r[23] | r[24] << 8); }

std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
  return text;
}

// One field as a spreadsheet must read it: a text it would run as a formula gets a leading
// apostrophe, and one holding the separator, a quote or a line end is quoted.
std::string CsvField(const std::string& text) {
  std::string value = text;
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@' || value[0] == '\t' ||
                         value[0] == '\r'))
    value.insert(0, 1, '\'');
  if (value.find_first_of(";\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A field read back: unquoted, and the apostrophe in front of a formula's first character
// taken away.
std::string Unescape(std::string field, bool quoted) {
  (void)quoted;
  if (field.size() >= 2 && field[0] == '\'' &&
      (field[1] == '=' || field[1] == '+' || field[1] == '-' || field[1] == '@' || field[1] == '\t' ||
       field[1] == '\r'))
    field.erase(0, 1);
  return field;
}

// The log's lines: each its raw bytes without the line end, and its fields.
struct CsvLine {
  std::string_view raw;
  std::vector<std::string> fields;
  bool ended = false;  // the line has its line end
};

// A log: its first line the header (after the byte-order mark); anything else is no log.
bool IsLog(std::string_view text) {
  if (text.substr(0, 3) == kBom) text.remove_prefix(3);
  return text.substr(0, 9) == "Időpont;";
}

std::vector<CsvLine> ReadCsv(std::string_view text) {
  std::vector<CsvLine> lines;
  if (text.substr(0, 3) == kBom) text.remove_prefix(3);
  std::size_t at = 0;
  while (at < text.size()) {
    CsvLine line;
    const std::size_t begin = at;
    std::string field;
    bool quoted = false, in_quotes = false;
    std::size_t end = text.size(), next = text.size();
    while (at < text.size()) {
      const char c = text[at];
      if (in_quotes) {
        if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          field += '"';
          at += 2;
        } else if (c == '"') {
          in_quotes = false;
          ++at;
        } else {
          field += c;
          ++at;
        }
      } else if (c == '"' && field.empty() && !quoted) {
        in_quotes = quoted = true;
        ++at;
      } else if (c == ';') {
        line.fields.push_back(Unescape(field, quoted));
        field.clear();
        quoted = false;
        ++at;
      } else if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
        end = at;
        next = at + (c == '\r' ? 2 : 1);
        line.ended = true;
        break;
      } else {
        field += c;
        ++at;
      }
    }
    line.fields.push_back(Unescape(field, quoted));
    if (end == text.size()) next = text.size();
    line.raw = text.substr(begin, end - begin);
    at = next;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool LogBefore(const GameRecord& a, const GameRecord& b) {
  if (a.fields[kTime] != b.fields[kTime]) return a.fields[kTime] < b.fields[kTime];
  if (a.ms != b.ms) return a.ms < b.ms;
  return a.id < b.id;
}

// A whole list of an older build or a DOS PC: at least 250 bytes, read as the program reads
// it (its first 250 bytes).
bool WholeList(std::string_view dat) { return dat.size() >= 250; }

}  // namespace

Record DefaultRecord() {
  Record r{};
  r[0] = 10;
  std::memcpy(&r[1], "ismeretlen", 10);
  r[21] = 0xE7;
  r[22] = 0x03;
  r[23] = 0xE7;
  r[24] = 0x03;
  return r;
}

std::string ResultKey(const Record& record) {
  const int length = record[0] > 20 ? 20 : record[0];
  std::string key(reinterpret_cast<const char*>(record.data()), 1 + static_cast<std::size_t>(length));
  key[0] = static_cast<char>(length);
  key.append(reinterpret_cast<const char*>(&record[21]), 4);
  return key;
}

bool RanksBefore(const ResultRecord& a, const ResultRecord& b) {
  if (Moves(a.bytes) != Moves(b.bytes)) return Moves(a.bytes) < Moves(b.bytes);
  if (Seconds(a.bytes) != Seconds(b.bytes)) return Seconds(a.bytes) < Seconds(b.bytes);
  if (a.ms != b.ms) return a.ms < b.ms;
  return a.id < b.id;
}

Merged Merge(const std::vector<WriterFile>& writer_files, std::string_view dat, std::string_view csv) {
  Merged m;
  std::set<std::string> result_ids, game_ids;
  for (const WriterFile& f : writer_files) {
    for (const ResultRecord& r : f.results)
      if (result_ids.insert(r.id).second) m.results.push_back(r);
    for (const GameRecord& g : f.games)
      if (game_ids.insert(g.id).second) m.games.push_back(g);
  }
  // An older list's entries that no result accounts for (a multiset difference by the
  // result's key, defaults never counted) are results of their own: the k-th such entry of a
  // key gets the id "dat-<hex>-<n + k>", n the results of that key already there, so two
  // copies importing the same entry name it alike, and a later equal entry gets a new name.
  if (WholeList(dat)) {
    std::map<std::string, int> held, imported;
    for (const ResultRecord& r : m.results) ++held[ResultKey(r.bytes)];
    const std::string default_key = ResultKey(DefaultRecord());
    std::map<std::string, int> accounted = held;
    for (int rank = 0; rank < 10; ++rank) {
      ResultRecord r;
      std::memcpy(r.bytes.data(), dat.data() + 25 * rank, 25);
      if (r.bytes[0] > 20) r.bytes[0] = 20;  // a damaged length, read as the longest name
      const std::string key = ResultKey(r.bytes);
      if (key == default_key) continue;
      if (accounted[key] > 0) {
        --accounted[key];
        continue;
      }
      const int k = held[key] + ++imported[key];
      r.id = "dat-" + Hex(r.bytes) + "-" + std::to_string(k);
      r.ms = 0;
      if (!result_ids.insert(r.id).second) continue;
      m.results.push_back(r);
      m.imported_results.push_back(r);
    }
  }
  // An older log's lines without an Azonosító that no game accounts for (a multiset
  // difference by the nine fields) are games of their own: the k-th such line of the same
  // bytes gets "csv-<CRC-32 of the line>-<n + k>", n the games of those fields already there.
  // Only a log with its header counts, and never a last line without its line end (cut).
  if (IsLog(csv)) {
    std::map<std::array<std::string, kGameFields>, int> held, accounted;
    for (const GameRecord& g : m.games) ++held[g.fields];
    accounted = held;
    const std::vector<CsvLine> lines = ReadCsv(csv);
    std::map<std::string, int> seen_lines;
    for (std::size_t i = 1; i < lines.size(); ++i) {  // the first line is the header
      const CsvLine& line = lines[i];
      if (line.raw.empty() || !line.ended) continue;
      if (line.fields.size() > kGameFields && !line.fields[kGameFields].empty()) continue;
      GameRecord g;
      for (int f = 0; f < kGameFields && f < static_cast<int>(line.fields.size()); ++f) g.fields[f] = line.fields[f];
      for (std::string& f : g.fields)
        for (char& c : f)
          if (c == '\t' || c == '\r' || c == '\n') c = ' ';
      if (accounted[g.fields] > 0) {
        --accounted[g.fields];
        continue;
      }
      const int k = held[g.fields] + ++seen_lines[std::string(line.raw)];
      g.id = "csv-" + Hex8(Crc32(line.raw)) + "-" + std::to_string(k);
      if (!game_ids.insert(g.id).second) continue;
      m.games.push_back(g);
      m.imported_games.push_back(g);
    }
  }
  std::sort(m.results.begin(), m.results.end(), RanksBefore);
  std::sort(m.games.begin(), m.games.end(), LogBefore);
  return m;
}

ListImage ListView(const std::vector<ResultRecord>& sorted_results) {
  ListImage list{};
  const Record fill = DefaultRecord();
  for (std::size_t rank = 0; rank < 10; ++rank) {
    const Record& r = rank < sorted_results.size() ? sorted_results[rank].bytes : fill;
    std::memcpy(list.data() + 25 * rank, r.data(), 25);
  }
  return list;
}

std::string LogView(const std::vector<GameRecord>& sorted_games) {
  std::string text = std::string(kBom) + kLogHeader;
  for (const GameRecord& g : sorted_games) {
    for (const std::string& f : g.fields) text += CsvField(f) + ";";
    text += CsvField(g.id) + "\r\n";
  }
  return text;
}

std::vector<Record> NewResults(const ListImage& saved, const ListImage& given) {
  std::map<std::string, int> before;
  for (int rank = 0; rank < 10; ++rank) {
    Record r;
    std::memcpy(r.data(), given.data() + 25 * rank, 25);
    ++before[ResultKey(r)];
  }
  const std::string default_key = ResultKey(DefaultRecord());
  std::vector<Record> fresh;
  for (int rank = 0; rank < 10; ++rank) {
    Record r;
    std::memcpy(r.data(), saved.data() + 25 * rank, 25);
    const std::string key = ResultKey(r);
    if (before[key] > 0) {
      --before[key];
      continue;
    }
    if (key != default_key) fresh.push_back(r);
  }
  return fresh;
}

}  // namespace files

// A class folder's writer file: the results and games of one save of one writer, as text
// (its name, its lines, its closing CRC-32), formatted and read back.
//
// A file is valid only with its closing line whole and right; a reader skips any other file
// (one being written, or torn by a crash) without complaint.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// zlib's CRC-32 of `bytes`, continuing from `crc`.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// A result that entered the list: the 25 bytes of its record as the program saved them.
struct ResultRecord {
  std::string id;  // "<writer>-<seq>/<i>", or an import's id
  int64_t ms = 0;  // when it was made, UTC milliseconds
  std::array<uint8_t, 25> bytes{};
};

// The log's columns of a solved game, in their order.
enum GameField { kTime, kMachine, kLogin, kFullName, kNameTyped, kMoves, kSeconds, kPlace, kShortest, kGameFields };

// A solved game: the log's fields as text (UTF-8, raw, no spreadsheet escaping).
struct GameRecord {
  std::string id;
  int64_t ms = 0;
  std::array<std::string, kGameFields> fields;
};

struct WriterFile {
  std::string writer, seq;
  int64_t created = 0;
  std::vector<ResultRecord> results;
  std::vector<GameRecord> games;
};

// "kalku3-e-<writer>-<seq>.txt".
std::string WriterFileName(const std::string& writer, const std::string& seq);
// The writer id and seq of a writer file's name; false for any other name.
bool ParseWriterFileName(std::string_view name, std::string& writer, std::string& seq);
// True for a writer id: [a-z0-9]+(-[a-z0-9]+)*, at most 48 characters.
bool ValidWriterId(std::string_view id);
// The native writer id: the machine's name and the login, each lowered, every run of other
// characters made '-', joined by '-', at most 48 characters ("pc01-anna").
std::string WriterIdFor(const std::string& machine, const std::string& login);

// The file's text: every R line, then every L line, then the closing line.
std::string FormatWriterFile(const WriterFile& file);
// Reads a valid file's text into `file`; false for a file that is not whole and right.
// Lines of unknown kinds are skipped.
bool ParseWriterFile(std::string_view text, WriterFile& file);

// The record's 25 bytes as 50 lowercase hex digits, and back (false for anything else).
std::string Hex(const std::array<uint8_t, 25>& bytes);
bool FromHex(std::string_view hex, std::array<uint8_t, 25>& bytes);

}  // namespace files

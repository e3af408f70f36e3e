// A class folder's writer file, formatted and read back.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/writer_file.h"

#include <cstdio>

namespace files {

namespace {

// Turns a class folder's WriterFile into tab-separated text lines and reads it back, and builds
// and checks the file names and writer ids that go with it. FormatWriterFile puts the records
// between a fixed first line and a closing line that carries their count and a CRC-32 of all the
// text before it. ParseWriterFile goes the other way round: it checks the closing line first, and
// only then walks the body line by line. Clean and Split are a pair: separators taken out of a
// field on writing cannot add fields or lines on reading.
constexpr char kFirstLine[] = "kalku3-eredmenyek\t1";
constexpr std::string_view kPrefix = "kalku3-e-", kSuffix = ".txt";
constexpr std::size_t kMaxWriterId = 48;

bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Alnum(char c) { return Lower(c) || Digit(c); }

// A field as a writer file holds it: a TAB, CR or LF is written as one space.
std::string Clean(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// Empty fields are kept, so "a\t\tb" gives three parts and an empty line gives one empty part. The
// result therefore has at least one element, and ParseWriterFile reads p[0] without a check. The
// parts are views into the line's own bytes.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    parts.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return parts;
    at = tab + 1;
  }
}

// A decimal number of at most 18 digits (a minus sign allowed with `negative`).
bool Number(std::string_view text, int64_t& value, bool negative = false) {
  bool minus = false;
  if (negative && !text.empty() && text[0] == '-') {
    minus = true;
    text.remove_prefix(1);
  }
  // The minus sign is already off, so it does not count as a digit, and a lone "-" fails as empty.
  // Eighteen digits stay below 10^18, which fits int64_t, so the sum below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (!Digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (minus) value = -value;
  return true;
}

// A seq starts with a digit and holds no '-'; ParseWriterFileName relies on that to find where the
// writer id ends.
bool ValidSeq(std::string_view seq) {
  if (seq.empty() || !Digit(seq[0])) return false;
  for (char c : seq)
    if (!Alnum(c)) return false;
  return true;
}

std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
  return text;
}

}  // namespace

// The complement on entry undoes the one on exit, so a checksum can be continued: Crc32(b,
// Crc32(a)) equals Crc32 of a followed by b.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string WriterFileName(const std::string& writer, const std::string& seq) {
  return std::string(kPrefix) + writer + "-" + seq + std::string(kSuffix);
}

bool ParseWriterFileName(std::string_view name, std::string& writer, std::string& seq) {
  // The length test comes first: it refuses a name with nothing in the middle and keeps the length
  // subtraction below from wrapping.
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  const std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // The last dash is the divider, since a writer id may hold dashes itself: "pc01-anna-7x" gives
  // writer "pc01-anna" and seq "7x".
  const std::size_t dash = middle.rfind('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view w = middle.substr(0, dash), s = middle.substr(dash + 1);
  if (!ValidWriterId(w) || !ValidSeq(s)) return false;
  writer = w;
  seq = s;
  return true;
}

bool ValidWriterId(std::string_view id) {
  if (id.empty() || id.size() > kMaxWriterId || id.front() == '-' || id.back() == '-') return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The index i - 1 is in range: a leading '-' was refused above, so i is at least 1 here.
    if (id[i] == '-' && id[i - 1] == '-') return false;
    if (id[i] != '-' && !Alnum(id[i])) return false;
  }
  return true;
}

// Works byte by byte: "PC_01" and "Anna B." give "pc-01-anna-b". A part with no usable character
// adds neither text nor a dash.
std::string WriterIdFor(const std::string& machine, const std::string& login) {
  std::string id;
  for (const std::string* part : {&machine, &login}) {
    std::string piece;
    for (char c : *part) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (Alnum(c)) piece += c;
      else if (!piece.empty() && piece.back() != '-') piece += '-';
    }
    while (!piece.empty() && piece.back() == '-') piece.pop_back();
    if (piece.empty()) continue;
    if (!id.empty()) id += '-';
    id += piece;
  }
  // The cut can leave a dash at the end, which ValidWriterId refuses, so the trimming has to
  // follow it.
  if (id.size() > kMaxWriterId) id.resize(kMaxWriterId);
  while (!id.empty() && id.back() == '-') id.pop_back();
  return id.empty() ? "kalku3" : id;
}

std::string Hex(const std::array<uint8_t, 25>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Takes lowercase digits only, the high half first: "4b" is 4 * 16 + 11 = 75. A bad digit midway
// leaves the earlier bytes already overwritten.
bool FromHex(std::string_view hex, std::array<uint8_t, 25>& bytes) {
  if (hex.size() != 50) return false;
  auto nibble = [](char c) { return Digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1; };
  for (std::size_t i = 0; i < 25; ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

std::string FormatWriterFile(const WriterFile& file) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "W\t" + file.writer + "\t" + file.seq + "\t" + std::to_string(file.created) + "\n";
  for (const ResultRecord& r : file.results)
    text += "R\t" + Clean(r.id) + "\t" + std::to_string(r.ms) + "\t" + Hex(r.bytes) + "\n";
  for (const GameRecord& g : file.games) {
    text += "L\t" + Clean(g.id) + "\t" + std::to_string(g.ms);
    for (const std::string& f : g.fields) text += "\t" + Clean(f);
    text += "\n";
  }
  const std::size_t records = file.results.size() + file.games.size();
  // The checksum covers the text up to and including the LF before "E", the same span
  // ParseWriterFile takes as its body. The W line is not in the count.
  return text + "E\t" + std::to_string(records) + "\t" + Hex8(Crc32(text)) + "\n";
}

bool ParseWriterFile(std::string_view text, WriterFile& file) {
  // The closing line: the last line of the text, ending it with its LF.
  if (text.empty() || text.back() != '\n') return false;
  // The search starts before the final LF, so it finds the end of the line before the closing one.
  // For a lone LF the start wraps round and finds that same LF; the closing line is then empty and
  // is refused below.
  const std::size_t last = text.rfind('\n', text.size() - 2);
  if (last == std::string_view::npos) return false;
  const std::string_view body = text.substr(0, last + 1);
  const auto closing = Split(text.substr(last + 1, text.size() - last - 2));
  int64_t count = 0;
  if (closing.size() != 3 || closing[0] != "E" || !Number(closing[1], count) || closing[2] != Hex8(Crc32(body)))
    return false;
  // A refusal up to here leaves the caller's object untouched; a later one leaves it reset or
  // partly filled.
  file = WriterFile();
  int64_t seen = 0;
  std::size_t at = 0;
  bool first = true, named = false;
  while (at < body.size()) {
    // The body ends with an LF, so one is found for each line.
    const std::size_t end = body.find('\n', at);
    const std::string_view line = body.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != kFirstLine) return false;
      first = false;
      continue;
    }
    const auto p = Split(line);
    if (p[0] == "W" && p.size() >= 4 && !named) {
      named = true;
      file.writer = p[1];
      file.seq = p[2];
      Number(p[3], file.created);
    } else if (p[0] == "R") {
      // Counted before the line is checked, because the closing count is of lines written. With
      // three R lines, one of them with bad hex, the count of 3 still holds and two results are
      // kept.
      ++seen;
      ResultRecord r;
      if (p.size() != 4 || p[1].empty() || !Number(p[2], r.ms, true) || !FromHex(p[3], r.bytes)) continue;
      r.id = p[1];
      file.results.push_back(std::move(r));
    } else if (p[0] == "L") {
      ++seen;
      GameRecord g;
      // An L line has exactly 12 parts: the kind, the id, the time and the nine log fields.
      if (p.size() != 3 + kGameFields || p[1].empty() || !Number(p[2], g.ms, true)) continue;
      g.id = p[1];
      for (int i = 0; i < kGameFields; ++i) g.fields[i] = p[3 + i];
      file.games.push_back(std::move(g));
    }
    // Any other kind of line is room for later versions: skipped.
  }
  return !first && seen == count;
}

}  // namespace files

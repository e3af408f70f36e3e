// A class's year in one class folder: 40 writers, 60,000 solved games in saves of about ten
// games each, every writer's files folded as it goes. Prints the folder's file count and
// size after the compaction, and the time (medians with min and max) of a start's merge (the
// list given to the program, the caches written) and of a save (one more result and ten
// games, the caches rewritten).
//
//     kalku3_class_year_bench [--writers N] [--games N] [--runs N]
// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/class_folder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.3f ms, min %.3f ms, max %.3f ms (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
              ms.back(), ms.size());
}

files::Record Rec(const std::string& name, int moves, int seconds) {
  files::Record r{};
  r[0] = static_cast<uint8_t>(name.size());
  std::memcpy(&r[1], name.data(), name.size());
  r[21] = static_cast<uint8_t>(moves & 0xFF);
  r[22] = static_cast<uint8_t>(moves >> 8);
  r[23] = static_cast<uint8_t>(seconds & 0xFF);
  r[24] = static_cast<uint8_t>(seconds >> 8);
  return r;
}

// The writer file of one save of `writer`: `games` games, the best a result in the list.
void WriteSave(const std::string& writer, int seq, int games, uint32_t& random, int64_t& ms) {
  files::WriterFile f;
  f.writer = writer;
  f.seq = std::to_string(seq);
  f.created = ms;
  const std::string id = writer + "-" + f.seq + "/";
  int best_moves = 1000, best_seconds = 0;
  for (int g = 0; g < games; ++g) {
    random = random * 1103515245u + 12345u;
    const int moves = 31 + static_cast<int>((random >> 8) % 40), seconds = 20 + static_cast<int>((random >> 16) % 300);
    best_moves = std::min(best_moves, moves);
    if (moves == best_moves) best_seconds = seconds;
    files::GameRecord game;
    game.id = id + std::to_string(g + 2);
    game.ms = ms + g;
    game.fields = {"2027-01-04 10:00:00",   writer, "tanulo",
                   "Tanuló Teljes Neve",    "Anna", std::to_string(moves),
                   std::to_string(seconds), "",     moves == 31 ? "igen" : "nem"};
    f.games.push_back(game);
  }
  files::ResultRecord r;
  r.id = id + "1";
  r.ms = ms;
  r.bytes = Rec(writer.substr(0, 20), best_moves, best_seconds);
  f.results.push_back(r);
  ms += 1000;
  std::FILE* out = std::fopen(files::WriterFileName(writer, f.seq).c_str(), "wb");
  const std::string text = files::FormatWriterFile(f);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  int writers = 40, games = 60000, runs = 21;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--writers") == 0) writers = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--games") == 0) games = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  std::string pattern = (fs::temp_directory_path() / "kalku3-year-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  fs::current_path(dir);
  uint32_t random = 1;
  int64_t ms = 1767000000000;
  const int per_save = 10, saves = games / per_save;
  const auto filled = Clock::now();
  std::vector<int> seq(static_cast<std::size_t>(writers), 0), since(static_cast<std::size_t>(writers), 0);
  for (int s = 0; s < saves; ++s) {
    const int w = s % writers;
    const std::string writer = "pc" + std::to_string(w) + "-tanulo";
    WriteSave(writer, ++seq[w], per_save, random, ms);
    // As each copy does after its save: its own files folded at sixteen.
    if (++since[w] == 16) {
      files::UseClassFolder({writer, files::LogSetting::kOn, {}});
      files::CompactOwnFiles(16);
      since[w] = 1;
      ++seq[w];
    }
  }
  const double fill_ms = Ms(Clock::now() - filled);
  std::size_t count = 0;
  uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++count;
    bytes += entry.file_size();
  }
  std::printf("year: %d writers, %d games in %d saves, filled in %.0f ms\n", writers, games, saves, fill_ms);
  std::printf("files after compaction: %zu\n", count);
  std::printf("bytes after compaction: %ju\n", bytes);
  std::vector<double> merge, save;
  for (int r = 0; r < runs; ++r) {
    // A start: a fresh process reads every writer file.
    files::UseClassFolder({"pc-bench", files::LogSetting::kOn, {}});
    files::ListImage list{};
    const auto began = Clock::now();
    files::GiveList(list);
    merge.push_back(Ms(Clock::now() - began));
    for (int g = 0; g < 10; ++g) files::GameSolved({40, 100 + g, 0, 0, {}});
    files::ListImage saved = list;
    const files::Record rec = Rec("Bench", 31, static_cast<int>(5 + r));
    std::memcpy(&saved[225], rec.data(), 25);
    const auto save_began = Clock::now();
    files::SaveList(saved);
    save.push_back(Ms(Clock::now() - save_began));
  }
  Report("start merge", merge);
  Report("save", save);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}

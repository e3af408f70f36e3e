// The game log: the line of a solved game, and its append beside the list under the list's lock.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/game_log.h"

#include <cstdio>
#include <iterator>

#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/text.h"

namespace pc {

const char kGameLogHeader[] =
    "\xEF\xBB\xBF"
    "Időpont;Gép;Felhasználó;Teljes név;Beírt név;Lépések;Másodperc;Helyezés;Legrövidebb\r\n";

namespace {

constexpr char kListLock[] = "kalku3.lck";  // the lock every copy takes to change the list
constexpr int kShortestSolution = 31;       // five disks: 2^5 - 1 moves

// One field as a spreadsheet must read it: a text a spreadsheet would run as a formula gets a
// leading apostrophe, and one holding the separator, a quote or a line end is quoted.
std::string Field(const std::string& text) {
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

std::string NameUtf8(const GameReport& game) {
  std::string out;
  const int length = game.name_length > 20 ? 20 : game.name_length;
  for (int i = 0; i < length; ++i) cp437::AppendUtf8(out, cwi2::ToCodePoint(game.name[i]));
  return out;
}

// Why the log could not be written, in the words a teacher reads on the terminal.
const char* Reason(host_files::Error error) {
  using host_files::Error;
  switch (error) {
    case Error::kDiskFull: return "the disk is full";
    case Error::kWriteProtected: return "the disk is read-only";
    case Error::kAccessDenied: return "no permission to write it";
    case Error::kPathNotFound:
    case Error::kNotFound: return "the folder is missing";
    default: return "the disk failed";
  }
}

}  // namespace

Player ThisPlayer() {
  Player p;
  host_files::AccountNames(p.machine, p.login, p.full_name);
  return p;
}

std::string GameLogLine(const GameReport& game, const Player& player, std::time_t when) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char time_text[32];
  std::strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M:%S", &local);
  const std::string fields[] = {time_text,
                                player.machine,
                                player.login,
                                player.full_name,
                                game.rank > 0 ? NameUtf8(game) : std::string(),
                                std::to_string(game.moves),
                                std::to_string(game.seconds),
                                game.rank > 0 ? std::to_string(game.rank) : std::string(),
                                game.moves == kShortestSolution ? "igen" : "nem"};
  std::string line = Field(fields[0]);
  for (std::size_t i = 1; i < std::size(fields); ++i) line += ';' + Field(fields[i]);
  return line + "\r\n";
}

bool AppendGameLog(const GameReport& game, std::string& why) {
  const std::string line = GameLogLine(game, ThisPlayer(), std::time(nullptr));
  // The list's lock keeps one copy's line whole beside another's; where the folder keeps no
  // locks (or the lock cannot be had in time), the line still goes in with one write.
  host_files::File lock = host_files::kNoFile;
  bool locked = false;
  const Core& m = Current();  // the PC whose program solved the game: its folder
  if (host_files::OpenOrCreate(m.DrivePath(kListLock).c_str(), lock) == host_files::Error::kNone)
    locked = host_files::LockRegion(lock, 0, 1, true, true) == host_files::Error::kNone;
  const host_files::Error error = host_files::AppendText(m.DrivePath(kGameLogFile).c_str(), kGameLogHeader, line);
  if (locked) host_files::LockRegion(lock, 0, 1, false, true);
  if (lock != host_files::kNoFile) host_files::Close(lock, false);
  if (error == host_files::Error::kNone) return true;
  why = Reason(error);
  return false;
}

void Host::GameFinished(const GameReport& game) {
  std::string why;
  if (!AppendGameLog(game, why)) std::fprintf(stderr, "kalku3: %s: %s\n", kGameLogFile, why.c_str());
}

}  // namespace pc

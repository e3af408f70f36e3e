// The game log's fields of a solved game.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/game_log.h"

#include "files/os_files.h"
#include "machine/text.h"

namespace files {

namespace {

constexpr int kShortestSolution = 31;  // five disks: 2^5 - 1 moves

std::string NameUtf8(const pc::GameReport& game) {
  std::string out;
  // The length is capped at 20 characters before the loop, so a larger `name_length` never reads
  // `name` past index 19; zero or less gives an empty string.
  const int length = game.name_length > 20 ? 20 : game.name_length;
  for (int i = 0; i < length; ++i) cp437::AppendUtf8(out, cwi2::ToCodePoint(game.name[i]));
  return out;
}

}  // namespace

// Names match exactly, case included; on false `setting` keeps the value the caller gave it.
bool ParseLogSetting(const std::string& name, LogSetting& setting) {
  if (name == "on") setting = LogSetting::kOn;
  else if (name == "no-full-name") setting = LogSetting::kNoFullName;
  else if (name == "off") setting = LogSetting::kOff;
  else return false;
  return true;
}

Player ThisPlayer() {
  Player p;
  os::AccountNames(p.machine, p.login, p.full_name);
  return p;
}

std::array<std::string, kGameFields> GameFields(const pc::GameReport& game, const Player& player, std::time_t when) {
  // The reentrant calls fill this local struct instead of the C library's shared one, since PCs
  // may run on several threads; Win32 takes the two arguments in the opposite order.
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char time_text[32];
  std::strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M:%S", &local);
  // The fields are positional, so their order is part of the log's format. No LogSetting is looked
  // at here: the full name goes in as `player` holds it.
  return {time_text,
          player.machine,
          player.login,
          player.full_name,
          game.rank > 0 ? NameUtf8(game) : std::string(),
          std::to_string(game.moves),
          std::to_string(game.seconds),
          game.rank > 0 ? std::to_string(game.rank) : std::string(),
          game.moves == kShortestSolution ? "igen" : "nem"};
}

}  // namespace files

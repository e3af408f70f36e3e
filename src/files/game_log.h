// The game log: for every solved game, when, on which PC, by which account, the name typed,
// the moves and seconds, the place in the list and whether it was the shortest solution. Its
// lines go into the class folder's writer files with the results (files/class_folder.h) and
// are shown in "kalku3-naplo.csv", for the teacher to open in a spreadsheet.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <ctime>
#include <string>

#include "files/writer_file.h"
#include "machine/host.h"

namespace files {

// Who played, as the host system knows it; empty where it does not.
struct Player {
  std::string machine;    // the PC's name, or a device's label
  std::string login;      // the account's login name
  std::string full_name;  // the account's full name
};

// How much the log keeps: everything, everything but the account's full name, or nothing.
enum class LogSetting { kOn, kNoFullName, kOff };
// The setting named by "on", "no-full-name" or "off"; false for any other name.
bool ParseLogSetting(const std::string& name, LogSetting& setting);

// The log's file.
inline constexpr char kGameLogFile[] = "kalku3-naplo.csv";

// The player of this process as the host system names it (the host name, the login and the
// account's full name).
Player ThisPlayer();

// The log's fields of `game`, played by `player`, finished at `when` (local time). The place
// and the name typed are empty for a game that got no place.
std::array<std::string, kGameFields> GameFields(const pc::GameReport& game, const Player& player, std::time_t when);

}  // namespace files

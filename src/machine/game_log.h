// The game log: one line for every solved game in "kalku3-naplo.csv" beside the list, for the
// teacher to open in a spreadsheet: when, on which PC, by which account, the name typed, the
// moves and seconds, the place in the list and whether it was the shortest solution.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "machine/host.h"

namespace pc {

// Who played, as the host system knows it; empty where it does not.
struct Player {
  std::string machine;    // the PC's name, or a device's label
  std::string login;      // the account's login name
  std::string full_name;  // the account's full name
};

// The log's file, and its first line: a byte-order mark (so a spreadsheet opened by a double
// click reads UTF-8) and the header row, with ';' between the fields as Hungarian
// spreadsheets expect.
inline constexpr char kGameLogFile[] = "kalku3-naplo.csv";
extern const char kGameLogHeader[];

// The player of this process as the host system names it (the host name, the login and the
// account's full name).
Player ThisPlayer();

// The log line (with its CRLF) for `game`, played by `player`, finished at `when` (local time).
std::string GameLogLine(const GameReport& game, const Player& player, std::time_t when);

// Appends the line of `game` to the log in the folder the DOS of the PC running the program
// works in, under the list's lock, the header first in a new log. A log that cannot be
// written stops nothing: false, with the reason in `why`.
bool AppendGameLog(const GameReport& game, std::string& why);

}  // namespace pc

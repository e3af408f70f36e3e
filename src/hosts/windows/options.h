// The Windows host's command line: --dir FOLDER, --integer, --full-screen, --help, --version.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

#include "hosts/ends/exit_codes.h"

namespace winhost {

// What the command line sets.
struct Options {
  std::wstring dir;          // --dir FOLDER: the folder the program works in; empty: the folder rule
  bool integer = false;      // --integer: the picture only at whole multiples of 640 x 480
  bool full_screen = false;  // --full-screen: the window starts full screen (Alt+Enter leaves it)
  std::string log = "on";    // --log=on|no-full-name|off: what the game log keeps
};

// The host's own exit codes, besides the program's: the same for every window host.
using ends::kExitCommandLine;
using ends::kExitFolder;
using ends::kExitNoWindow;

enum class Action { kRun, kHelp, kVersion, kExit };

struct CommandLine {
  Action action = Action::kRun;
  Options options;
  std::string error;  // kExit: the one line that says what is wrong
};

// Reads the arguments (without the program's name).
CommandLine ParseCommandLine(const std::vector<std::wstring>& args);

// The --help text: the options, the folder rule with the folder this start would use
// (`folder_now`, or why there is none), and the exit codes.
std::string HelpText(const std::string& folder_now);

// The --version line.
std::string VersionText();

}  // namespace winhost

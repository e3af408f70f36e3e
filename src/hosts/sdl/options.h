// The window host's command line: --dir FOLDER, --integer, --full-screen, --help, --version.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdio>
#include <string>

#include "hosts/ends/exit_codes.h"

namespace sdlhost {

// What the command line sets. A new option is a field here and a row in the table of
// options.cpp, which also gives --help its line.
struct Options {
  std::string dir;           // --dir FOLDER: the folder the program works in; empty: the folder rule
  bool integer = false;      // --integer: the picture only at whole multiples of 640 x 480
  bool full_screen = false;  // --full-screen: the window starts full screen
  std::string log = "on";    // --log=on|no-full-name|off: what the game log keeps
  std::string folder;        // the folder the program works in, as StartUp chose it by the rule
};

// The host's own exit codes, besides the program's: the same for every window host.
using ends::kExitCommandLine;
using ends::kExitFolder;
using ends::kExitNoWindow;

enum class Action { kRun, kHelp, kVersion, kExit };

struct CommandLine {
  Action action = Action::kRun;
  Options options;
};

// Reads the arguments. A wrong command line writes one line to `err` and gives kExit
// (exit code kExitCommandLine).
CommandLine ParseCommandLine(int argc, char** argv, std::FILE* err);

// The --help text: the options, the folder rule with the folder this start would use
// (`folder_now`, or why there is none), and the exit codes.
void PrintHelp(std::FILE* out, const std::string& folder_now);

// The --version text: the version, the copyright and the licences.
void PrintVersion(std::FILE* out);

// The host's start: reads the command line into `options`, and makes the folder of the
// folder rule ready (options.folder); the messages from then on are in the locale's
// language. Returns -1 when the program is to run, else the exit code to end with (after
// --help, --version, or the one line of a failure, which `failure` receives too when the
// folder is the one at fault). A file of the folder this user cannot use is said on standard
// error, and its line given to `notice`; the program is still to run.
int StartUp(int argc, char** argv, Options& options, std::string* failure = nullptr, std::string* notice = nullptr);

}  // namespace sdlhost

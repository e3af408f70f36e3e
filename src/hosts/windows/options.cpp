// The Windows host's command line.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/windows/options.h"

#include "files/game_log.h"
#include "hosts/windows/messages.h"

#ifndef KALKU3_VERSION
#define KALKU3_VERSION "unknown"
#endif

namespace winhost {

CommandLine ParseCommandLine(const std::vector<std::wstring>& args) {
  CommandLine line;
  auto wrong = [&](const std::string& what) {
    line.action = Action::kExit;
    line.error = "kalku3: " + what + " (kalku3 --help lists the options)";
    return line;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
      line.action = Action::kHelp;
      return line;
    }
    if (arg == L"--version") {
      line.action = Action::kVersion;
      return line;
    }
    const std::wstring name = arg.substr(0, arg.find(L'='));
    if (name == L"--integer") {
      if (name.size() != arg.size()) return wrong("--integer takes no value");
      line.options.integer = true;
    } else if (name == L"--full-screen") {
      if (name.size() != arg.size()) return wrong("--full-screen takes no value");
      line.options.full_screen = true;
    } else if (name == L"--dir") {
      std::wstring value;
      if (name.size() != arg.size()) {
        value = arg.substr(name.size() + 1);  // --dir=FOLDER
      } else if (i + 1 < args.size()) {
        value = args[++i];  // --dir FOLDER
      }
      if (value.empty()) return wrong("--dir needs a FOLDER");
      line.options.dir = value;
    } else if (name == L"--log") {
      files::LogSetting log;
      const std::string value = name.size() != arg.size() ? Utf8(arg.substr(name.size() + 1)) : std::string();
      if (!files::ParseLogSetting(value, log)) return wrong("--log takes on, no-full-name or off");
      line.options.log = value;
    } else if (arg.empty() || arg[0] != L'-') {
      return wrong("unexpected argument '" + Utf8(arg) + "'");
    } else {
      return wrong("unknown option '" + Utf8(arg) + "'");
    }
  }
  return line;
}

std::string HelpText(const std::string& folder_now) {
  return "Usage: kalku3 [OPTION]...\n"
         "Kalkulonia 3 - Hanoi torony: the Tower of Hanoi for pupils, in a window, with the list "
         "of the ten best results.\n\n"
         "Options:\n"
         "  --dir FOLDER     keep the list in FOLDER (created when missing), e.g. a class folder\n"
         "                   on a share: --dir \\\\server\\share\\5b\n"
         "  --integer        show the picture only at whole multiples of 640 x 480\n"
         "  --full-screen    start full screen (Alt+Enter switches between the two)\n"
         "  --log=on|no-full-name|off\n"
         "                   what the game log keeps: everything, all but the account's full\n"
         "                   name, or nothing\n"
         "  --help           show this help and end\n"
         "  --version        show the version and end\n\n"
         "The folder: the program keeps its list, kalku3.dat, in the folder it works in:\n"
         "  1. FOLDER, when --dir FOLDER is given;\n"
         "  2. else the folder of kalku3.exe, when it holds myfont.dat and may be written\n"
         "     (a USB stick, a network drive);\n"
         "  3. else %APPDATA%\\kalku3.\n"
         "A folder without myfont.dat gets a copy of the one beside kalku3.exe. Delete\n"
         "kalku3.dat there to start a new list. Several copies of the program, on Windows\n"
         "and on Linux, may share one folder.\n"
         "This start would use: " +
         folder_now +
         "\n\n"
         "Exit codes:\n"
         "  0        the normal end (and the start-up failures the program reports)\n"
         "  1        the window could not be opened\n"
         "  2        a wrong command line\n"
         "  3        the folder cannot be created or written\n" +
         ends::kProgramExitCodes;
}

std::string VersionText() {
  return std::string("kalku3 ") + KALKU3_VERSION + " (Kalkulonia 3 - Hanoi torony, v.1999.4.22)\n";
}

}  // namespace winhost

// The Windows host's command line.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/windows/options.h"

#include "files/game_log.h"
#include "hosts/windows/messages.h"
#include "messages/messages.h"

#include <utility>

#ifndef KALKU3_VERSION
// Turns the argument list into a CommandLine and builds the help and version texts. Nothing is
// printed or ended here: ParseCommandLine returns an action, the options and perhaps an error
// line, and acting on them is left to the caller. Visible text goes through Tr, and Format puts
// values in its numbered places. The version is the build's KALKU3_VERSION, or this fallback when
// the build defines none.
#define KALKU3_VERSION "unknown"
#endif

namespace winhost {

using messages::Format;
using messages::Tr;

// Reads from left to right, and the first help, version or mistake ends the reading. No arguments
// give kRun with the defaults; a repeated option keeps its last value.
CommandLine ParseCommandLine(const std::vector<std::wstring>& args) {
  CommandLine line;
  // Fills in `line` and returns a copy, so `return wrong(...)` both reports and stops.
  // Untranslated, --foo gives "kalku3: unknown option '--foo' (kalku3 --help lists the options)".
  auto wrong = [&](const std::string& what) {
    line.action = Action::kExit;
    line.error = "kalku3: " + Format(Tr("{1} (kalku3 --help lists the options)"), {what});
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
    // Without a '=' find gives npos and the name is the whole argument, so equal sizes below mean
    // that no value was attached. Only the first '=' splits: --dir=a=b has the value a=b.
    const std::wstring name = arg.substr(0, arg.find(L'='));
    if (name == L"--integer") {
      if (name.size() != arg.size()) return wrong(Format(Tr("{1} takes no value"), {"--integer"}));
      line.options.integer = true;
    } else if (name == L"--full-screen") {
      if (name.size() != arg.size()) return wrong(Format(Tr("{1} takes no value"), {"--full-screen"}));
      line.options.full_screen = true;
    } else if (name == L"--dir") {
      std::wstring value;
      if (name.size() != arg.size()) {
        value = arg.substr(name.size() + 1);  // --dir=FOLDER
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, and steps over it so that the loop does
        // not read it again.
        value = args[++i];  // --dir FOLDER
      }
      // Catches --dir as the last argument as well as --dir= with nothing after it.
      if (value.empty()) return wrong(Format(Tr("{1} needs a {2}"), {"--dir", Tr("FOLDER")}));
      line.options.dir = value;
    } else if (name == L"--log") {
      // Parsed only to check the value; the options keep the text itself. The value must follow a
      // '=', as the next argument is not taken for it.
      files::LogSetting log;
      const std::string value = name.size() != arg.size() ? Utf8(arg.substr(name.size() + 1)) : std::string();
      if (!files::ParseLogSetting(value, log)) return wrong(Tr("--log takes on, no-full-name or off"));
      line.options.log = value;
    } else if (arg.empty() || arg[0] != L'-') {
      // An empty argument is reported here too, as a stray word and not as an option.
      return wrong(Format(Tr("unexpected argument '{1}'"), {Utf8(arg)}));
    } else {
      return wrong(Format(Tr("unknown option '{1}'"), {Utf8(arg)}));
    }
  }
  return line;
}

std::string HelpText(const std::string& folder_now) {
  // The options' two columns, padded with spaces: a console and the help's window show
  // letters of one width. Every line is short enough for either.
  const std::pair<std::string, const char*> rows[] = {
      {std::string("--dir ") + Tr("FOLDER"), Tr("keep the list in FOLDER (created when missing),")},
      {"", Tr("e.g. a class folder: --dir \\\\server\\share\\5b")},
      {"--integer", Tr("the picture only at whole multiples of 640 x 480")},
      {"--full-screen", Tr("start full screen (Alt+Enter switches)")},
      {"--log=on|no-full-name|off", ""},
      {"", Tr("what the game log keeps: everything, all but")},
      {"", Tr("the account's full name, or nothing")},
      {"--help", Tr("show this help and end")},
      {"--version", Tr("show the version and end")},
  };
  std::string options;
  // Pads the left column to 15 characters: --integer has 9 and gets 6 spaces. A longer one would
  // get a single space, but the 25 of the --log row have no text beside them; its explanation
  // stands in the rows below, whose left side is empty.
  for (const auto& [left, right] : rows)
    options +=
        "  " + left + (*right != '\0' ? std::string(left.size() < 15 ? 15 - left.size() : 1, ' ') + right : "") + "\n";
  const std::string codes = Tr(ends::kProgramExitCodes);
  // Passed as {1}, so that translations of the exit codes need not repeat the exact spacing.
  const char* gap = "        ";
  return Format(Tr("Usage: kalku3 [OPTION]...\n"
                   "Kalkulonia 3 - Hanoi torony: the Tower of Hanoi for pupils,\n"
                   "with the list of the ten best results.\n\n"
                   "Options:\n"),
                {}) +
         options +
         Format(Tr("\nThe folder: the program keeps its list, kalku3.dat, in:\n"
                   "  1. FOLDER, when --dir FOLDER is given;\n"
                   "  2. else the class folder the installer was given;\n"
                   "  3. else the folder of kalku3.exe, when it holds myfont.dat\n"
                   "     and may be written (a USB stick, a network drive);\n"
                   "  4. else %APPDATA%\\kalku3.\n"
                   "A folder without myfont.dat gets a copy of the one beside\n"
                   "kalku3.exe. Delete kalku3.dat there to start a new list.\n"
                   "Several copies, on Windows and on Linux, may share one folder.\n"
                   "This start would use: {1}\n\n"
                   "Exit codes:\n"),
                {folder_now}) +
         Format(Tr("  0{1}the normal end (and the start-up failures it reports)\n"
                   "  1{1}the window could not be opened\n"
                   "  2{1}a wrong command line\n"
                   "  3{1}the folder cannot be created or written\n"),
                {gap}) +
         codes;
}

// Only the first version comes from KALKU3_VERSION; the one in brackets is fixed text. The line
// brings its own line end.
std::string VersionText() {
  return Format(Tr("kalku3 {1} (Kalkulonia 3 - Hanoi torony, v.1999.4.22)\n"), {KALKU3_VERSION});
}

}  // namespace winhost

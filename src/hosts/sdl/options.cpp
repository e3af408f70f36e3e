// The window host's command line.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/sdl/options.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "files/class_folder.h"
#include "files/game_log.h"
#include "hosts/sdl/folders.h"
#include "machine/host.h"
#include "messages/messages.h"

#ifndef KALKU3_VERSION
// A build may define this as a string literal; without one, --version prints "kalku3 unknown".
#define KALKU3_VERSION "unknown"
#endif

namespace sdlhost {

using messages::Format;
using messages::N_;
using messages::Tr;

namespace {

// One option: its name, the name of its value (nullptr for a switch), its --help line and
// what it sets. The value's name and the line are English, shown through Tr.
struct OptionSpec {
  const char* name;
  const char* value;
  const char* help;
  // A lambda that captures nothing converts to this plain function pointer, which lets the table
  // be constexpr. A switch is called with a null `value`, so its setter must not read it.
  void (*set)(Options& options, const char* value);
};

constexpr OptionSpec kOptions[] = {
    {"--dir", N_("FOLDER"), N_("keep the list in FOLDER (created when missing), e.g. a class folder on a share"),
     [](Options& o, const char* v) { o.dir = v; }},
    {"--integer", nullptr, N_("show the picture only at whole multiples of 640 x 480 (sharper, smaller)"),
     [](Options& o, const char*) { o.integer = true; }},
    {"--full-screen", nullptr, N_("start full screen (Alt+Enter switches between window and full screen)"),
     [](Options& o, const char*) { o.full_screen = true; }},
    {"--log", "on|no-full-name|off",
     N_("what the game log keeps of each game: everything, all but the account's full name, or nothing"),
     [](Options& o, const char* v) { o.log = v; }},
};

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, std::FILE* err) {
  CommandLine line;
  auto wrong = [&](const std::string& what) {
    std::fprintf(err, "kalku3: %s\n", Format(Tr("{1} (kalku3 --help lists the options)"), {what}).c_str());
    line.action = Action::kExit;
    return line;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.action = Action::kHelp;
      return line;
    }
    if (arg == "--version") {
      line.action = Action::kVersion;
      return line;
    }
    const std::string_view name = arg.substr(0, arg.find('='));
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& o : kOptions)
      if (name == o.name) spec = &o;
    if (spec == nullptr) {
      if (arg.empty() || arg[0] != '-') return wrong(Format(Tr("unexpected argument '{1}'"), {arg}));
      return wrong(Format(Tr("unknown option '{1}'"), {arg}));
    }
    const char* value = nullptr;
    if (spec->value == nullptr) {
      if (name.size() != arg.size()) return wrong(Format(Tr("{1} takes no value"), {spec->name}));
    } else if (name.size() != arg.size()) {
      value = argv[i] + name.size() + 1;  // --dir=FOLDER
    } else if (i + 1 < argc) {
      // --dir FOLDER. An option in its place is a forgotten value, not a folder of that name
      // (one whose name begins with '-' is given as --dir=NAME or --dir ./NAME).
      if (argv[i + 1][0] == '-')
        return wrong(Format(Tr("{1} needs a {2}, not '{3}'"), {spec->name, Tr(spec->value), argv[i + 1]}));
      value = argv[++i];
    }
    if (spec->value != nullptr && (value == nullptr || *value == '\0'))
      return wrong(Format(Tr("{1} needs a {2}"), {spec->name, Tr(spec->value)}));
    spec->set(line.options, value);
  }
  files::LogSetting log;
  if (!files::ParseLogSetting(line.options.log, log)) return wrong(Tr("--log takes on, no-full-name or off"));
  return line;
}

void PrintHelp(std::FILE* out, const std::string& folder_now) {
  std::fputs(Tr("Usage: kalku3 [OPTION]...\n"
                "Kalkulonia 3 - Hanoi torony: the Tower of Hanoi for pupils, in a window, with the list of the "
                "ten best results.\n\nOptions:\n"),
             out);
  for (const OptionSpec& o : kOptions) {
    std::string left = o.name;
    if (o.value != nullptr) left += std::string(" ") + Tr(o.value);
    if (left.size() > 16) std::fprintf(out, "  %s\n  %-16s %s\n", left.c_str(), "", Tr(o.help));
    else std::fprintf(out, "  %-16s %s\n", left.c_str(), Tr(o.help));
  }
  std::fprintf(out, "  %-16s %s\n  %-16s %s\n", "--help", Tr("show this help and end"), "--version",
               Tr("show the version and end"));
  std::fputs(Format(Tr("\nThe folder: the program keeps its list, kalku3.dat, in the folder it works in:\n"
                       "  1. FOLDER, when --dir FOLDER is given;\n"
                       "  2. else the current folder, when it holds myfont.dat;\n"
                       "  3. else $XDG_DATA_HOME/kalku3 (by default ~/.local/share/kalku3).\n"
                       "A folder without myfont.dat gets a copy of the installed one. Delete kalku3.dat\n"
                       "there to start a new list. Several copies of the program may share one folder.\n"
                       "This start would use: {1}\n"),
                    {folder_now})
                 .c_str(),
             out);
  std::fputs(Tr("\nExit codes:\n"
                "  0        the normal end (and the start-up failures the program reports)\n"
                "  1        no display, or the window could not be opened\n"
                "  2        a wrong command line\n"
                "  3        the folder cannot be created or written\n"),
             out);
  std::fputs(Tr(ends::kProgramExitCodes), out);
}

void PrintVersion(std::FILE* out) {
  std::fputs(
      Format(Tr("kalku3 {1} (Kalkulonia 3 - Hanoi torony, v.1999.4.22)\n"
                "Copyright 2026 the kalku3 team.\n"
                "License GPL-3.0-or-later: the GNU GPL, version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                "The glyph font is under the X11 licence, the title font under the Hershey fonts' terms;\n"
                "the copyright file installed with the program gives each file's licence.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n"),
             {KALKU3_VERSION})
          .c_str(),
      out);
}

namespace {

// The program's own path, for finding the installed data.
std::string ProgramPath(const char* argv0) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // is refused as possibly incomplete. The sign is tested first, since -1 cast to size_t would be
  // huge.
  if (n > 0 && static_cast<std::size_t>(n) < buf.size()) return buf.substr(0, static_cast<std::size_t>(n));
  return argv0 != nullptr ? argv0 : "kalku3";
}

}  // namespace

int StartUp(int argc, char** argv, Options& options, std::string* failure, std::string* notice) {
  messages::Use(messages::LanguageFromEnvironment());
  const CommandLine line = ParseCommandLine(argc, argv, stderr);
  if (line.action == Action::kExit) return kExitCommandLine;
  if (line.action == Action::kVersion) {
    PrintVersion(stdout);
    return 0;
  }
  options = line.options;
  Folder folder;
  std::string error;
  const bool chosen = ChooseFolder(options.dir, folder, error);
  if (line.action == Action::kHelp) {
    PrintHelp(stdout, chosen ? folder.path : error);
    return 0;
  }
  if (chosen) error = PrepareFolder(folder, InstalledGlyphFiles(ProgramPath(argc > 0 ? argv[0] : nullptr)));
  if (error.empty()) {
    const std::string why = pc::DriveFolderProblem(folder.path);
    if (!why.empty()) error = Format(Tr("cannot work in the folder {1}: {2}"), {folder.path, why});
    options.folder = folder.path;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "kalku3: %s\n", error.c_str());
    if (failure != nullptr) *failure = error;
    return kExitFolder;
  }
  // A file this pupil cannot use is said before any game is played (here, and by the caller
  // in the window, `notice`); the program then runs on and meets it as it always would (the
  // glyph file's message, or error 103 at the end).
  std::string unusable = UnusableFile(folder.path);
  // The superuser, whom the system lets write anything, still meets a file the program's DOS
  // treats as read-only by its permission bits: said in the DOS's own judgement.
  // The list is the class folder's view: only its read-only attribute (its owner may not
  // write it) stops a save, as under DOS.
  for (const char* name : {"myfont.dat", "kalku3.dat"}) {
    const bool glyphs = name[0] == 'm';
    if (!unusable.empty() || !(glyphs ? pc::RefusesReadWrite(folder.path, name) : files::ListIsReadOnly(folder.path)))
      continue;
    unusable = Format(Tr("{1} is there, but the game treats it as read-only (as under DOS, it opens it for reading "
                         "and writing), so {2}; fix: chmod u+w,g+w '{1}'"),
                      {folder.path + "/" + name, glyphs ? Tr("the game will say it is not found and will not start")
                                                        : Tr("results cannot be saved")});
  }
  if (!unusable.empty()) {
    std::fprintf(stderr, "kalku3: %s\n", unusable.c_str());
    if (notice != nullptr) *notice = unusable;
  }
  return -1;
}

}  // namespace sdlhost

// Key scripts for the headless runner: checked whole before the program starts, then read
// again line by line and played against virtual time as timed actions.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/host.h"

namespace headless {

struct Action {
  enum Kind { kDown, kUp, kChar, kShot, kQuit, kEnd } kind;
  uint64_t time_ms;  // virtual time at which it happens
  pc::Key key = 0;
  int ch = pc::kNoChar;  // kDown: the character a national keyboard driver gives with the key;
                         // kChar: the CWI-2 byte typed without a key
  std::string file;      // kShot: the PNG to write
};

struct Script {
  std::vector<Action> actions;  // in time order; the last one is kEnd
  uint32_t cpu_passes_per_ms = 1000000;
};

// The largest script the runner reads.
inline constexpr std::size_t kMaxScriptBytes = 4 * 1024 * 1024;

// Parses a script line by line, adding each line's actions to `script.actions` (which the
// caller may take away between lines: the parser keeps only where the script's time stands).
class ScriptParser {
 public:
  explicit ScriptParser(Script& script);
  ~ScriptParser();
  ScriptParser(const ScriptParser&) = delete;
  ScriptParser& operator=(const ScriptParser&) = delete;
  // The next line (without its line end); on a bad one false, with "line N: what is wrong"
  // in `error`.
  bool Line(std::string raw, std::string& error);
  // After the last line: the end of the script.
  void End();

  class Builder;

 private:
  Script& script_;
  Builder* b_;
  int number_ = 0;
  bool started_ = false;
};

// Parses a whole script; on a bad line returns false with "line N: what is wrong" in `error`.
bool ParseScript(const std::string& text, Script& script, std::string& error);

// A script read line by line from its file (standard input is kept in a temporary file
// first): the whole of it is checked as it opens, then its actions come in order as the
// runner plays them, so a long script costs no more memory than a short one.
class ScriptStream {
 public:
  ScriptStream();
  ~ScriptStream();
  ScriptStream(const ScriptStream&) = delete;
  ScriptStream& operator=(const ScriptStream&) = delete;
  // Opens the script file `name` ("-" for standard input) and checks it. False with what
  // the file says in `read_error` (unreadable, a folder, longer than kMaxScriptBytes), or
  // what ParseScript says of it in `parse_error`.
  bool Open(const std::string& name, std::string& read_error, std::string& parse_error);
  uint32_t cpu_passes_per_ms() const { return cpu_passes_per_ms_; }
  // The next action, in time order (the last one is kEnd); false after it.
  bool Next(Action& action);

 private:
  bool ReadLine(std::string& line);
  std::FILE* file_ = nullptr;
  Script script_;  // the actions of the line being played
  ScriptParser* parser_ = nullptr;
  std::size_t next_ = 0;
  bool ended_ = false;
  uint32_t cpu_passes_per_ms_ = 1000000;
};

// Text from a script as it may be shown on a terminal: control bytes (and bytes that are
// not UTF-8) escaped as \xNN, cut after `limit` characters with "...".
std::string Shown(const std::string& text, std::size_t limit = 80);

// The key of a script key name (A..Z, 0..9, Esc, Enter, Kp0..Kp9, ...); false if unknown.
bool KeyByName(const std::string& name, pc::Key& key);

}  // namespace headless

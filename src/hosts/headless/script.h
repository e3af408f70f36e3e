// Key scripts for the headless runner: parsed whole before the program starts, then played
// against virtual time as a list of timed actions.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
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

// Reads the script file `name` ("-" for standard input) whole; false with what is wrong in
// `error` for a folder, an unreadable file or one longer than kMaxScriptBytes.
bool ReadScript(const std::string& name, std::string& text, std::string& error);

// Parses a script; on a bad line returns false with "line N: what is wrong" in `error`.
bool ParseScript(const std::string& text, Script& script, std::string& error);

// Text from a script as it may be shown on a terminal: control bytes (and bytes that are
// not UTF-8) escaped as \xNN, cut after `limit` characters with "...".
std::string Shown(const std::string& text, std::size_t limit = 80);

// The key of a script key name (A..Z, 0..9, Esc, Enter, Kp0..Kp9, ...); false if unknown.
bool KeyByName(const std::string& name, pc::Key& key);

}  // namespace headless

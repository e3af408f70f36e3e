// The headless runner's key-script parser on arbitrary text. A script it takes must be one
// the runner can play: actions in time order ending with the end mark, every key one the
// keyboard has (its held-key table has 300h entries), characters as bytes, a processor of at
// least one pass a millisecond. A script it refuses names the line. Parsing is a function
// of the text alone.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hosts/headless/script.h"

namespace {

bool SameScript(const headless::Script& a, const headless::Script& b) {
  if (a.cpu_passes_per_ms != b.cpu_passes_per_ms || a.actions.size() != b.actions.size()) return false;
  for (size_t i = 0; i < a.actions.size(); ++i) {
    const headless::Action &x = a.actions[i], &y = b.actions[i];
    if (x.kind != y.kind || x.time_ms != y.time_ms || x.key != y.key || x.ch != y.ch || x.file != y.file) return false;
  }
  return true;
}

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  headless::Script script;
  std::string error;
  const bool ok = headless::ParseScript(text, script, error);
  if (!ok) {
    FUZZ_CHECK(error.rfind("line ", 0) == 0, "error without its line: '%s'", error.c_str());
    const unsigned long line = std::strtoul(error.c_str() + 5, nullptr, 10);
    FUZZ_CHECK(line >= 1 && line <= Lines(text), "error names line %lu of %zu", line, Lines(text));
  } else {
    FUZZ_CHECK(!script.actions.empty() && script.actions.back().kind == headless::Action::kEnd, "no end mark");
    FUZZ_CHECK(script.cpu_passes_per_ms >= 1, "cpu %u", script.cpu_passes_per_ms);
    uint64_t t = 0;
    for (size_t i = 0; i < script.actions.size(); ++i) {
      const headless::Action& a = script.actions[i];
      FUZZ_CHECK(a.time_ms >= t, "action %zu at %llu ms before its predecessor at %llu ms", i,
                 static_cast<unsigned long long>(a.time_ms), static_cast<unsigned long long>(t));
      t = a.time_ms;
      FUZZ_CHECK(a.kind != headless::Action::kEnd || i + 1 == script.actions.size(), "end mark inside the script");
      if (a.kind == headless::Action::kDown || a.kind == headless::Action::kUp) {
        // A make code 01h..7Fh, with the E0 prefix or not, or Pause.
        const bool key_ok = a.key == pc::kPauseKey || (a.key < 0x200 && (a.key & 0xFF) < 0x80 && (a.key & 0x7F) != 0);
        FUZZ_CHECK(key_ok, "action %zu: key %#x", i, a.key);
        FUZZ_CHECK(a.ch == pc::kNoChar || (a.ch >= 0x80 && a.ch <= 0xFF), "action %zu: character %d", i, a.ch);
      }
      if (a.kind == headless::Action::kShot) FUZZ_CHECK(!a.file.empty(), "shot without a file");
    }
  }
  headless::Script again;
  std::string error_again;
  FUZZ_CHECK(headless::ParseScript(text, again, error_again) == ok && error_again == error && SameScript(script, again),
             "a second parse of the same text differs");
  return 0;
}

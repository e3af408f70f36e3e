// The whole program, from its start to its end, under a stream of keyboard events with
// timings from the fuzz input, on a virtual-time host like the headless runner's.
//
// It must never crash or hang, and must always end through one of its own ends: RunProgram
// returning 0, an I/O error's run-time error (100..162) or 200 with its line written, a
// failed save's line after the banner with the failing step's code, or 255 after "^C".
// Along the way the board stays a board (at most five disks a peg, each on a larger one,
// the five sizes all there), no picture byte leaves 0..15, no "kalku3.new" is left behind,
// and the score file is, at the end, what it was at the start or exactly the table the
// program held (its save never leaves a short or mixed file).
//
// The input never has the last word on time: 2 s of virtual time after its last event the
// host asks the program to end, as the window's close button does, then taps Space and
// Enter every half second (the key that ends a Pause, the release that a game's wait for
// Enter and Space to come up may be waiting for). A program still running 60 s after the
// close request is a hang.
//
// KALKU3_FUZZ_VERBOSE=1 in the environment: each run's end, exit code and first rank on stderr.
//
// Input: byte 0: bits 0..1 the processor (passes a millisecond: 10^6, 500, 3 * 10^6, 4 * 10^9);
// bits 2..3 the score file at the start (none, the default list, a list of ten 31-move
// results, a 100-byte file); bits 4..7 a fault (12: the disk takes no byte, 13: it takes 120
// bytes, 14: every transfer fails, 15: no graphics adapter; below 12: none). Then records of
// three bytes [delay, key, flags] (at most 400 of them, none after a minute):
//   delay: ms before the event (flags bit 7: in 20 ms steps);
//   key: the scan code (bits 0..6);
//   flags bits 0..1: 0 tap (down, up 60 ms later), 1 down, 2 up, 3 the host's own repeat;
//   bit 2: an extended key (E0 prefix); bit 3: with a national driver's character;
//   bit 4: instead of a key, by bits 0..1: 0 the close request, 1 Pause, 2 the 31 key taps
//   of an optimal game from the start position, 3 the keyboard's typematic repeat on or off.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "puzzle/board.h"
#include "scores/score_table.h"
#include "shell/program.h"
#include "support/optimal_game.h"

namespace {

using pc::MsToClocks;

using namespace pc::keys;
constexpr uint8_t kNationalChars[] = {0x94, 0x99, 0x81, 0x9A, 0xA2, 0x95, 0x93, 0xA7, 0xA3,
                                      0x97, 0x82, 0x90, 0xA0, 0x8F, 0x96, 0x98, 0xA1, 0x8D};
constexpr uint64_t kEndAfterMs = 2000, kNudgeMs = 500, kHangMs = 60000;
// What one input may ask for: a few hundred events within a minute of virtual time (a held
// key repeats 10.9 times a second, and every repeat of an arrow in a game is a move drawn).
constexpr size_t kMaxEvents = 400;
constexpr uint64_t kMaxInputMs = 60000;

struct Hang {};

fuzz::Host host;
std::string start_file;  // the score file at the start, empty for none
bool start_file_present;

void Tap(uint64_t at, pc::Key key, int ch = pc::kNoChar) {
  host.At(at, [=] { pc::Current().keyboard.Press(key, host.now(), ch); });
  host.At(at + MsToClocks(60), [=] { pc::Current().keyboard.Release(key, host.now()); });
}

// The board between two steps of a game: every peg's disks smaller upwards, five sizes in
// all (one of them lifted while the game holds one), or the board never set up.
void CheckBoard() {
  int total = 0;
  bool seen[6] = {};
  for (int peg = 1; peg <= 3; ++peg) {
    const PegRecord& p = Board.Pegs[peg];
    FUZZ_CHECK(p.Count <= 5, "peg %d holds %d disks", peg, p.Count);
    for (int level = 6 - p.Count; level <= 5; ++level) {
      const int size = p.Slots[level];
      FUZZ_CHECK(size >= 1 && size <= 5 && !seen[size], "peg %d level %d: disk %d", peg, level, size);
      seen[size] = true;
      if (level < 5) FUZZ_CHECK(size < p.Slots[level + 1], "peg %d: disk %d on disk %d", peg, size, p.Slots[level + 1]);
    }
    total += p.Count;
  }
  if (total == 0) return;  // before the first game
  FUZZ_CHECK(total == 5 || (total == 4 && !seen[Board.CursorSize]), "%d disks on the pegs, cursor disk %d", total,
             Board.CursorSize);
  FUZZ_CHECK(Board.CursorPeg >= 1 && Board.CursorPeg <= 3, "cursor on peg %d", Board.CursorPeg);
}

std::string DefaultList() {
  std::string bytes;
  for (int k = 0; k < 10; ++k) {
    uint8_t r[25] = {10, 'i', 's', 'm', 'e', 'r', 'e', 't', 'l', 'e', 'n'};
    r[21] = 999 & 0xFF, r[22] = 999 >> 8, r[23] = 999 & 0xFF, r[24] = 999 >> 8;
    bytes.append(reinterpret_cast<const char*>(r), 25);
  }
  return bytes;
}

std::string FastList() {
  std::string bytes;
  for (int k = 0; k < 10; ++k) {
    uint8_t r[25] = {4, 'A', 'n', 'n', 'a'};
    r[21] = 31, r[23] = static_cast<uint8_t>(1 + k);
    bytes.append(reinterpret_cast<const char*>(r), 25);
  }
  return bytes;
}

bool InRange(int code) { return code == 0 || code == 200 || code == 255 || (code >= 100 && code <= 162); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::WorkDirectory in_work_directory("program");
  static const bool glyphs_written = [] {
    fuzz::WriteWhole("myfont.dat", fuzz::ShippedGlyphFile().data(), fuzz::ShippedGlyphFile().size());
    return true;
  }();
  (void)glyphs_written;

  fuzz::Reader in{data, size};
  const uint8_t setup = in.U8();
  static constexpr uint32_t kCpu[4] = {1000000, 500, 3000000, 4000000000u};
  const int file_kind = (setup >> 2) & 3;
  const int fault = setup >> 4;
  start_file_present = file_kind != 0;
  start_file = file_kind == 1   ? DefaultList()
               : file_kind == 2 ? FastList()
               : file_kind == 3 ? std::string(100, 'x')
                                : "";
  ::unlink("kalku3.new");
  ::unlink("kalku3.dat");
  if (start_file_present) fuzz::WriteWhole("kalku3.dat", start_file.data(), start_file.size());

  host = fuzz::Host();
  pc::Core& m = host.PowerOn().core();
  pc::current_core = &m;
  m.cpu_passes_per_ms = kCpu[setup & 3];
  if (fault == 12) m.faults.disk_write_budget = 0;
  if (fault == 13) m.faults.disk_write_budget = 120;
  if (fault == 14) m.faults.disk_failure = true;
  if (fault == 15) m.faults.graphics_init = true;
  fuzz::ResetProgramGlobals();

  // The events, at absolute virtual times.
  uint64_t t = 0;
  for (size_t n = 0; n < kMaxEvents && in.Left() >= 3 && t < MsToClocks(kMaxInputMs); ++n) {
    const uint8_t delay = in.U8(), key_byte = in.U8(), flags = in.U8();
    t += MsToClocks((flags & 0x80) ? 20u * delay : delay);
    const pc::Key key = static_cast<pc::Key>((key_byte & 0x7F) | ((flags & 4) ? pc::kExtended : 0));
    const int ch = (flags & 8) ? kNationalChars[key_byte % sizeof kNationalChars] : pc::kNoChar;
    if (flags & 0x10) {
      switch (flags & 3) {
        case 0: host.At(t, [] { pc::Current().close_requested = true; }); break;
        case 1: Tap(t, pc::kPauseKey); break;
        case 2:
          for (pc::Key k : OptimalGameKeys(3, kUp, kDown)) {
            Tap(t, k);
            t += MsToClocks(120);
          }
          break;
        case 3: host.At(t, [] { pc::Current().keyboard.typematic = !pc::Current().keyboard.typematic; }); break;
      }
      continue;
    }
    switch (flags & 3) {
      case 0: Tap(t, key, ch); break;
      case 1: host.At(t, [=] { pc::Current().keyboard.Press(key, host.now(), ch); }); break;
      case 2: host.At(t, [=] { pc::Current().keyboard.Release(key, host.now()); }); break;
      case 3: host.At(t, [=] { pc::Current().keyboard.Repeat(key, host.now(), ch); }); break;
    }
  }

  // The end: the close request, the nudges, the limit.
  const uint64_t close_at = t + MsToClocks(kEndAfterMs);
  host.At(close_at, [] { pc::Current().close_requested = true; });
  for (uint64_t k = 1; k * kNudgeMs < kHangMs; ++k) Tap(close_at + MsToClocks(k * kNudgeMs), k % 2 ? kSpace : kEnter);
  host.At(close_at + MsToClocks(kHangMs), [] { throw Hang{}; });
  host.on_idle = CheckBoard;

  int code = -1;
  try {
    code = RunProgram(ProgramMain);
  } catch (const Hang&) {
    FUZZ_CHECK(false, "the program still runs %llu s of virtual time after the close request",
               static_cast<unsigned long long>(kHangMs / 1000));
  }

  if (std::getenv("KALKU3_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "exit %d at %.3f virtual s, rank 1: '%.*s' %d moves %u s, text: '%s'\n", code,
                 static_cast<double>(host.now()) / pc::kPitHz, ScoreTable[1].Name.length,
                 reinterpret_cast<const char*>(ScoreTable[1].Name.chars), ScoreTable[1].Moves, ScoreTable[1].Seconds,
                 host.text.c_str());
  }
  // A failed save at the end says so in its own line after the banner; any other I/O
  // error ends with its run-time error line.
  const bool save_failed = host.text.find("Hiba a n\x82vsor ment\x82s\x82n\x82l (kalku3.dat): ") != std::string::npos;
  // A failed save's code is the failing step's DOS code: 3, 4, 5, 101 or 150 + n.
  FUZZ_CHECK(InRange(code) || (save_failed && code >= 3 && code <= 5), "exit code %d", code);
  if (code == 255)
    FUZZ_CHECK(host.text.size() >= 4 && host.text.compare(host.text.size() - 4, 4, "^C\r\n") == 0,
               "exit 255 without ^C: '%s'", host.text.c_str());
  if (code >= 100 && code != 255 && !save_failed) {
    char line[40];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:", code);
    FUZZ_CHECK(host.text.find(line) != std::string::npos, "exit %d without its line: '%s'", code, host.text.c_str());
  }
  if (save_failed) FUZZ_CHECK(code != 0, "a failed save said, but exit 0");
  FUZZ_CHECK(!fuzz::Exists("kalku3.new"), "kalku3.new left behind (exit %d)", code);
  for (const auto& row : m.video.pixels)
    for (uint8_t p : row) FUZZ_CHECK(p < 16, "a picture byte %d", p);
  CheckBoard();

  const std::string table(reinterpret_cast<const char*>(&ScoreTable), sizeof ScoreTable);
  const bool exists = fuzz::Exists("kalku3.dat");
  const std::string now = exists ? fuzz::ReadWhole("kalku3.dat") : "";
  if (start_file_present) {
    FUZZ_CHECK(exists && (now == start_file || now == table),
               "the score file is neither the old one nor the table"
               " (%zu bytes, exit %d)",
               now.size(), code);
  }
  if (fault < 12 && code == 0) FUZZ_CHECK(exists && now == table, "a clean end did not save the table");
  return 0;
}

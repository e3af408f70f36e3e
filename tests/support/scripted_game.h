// A whole run of the program for in-process tests: the title menu, an optimal game with the
// clock running, a name typed into the list, the list, and the end through Esc; played in a
// scratch folder that holds the glyph file.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "machine/host.h"

namespace scripted {

constexpr pc::Key kEsc = 0x01, kOne = 0x02, kEnter = 0x1C, kSpace = 0x39;
constexpr pc::Key kUp = pc::kExtended | 0x48, kDown = pc::kExtended | 0x50, kLeft = pc::kExtended | 0x4B,
                  kRight = pc::kExtended | 0x4D;

struct Press {
  uint64_t at_ms;
  pc::Key key;
  int ch;
};

// The presses of the run, each held 60 ms and followed by 60 ms without a key.
inline std::vector<Press> WholeRun() {
  std::vector<Press> presses;
  uint64_t t = 500;  // the title menu is up
  auto press = [&](pc::Key key, int ch = pc::kNoChar, uint64_t then_ms = 0) {
    presses.push_back({t, key, ch});
    t += 120 + then_ms;
  };
  press(kOne, '1', 200);
  // The moves of the optimal game onto the right peg, as the play loop's keys select, lift,
  // carry and drop the disks.
  std::vector<std::pair<int, int>> moves;
  auto hanoi = [&](auto& self, int n, int from, int to, int via) -> void {
    if (n == 0) return;
    self(self, n - 1, from, via, to);
    moves.emplace_back(from, to);
    self(self, n - 1, via, to, from);
  };
  hanoi(hanoi, 5, 1, 3, 2);
  int count[4] = {0, 5, 0, 0}, selected = 1;
  for (auto [from, to] : moves) {
    while (selected != from) {
      const int d = from > selected ? 1 : -1;
      press(d > 0 ? kRight : kLeft);
      selected = count[selected + d] != 0 ? selected + d : selected + 2 * d;
    }
    press(kUp);
    for (int hover = from; hover != to; hover += to > hover ? 1 : -1) press(to > hover ? kRight : kLeft);
    press(kDown);
    --count[from];
    ++count[to];
    selected = to;
  }
  t += 1500;  // the congratulation panel, then the name entry
  for (char c : std::string("KISS")) {
    constexpr pc::Key kLetter[] = {0x25 /*K*/, 0x17 /*I*/, 0x1F /*S*/};
    press(c == 'K' ? kLetter[0] : c == 'I' ? kLetter[1] : kLetter[2], c);
  }
  press(kEnter, 13, 200);
  press(kSpace, ' ', 300);  // leaves the list
  press(kEsc, 27, 300);     // ends the program
  return presses;
}

// Runs the test body in a fresh folder with the glyph file, and goes back afterwards.
class ScratchFolder {
 public:
  ScratchFolder() : back_(std::filesystem::current_path()) {
    char tmpl[] = "/tmp/kalku3-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::copy_file(KALKU3_SOURCE_DIR "/data/myfont.dat", dir_ / "myfont.dat");
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(back_);
    std::filesystem::remove_all(dir_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path back_, dir_;
};

}  // namespace scripted

// An optimal game from the set-up, for the in-process tests and the fuzzer: the key taps of
// the 31 moves that carry the five disks from peg 1 to another peg.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <utility>
#include <vector>

#include "machine/host.h"

// The keys of the optimal game that builds the tower on peg `to` (2 or 3), as the play loop
// takes them from the selection on peg 1: for each move the arrows to the peg it lifts from
// (the selection jumps over an empty peg), `lift`, the arrows that carry the disk, `drop`.
inline std::vector<pc::Key> OptimalGameKeys(int to, pc::Key lift, pc::Key drop) {
  using pc::keys::kLeft, pc::keys::kRight;
  std::vector<std::pair<int, int>> moves;
  auto hanoi = [&](auto& self, int n, int from, int dest, int via) -> void {
    if (n == 0) return;
    self(self, n - 1, from, via, dest);
    moves.emplace_back(from, dest);
    self(self, n - 1, via, dest, from);
  };
  hanoi(hanoi, 5, 1, to, 5 - to);
  std::vector<pc::Key> keys;
  int count[4] = {0, 5, 0, 0}, selected = 1;
  for (auto [from, dest] : moves) {
    while (selected != from) {
      const int d = from > selected ? 1 : -1;
      keys.push_back(d > 0 ? kRight : kLeft);
      selected = count[selected + d] != 0 ? selected + d : selected + 2 * d;
    }
    keys.push_back(lift);
    for (int hover = from; hover != dest; hover += dest > hover ? 1 : -1) keys.push_back(dest > hover ? kRight : kLeft);
    keys.push_back(drop);
    --count[from];
    ++count[dest];
    selected = dest;
  }
  return keys;
}

// The board model and its drawing.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "puzzle/board.h"

#include "platform/graph.h"

PROGRAM_LOCAL BoardRecord Board{};

namespace {

int PegCentre(uint8_t peg) {
  static constexpr int kCentre[4] = {0, 150, 320, 490};
  return kCentre[peg];
}

int DiskHalfWidth(uint8_t size) { return 10 * size + 7; }

// The top row of a disk's fill at a level; the lifted position is fixed.
int LevelTop(Level level) { return level == 0 ? 265 : 330 + 20 * level; }

}  // namespace

void PlaceDisk(uint8_t size, uint8_t peg, Level level) {
  const int c = PegCentre(peg), w = DiskHalfWidth(size), y = LevelTop(level);
  setfillstyle(SOLID_FILL, size + 1);
  bar(c - w, y, c + w, y + 19);
  setcolor(0);
  rectangle(c - w, y - 1, c + w, y + 19);  // one row above the fill, its last row shared
  if (level > 0) {
    Board.Pegs[peg].Slots[level] = size;
    Board.Pegs[peg].Count = Board.Pegs[peg].Count + 1;
    return;
  }
  setcolor(15);
  rectangle(c - w + 1, y, c + w - 1, y + 18);
  setcolor(0);
  rectangle(c - w + 2, y + 1, c + w - 2, y + 17);
  Board.CursorPeg = peg;
}

void RemoveDisk(uint8_t size, uint8_t peg, Level level) {
  const int c = PegCentre(peg), w = DiskHalfWidth(size), y = LevelTop(level);
  // Kept: exactly the rows PlaceDisk covered, the shared outline rows included: the disk
  // below loses its top outline within this width until a disk is placed here again.
  setfillstyle(SOLID_FILL, 9);
  bar(c - w, y - 1, c + w, y + 19);
  if (level == 0) return;  // the lifted position lies above the rods
  setfillstyle(SOLID_FILL, 13);
  bar(c - 5, y - 1, c + 5, y + 19);
  setfillstyle(SOLID_FILL, 10);
  bar(c - 5, y - 1, c - 4, y + 19);
  bar(c + 4, y - 1, c + 5, y + 19);
  Board.Pegs[peg].Slots[level] = 0;
  Board.Pegs[peg].Count = Board.Pegs[peg].Count - 1;
}

void SelectDisk(uint8_t size, uint8_t peg, Level level) {
  const int c = PegCentre(peg), w = DiskHalfWidth(size), y = 330 + 20 * level;
  setcolor(15);
  rectangle(c - w + 1, y, c + w - 1, y + 18);
  setcolor(0);
  rectangle(c - w + 2, y + 1, c + w - 2, y + 17);
  Board.CursorPeg = peg;
  Board.CursorSize = size;
}

void UnselectDisk(uint8_t size, uint8_t peg, Level level) {
  const int c = PegCentre(peg), w = DiskHalfWidth(size), y = 330 + 20 * level;
  setcolor(size + 1);
  rectangle(c - w + 1, y, c + w - 1, y + 18);
  rectangle(c - w + 2, y + 1, c + w - 2, y + 17);
}

void SetUpBoard() {
  for (uint8_t peg = 1; peg <= 3; ++peg) Board.Pegs[peg].Count = 0;  // slots stay as they are
  for (uint8_t i = 1; i <= 5; ++i) PlaceDisk(i, 1, i);
  SelectDisk(1, 1, 1);
}

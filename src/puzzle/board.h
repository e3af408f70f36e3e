// The puzzle's board: three pegs of up to five disks and the cursor, with the four board
// operations that change the model and draw the change in the same step.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/program_local.h"

// A disk's vertical position: 1 the highest on a peg, 5 resting on the base, 0 lifted.
using Level = uint8_t;

struct PegRecord {
  uint8_t Count;     // disks on the peg, 0..5
  uint8_t Slots[6];  // [1..5]: the size at each level; levels above the top disk are stale
};

struct BoardRecord {
  PegRecord Pegs[4];   // [1..3]: left, middle, right
  int16_t CursorPeg;   // the peg of the selected disk, or the one the lifted disk hovers over
  int16_t CursorSize;  // the size of the selected or lifted disk
};

// The one board of the run.
extern PROGRAM_LOCAL BoardRecord Board;

// Draws the disk at the level (0: lifted and highlighted) and, for levels 1..5, puts it on
// the peg; at level 0 the peg becomes CursorPeg.
void PlaceDisk(uint8_t size, uint8_t peg, Level level);
// Erases the disk's footprint; for levels 1..5 restores the rod behind it and takes the
// disk off the peg.
void RemoveDisk(uint8_t size, uint8_t peg, Level level);
// Draws the highlight frames and makes the disk the cursor's.
void SelectDisk(uint8_t size, uint8_t peg, Level level);
// Paints the highlight frames over in the disk's own colour.
void UnselectDisk(uint8_t size, uint8_t peg, Level level);
// Five disks on peg 1, the smallest selected.
void SetUpBoard();

// One game of the puzzle, from the play screen's first drawing to the return to the menu.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/program_local.h"

// The state of one game, set up when PlayPuzzle starts.
struct GameState {
  bool Holding;           // a disk is lifted
  int16_t MoveCount;      // successful drops
  uint16_t ShownSeconds;  // the ElapsedSeconds the clock shows
  bool Solved;            // the last drop completed the tower on peg 2 or 3
};
extern PROGRAM_LOCAL GameState Game;

// Plays one game; returns with no key waiting and LastKey = 255.
void PlayPuzzle();

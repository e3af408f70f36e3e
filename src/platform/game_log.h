// The game log that the PC's host keeps for the teacher: one line for every solved game.
#pragma once
#include <cstdint>

#include "platform/cp437.h"

// Tells the host that a game was solved in `moves` and `seconds`; `rank` is the place it took
// in the best-pupils list (0 for none), `name` the name typed for it (nullptr when the game
// asked for none). A log that cannot be written stops nothing.
void LogSolvedGame(int16_t moves, uint16_t seconds, int rank, const ShortText* name);

// The game log that the PC's host keeps for the teacher.
#include "platform/game_log.h"

#include <cstring>

#include "machine/machine.h"

void LogSolvedGame(int16_t moves, uint16_t seconds, int rank, const ShortText* name) {
  pc::Machine& m = pc::PC();
  m.SafePoint();
  pc::GameRecord game;
  game.moves = moves;
  game.seconds = seconds;
  game.rank = rank;
  if (name != nullptr) {
    game.named = true;
    game.name_length = name->length > 20 ? 20 : name->length;
    std::memcpy(game.name, name->chars, game.name_length);
  }
  m.host().GameFinished(game);
}

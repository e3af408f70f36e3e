// The play: the play screen, the board set-up, the hooks, and the keyboard-driven loop with
// its move counter and clock.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "puzzle/play.h"

#include <cstdint>

#include "hooks/interrupt_hooks.h"
#include "hooks/last_key.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "puzzle/board.h"
#include "scores/result.h"
#include "screens/glyph_font.h"

PROGRAM_LOCAL GameState Game{};

namespace {

uint8_t TopLevel(int peg) { return static_cast<uint8_t>(6 - Board.Pegs[peg].Count); }

void DrawPlayScreen() {
  cleardevice();
  setfillstyle(SOLID_FILL, 9);
  bar(0, 0, 639, 479);

  setfillstyle(SOLID_FILL, 1);
  bar(7, 10, 630, 157);
  setcolor(11);
  rectangle(7, 10, 630, 157);
  rectangle(8, 11, 629, 156);
  rectangle(5, 8, 632, 159);

  setcolor(11);
  DrawGlyphText(16, 26, T("   Hanoi torony"));
  DrawGlyphText(16, 53, T("   Egy deszkatáblán három rudacska áll. Az elsô rudacskán öt korong nyug-"));
  DrawGlyphText(16, 73, T("szik, melyeknek átmérôje felfelé fokozatosan csökken. Ezeket a korongokat"));
  DrawGlyphText(16, 93, T("a legkevesebb húzással egy másik rudacskára kell áthelyezni. Egy húzásra egy"));
  DrawGlyphText(16, 113, T("korong helyezhetô el valamelyik rudacskán, nagyobb korong azonban soha nem"));
  DrawGlyphText(16, 133, T("kerülhet kisebbre."));

  setcolor(14);
  DrawOutlinedGlyphText(15, 190, T("   Húzások száma: 0"));
  DrawOutlinedGlyphText(15, 215, T("   Idô: 0"));

  setfillstyle(SOLID_FILL, 13);
  bar(20, 450, 620, 460);
  bar(315, 300, 325, 450);
  bar(145, 300, 155, 450);
  bar(485, 300, 495, 450);
  setfillstyle(SOLID_FILL, 10);
  bar(315, 300, 316, 450);
  bar(145, 300, 146, 450);
  bar(485, 300, 486, 450);
  bar(324, 300, 325, 450);
  bar(154, 300, 155, 450);
  bar(494, 300, 495, 450);
  setcolor(10);
  rectangle(20, 450, 620, 451);
  setcolor(0);
  line(20, 449, 620, 449);
}

void RefreshClock() {
  const uint16_t now = ElapsedSeconds;
  if (now == Game.ShownSeconds) return;
  const int n = NumberToText(static_cast<int16_t>(Game.ShownSeconds)).length;
  setfillstyle(SOLID_FILL, 9);
  bar(78, 215, 80 + 8 * n, 231);
  Game.ShownSeconds = now;
  setcolor(14);
  DrawOutlinedGlyphText(79, 215, NumberToText(static_cast<int16_t>(Game.ShownSeconds)));
}

void MoveSelection(int direction) {
  const int peg = Board.CursorPeg;
  int target = 0;
  if (direction < 0) {
    if (peg > 1 && Board.Pegs[peg - 1].Count > 0) {
      target = peg - 1;
    } else if (peg > 2 && Board.Pegs[peg - 2].Count > 0) {
      target = peg - 2;
    }
  } else {
    if (peg < 3 && Board.Pegs[peg + 1].Count > 0) {
      target = peg + 1;
    } else if (peg < 2 && Board.Pegs[peg + 2].Count > 0) {
      target = peg + 2;
    }
  }
  if (target == 0) return;
  UnselectDisk(static_cast<uint8_t>(Board.CursorSize), static_cast<uint8_t>(peg), TopLevel(peg));
  SelectDisk(Board.Pegs[target].Slots[TopLevel(target)], static_cast<uint8_t>(target), TopLevel(target));
}

void LiftDisk() {
  Game.Holding = true;
  const uint8_t size = static_cast<uint8_t>(Board.CursorSize), peg = static_cast<uint8_t>(Board.CursorPeg);
  RemoveDisk(size, peg, TopLevel(peg));
  PlaceDisk(size, peg, 0);
}

void CarryDisk(int direction) {
  const int to = Board.CursorPeg + direction;
  if (to < 1 || to > 3) return;
  const uint8_t size = static_cast<uint8_t>(Board.CursorSize);
  RemoveDisk(size, static_cast<uint8_t>(Board.CursorPeg), 0);
  PlaceDisk(size, static_cast<uint8_t>(to), 0);
}

void DropDisk() {
  const uint8_t size = static_cast<uint8_t>(Board.CursorSize), peg = static_cast<uint8_t>(Board.CursorPeg);
  const PegRecord& target = Board.Pegs[peg];
  // Kept: where the disk came from plays no part: a drop back onto its own peg is a move too.
  const bool allowed = target.Count == 0 || target.Slots[TopLevel(peg)] > size;
  if (!allowed) return;  // nothing drawn, no sound; the disk stays lifted
  Game.Holding = false;
  RemoveDisk(size, peg, 0);
  PlaceDisk(size, peg, static_cast<uint8_t>(5 - target.Count));
  SelectDisk(size, peg, TopLevel(peg));

  const int n = NumberToText(Game.MoveCount).length;
  setfillstyle(SOLID_FILL, 9);
  bar(158, 190, 161 + 8 * n, 206);
  Game.MoveCount = static_cast<int16_t>(Game.MoveCount + 1);
  setcolor(14);
  DrawOutlinedGlyphText(159, 190, NumberToText(Game.MoveCount));

  if (Board.Pegs[peg].Count == 5 && peg > 1) Game.Solved = true;  // only this drop's peg
}

// Arrows by their second byte, as the key table gives them for each state.
void ExtendedKey(uint8_t key) {
  switch (key) {
    case 75:  // Left
      Game.Holding ? CarryDisk(-1) : MoveSelection(-1);
      break;
    case 77:  // Right
      Game.Holding ? CarryDisk(+1) : MoveSelection(+1);
      break;
    case 72:  // Up
      if (!Game.Holding) LiftDisk();
      break;
    case 80:  // Down
      if (Game.Holding) DropDisk();
      break;
    default: break;
  }
}

}  // namespace

void PlayPuzzle() {
  DrawPlayScreen();
  SetUpBoard();

  Game.Holding = false;
  ElapsedSeconds = 0;
  Game.ShownSeconds = 0;
  Game.MoveCount = 0;
  Game.Solved = false;
  // Kept: TickCount keeps what the previous game left, so this game's first second can be short.

  SavedTickVector = GetIntVec(0x1C);
  SetIntVec(0x1C, TickHook);
  InstallKeyboardHook();

  for (;;) {
    RefreshClock();
    if (!KeyPressed()) continue;  // the loop polls without pausing
    LastKey = ReadKey();
    if (LastKey == 0) {
      LastKey = ReadKey();
      ExtendedKey(LastKey);
    } else if (LastKey == 13 || LastKey == 32) {  // Enter, Space
      Game.Holding ? DropDisk() : LiftDisk();
      // One press is one action however long the key is held: wait for Enter and Space to
      // be released, keeping the clock going.
      while (KeyDownTable[28] || KeyDownTable[57]) RefreshClock();  // Enter's, Space's scan codes
    }
    if (LastKey == 27 || Game.Solved) break;  // Esc, or an extended key whose second byte is 27
  }

  RemoveKeyboardHook();
  SetIntVec(0x1C, SavedTickVector);

  if (Game.Solved) ShowGameResult(Game.MoveCount, ElapsedSeconds);

  DiscardWaitingKeys();
  LastKey = 255;  // Kept: so the Esc that ended the game never ends the program
}

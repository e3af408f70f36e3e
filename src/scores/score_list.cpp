// The score list screen.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "scores/score_list.h"

#include "platform/dos.h"
#include "platform/graph.h"
#include "scores/score_table.h"
#include "screens/glyph_font.h"

void ShowScoreList() {
  cleardevice();
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 4);
  // The title's font has no accented letters: the accent of "névsora" is drawn by hand,
  // for the shadow and the face alike. The justification is the title menu's (centred).
  setcolor(8);
  outtextxy(320, 55, T("Legjobbak nevsora"));
  line(376, 51, 379, 46);
  line(375, 51, 378, 46);
  setcolor(12);
  line(374, 53, 377, 48);
  line(373, 53, 376, 48);
  outtextxy(318, 57, T("Legjobbak nevsora"));

  setfillstyle(SOLID_FILL, 1);
  bar(80, 110, 550, 440);
  setcolor(3);
  rectangle(80, 110, 550, 440);
  rectangle(78, 108, 552, 442);

  setcolor(14);
  DrawGlyphText(180, 137, T("Név"));
  DrawGlyphText(343, 137, T("Átrakások száma"));
  DrawGlyphText(491, 137, T("Idô"));

  for (int k = 1; k <= 10; ++k) {
    const int16_t y = static_cast<int16_t>(150 + 25 * k);
    setcolor(k % 2 == 1 ? 6 : 4);
    const ShortText rank = NumberToText(static_cast<int16_t>(k));
    DrawOutlinedGlyphText(static_cast<int16_t>(119 - 8 * rank.length), y, Concat(rank, T(".")));
    DrawOutlinedGlyphText(149, y, NameText(ScoreTable[k]));
    const ShortText moves = NumberToText(ScoreTable[k].Moves);
    DrawOutlinedGlyphText(static_cast<int16_t>(419 - 8 * moves.length), y, moves);
    const ShortText seconds = NumberToText(static_cast<int16_t>(ScoreTable[k].Seconds));
    DrawOutlinedGlyphText(static_cast<int16_t>(499 - 8 * seconds.length), y, Concat(seconds, T(" mp")));
  }
  ReadKey();
}

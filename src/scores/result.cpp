// The result phase and the name entry.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "scores/result.h"

#include "hooks/last_key.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "scores/score_list.h"
#include "scores/score_table.h"
#include "screens/glyph_font.h"

void DrawFace(int16_t x, int16_t y) {
  setcolor(15);
  setfillstyle(SOLID_FILL, 2);
  fillellipse(x, y, 51, 51);
  setfillstyle(SOLID_FILL, 14);
  circle(x, y, 48);
  circle(x, y, 49);
  arc(x, y - 3, 210, 330, 35);
  arc(x, y - 3, 210, 330, 36);
  fillellipse(x - 14, y - 10, 11, 18);
  fillellipse(x + 14, y - 10, 11, 18);
  fillellipse(x, y + 14, 7, 4);
  setfillstyle(SOLID_FILL, 7);
  fillellipse(x - 14, y - 5, 8, 12);
  fillellipse(x + 14, y - 5, 8, 12);
}

void DrawResultPanel() {
  setfillstyle(SOLID_FILL, 10);
  bar(120, 150, 520, 370);
  setcolor(15);
  rectangle(120, 150, 520, 370);
  rectangle(118, 148, 522, 372);
  DrawFace(130, 120);
  DrawFace(320, 120);
  DrawFace(510, 120);
  setcolor(15);
}

void EnterPlayerName(int rank) {
  ScoreName& name = ScoreTable[rank].Name;
  int16_t p = 0;                 // the cursor's cell, always the name's length
  setfillstyle(SOLID_FILL, 10);  // the panel's colour erases cells
  do {
    setcolor(4);
    DrawGlyphText(static_cast<int16_t>(288 + 8 * p), 295, T("?"));
    LastKey = ReadKey();
    if (LastKey == 0) {  // an extended key: its second byte is dropped
      ReadKey();
    } else if (LastKey >= 32) {  // a character
      if (name.length < 20) {
        bar(288 + 8 * p, 295, 296 + 8 * p, 311);
        setcolor(14);
        ShortText typed;
        typed.length = 1;
        typed.chars[0] = LastKey;
        DrawGlyphText(static_cast<int16_t>(288 + 8 * p), 295, typed);
        name.chars[name.length] = LastKey;
        name.length = name.length + 1;
        p = static_cast<int16_t>(p + 1);
      }
    } else if (LastKey == 8 && name.length > 0) {  // Backspace
      bar(280 + 8 * p, 295, 296 + 8 * p, 311);     // the last character's cell and the cursor's
      name.length = name.length - 1;               // Kept: the character stays in its byte
      p = static_cast<int16_t>(p - 1);
    }
  } while (LastKey != 13);  // Enter
}

void ShowGameResult(int16_t moves, uint16_t seconds) {
  Delay(1200);  // the finished tower stays a moment
  DiscardWaitingKeys();
  if (ResultQualifies(moves, seconds)) {
    const int rank = InsertResult(moves, seconds);
    DrawResultPanel();
    DrawOutlinedGlyphText(160, 180, T("Gratulálok !"));
    DrawOutlinedGlyphText(160, 215, T("Sikerült megoldanod ezt a feladatot !"));
    setcolor(6);
    DrawOutlinedGlyphText(160, 245, T("Az átrakások száma és az idôd szerint"));
    DrawOutlinedGlyphText(160, 265, T("bekerültél a legjobb tanulók névsorába."));
    setcolor(15);
    DrawOutlinedGlyphText(160, 295, T("Írd be a neved:"));
    DrawOutlinedGlyphText(160, 325, T("Majd nyomd meg az <ENTER>-t."));
    ReportGameAwaitingName(moves, seconds, rank);  // Change 16
    TextEntry(true);                               // Change 16
    EnterPlayerName(rank);
    TextEntry(false);
    const ShortText name = NameText(ScoreTable[rank]);
    // Change 17: where the host asks (a browser tab, which pupils close), the list is saved
    // as soon as the new result has its name, not only at the end. Not while a failed step
    // of the start is pending: the end's check reports it, as before.
    if (SavesAtOnce() && PendingIoError == 0) SaveScoreTable();
    ReportSolvedGame(moves, seconds, rank, name);  // Change 16
    ShowScoreList();
  } else {
    DrawResultPanel();
    DrawOutlinedGlyphText(160, 180, T("Gratulálok !"));
    DrawOutlinedGlyphText(160, 215, T("Sikerült megoldanod ezt a feladatot !"));
    setcolor(4);
    DrawOutlinedGlyphText(160, 245, T("Sajnos a 10 legjobb tanuló névsorába nem"));
    DrawOutlinedGlyphText(160, 265, T("kerültél be. Próbáld meg újra megoldani"));
    DrawOutlinedGlyphText(160, 285, T("a feladatot kevesebb átrakással és rövi-"));
    DrawOutlinedGlyphText(160, 305, T("debb idô alatt."));
    setcolor(15);
    DrawOutlinedGlyphText(160, 335, T("Ha elolvastad, nyomj meg egy billentyût."));
    ReportSolvedGame(moves, seconds, 0, ShortText{});  // Change 16
    Delay(500);
    DiscardWaitingKeys();
    ReadKey();  // its value is not kept
  }
}

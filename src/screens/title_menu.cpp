// The title menu screen.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/title_menu.h"

#include "platform/graph.h"
#include "screens/glyph_font.h"

// Paints the menu as two shadowed titles and three buttons; a button's frame and label take the
// colour current at the call, only its fill is passed in.
void DrawMenuButton(int16_t x, int16_t y, int16_t width, int16_t height, ShortText label, uint8_t fill) {
  setfillstyle(SOLID_FILL, fill);
  bar(x, y, x + width, y + height);
  rectangle(x, y, x + width, y + height);
  const int16_t half = static_cast<int16_t>(height / 2);
  // Centres the 16-row glyphs: height 30 gives half 15, so the label covers rows y + 8 to y + 23.
  DrawGlyphText(static_cast<int16_t>(x + 15), static_cast<int16_t>(y + half - 7), label);
}

void DrawTitleMenu() {
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 7);
  // The shadow goes first, so the face, 2 left and 2 down, overdraws it.
  setcolor(8);
  outtextxy(320, 70, T("Kalkulonia 3"));
  setcolor(12);
  outtextxy(318, 72, T("Kalkulonia 3"));
  setcolor(8);
  DrawGlyphText(420, 130, T("Hanoi torony"));
  setcolor(12);
  DrawGlyphText(418, 132, T("Hanoi torony"));
  setcolor(14);
  DrawMenuButton(210, 215, 220, 30, T(" 1  - Start"), 8);
  DrawMenuButton(210, 275, 220, 30, T(" 2  - Legjobbak névsora"), 8);
  DrawMenuButton(210, 335, 220, 30, T("ESC - Vége"), 8);
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 3);
}

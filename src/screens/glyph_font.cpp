// The glyph font: loading it, and drawing texts with it pixel by pixel.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/glyph_font.h"

#include <cstdio>

#include "platform/dos.h"
#include "platform/graph.h"

PROGRAM_LOCAL uint8_t GlyphFont[4096];

void LoadGlyphFont() {
  FileRecord file;
  AssignFile(file, "myfont.dat");
  OpenFile(file);  // FileModeSetting still asks for reading and writing
  if (IOResult() != 0) {
    WriteTextLine(T(" ■ File MYFONT.DAT not found in current directory !"));
    Halt(0);
  }
  ReadBlock(file, GlyphFont, sizeof GlyphFont);
  if (IOResult() != 0) {
    WriteTextLine(T(" ■ Error reading MYFONT.DAT file !"));
    CloseFile(file);
    Halt(0);
  }
  CloseFile(file);
}

void DrawGlyphText(int16_t x, int16_t y, ShortText text) {
  const int colour = getcolor();
  for (int k = 1; k <= text.length; ++k) {
    const uint8_t* glyph = &GlyphFont[16 * text.chars[k - 1]];
    for (int r = 0; r <= 15; ++r)
      for (int b = 0; b <= 7; ++b)
        if (glyph[r] & (1 << b)) putpixel(x + 8 * (k - 1) + 7 - b, y + r, colour);
  }
}

void DrawOutlinedGlyphText(int16_t x, int16_t y, ShortText text) {
  const int16_t colour = static_cast<int16_t>(getcolor());
  for (int k = 1; k <= text.length; ++k) {
    const uint8_t* glyph = &GlyphFont[16 * text.chars[k - 1]];
    int16_t grid[8][16];  // [column c][row r]: the colour, -1 clear, 0 edge
    for (int r = 0; r <= 15; ++r)
      for (int c = 0; c <= 7; ++c) grid[c][r] = (glyph[r] & (0x80 >> c)) ? colour : int16_t{-1};
    // Edge pass. The test is "greater than 0": a cell that became an edge never counts as
    // lit, and with colour 0 no cell does, so no edge is drawn at all.
    for (int c = 7; c >= 1; --c) {
      for (int r = 0; r <= 14; ++r) {
        if (grid[c][r] != -1) continue;
        if (grid[c - 1][r] > 0 || grid[c][r + 1] > 0 || grid[c - 1][r + 1] > 0) {
          grid[c][r] = 0;
          if (c <= 6 && r >= 1 && grid[c + 1][r - 1] == -1) grid[c + 1][r - 1] = 0;
        }
      }
    }
    for (int c = 7; c >= 0; --c)
      for (int r = 0; r <= 15; ++r)
        if (grid[c][r] >= 0) putpixel(x + 8 * (k - 1) + c, y + r, grid[c][r]);
  }
}

ShortText NumberToText(int16_t value) {
  char digits[8];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  ShortText t;
  for (int i = 0; i < n; ++i) t.chars[t.length++] = static_cast<uint8_t>(digits[i]);
  return t;
}

ShortText Concat(const ShortText& a, const ShortText& b) {
  ShortText t = a;
  for (int i = 0; i < b.length && t.length < 255; ++i) t.chars[t.length++] = b.chars[i];
  return t;
}

// The VGA adapter as the program sees it: the 640 x 480 16-colour picture, the attribute
// registers that map colour numbers to colour registers, the 256 colour registers (the DAC,
// 6 bits a component), and the 80 x 25 text screen with its cursor.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "machine/host.h"

namespace pc {

struct Rgb {
  uint8_t r, g, b;  // 6-bit components, 0..63, as the DAC holds them
};

class Video {
 public:
  static constexpr int kWidth = 640, kHeight = 480;
  static constexpr int kColumns = 80, kRows = 25;

  // Power on: text mode, the standard colour registers, an empty text screen.
  void Reset();
  // A mode set: graphics (640 x 480, 16 colours) or text. Clears the picture and the text
  // screen, homes the cursor and loads the standard colour registers, as the BIOS does.
  void SetMode(bool graphics);
  bool graphics() const { return graphics_; }
  // True once the graphics mode has been set since power on.
  bool graphics_seen() const { return graphics_seen_; }

  // The picture: one colour number 0..15 a pixel.
  uint8_t pixels[kHeight][kWidth] = {};
  // Attribute registers: colour number -> colour register (0, 1, 2, 3, 4, 5, 20, 7, 56..63).
  uint8_t attribute[16] = {};
  // Colour registers, 6-bit components.
  Rgb dac[256] = {};
  // What a colour number shows now.
  Rgb ColourOf(int colour) const { return dac[attribute[colour & 15]]; }
  // Counts changes of the picture or the colours, so hosts redraw only when it moves.
  uint32_t changes = 0;
  // The smallest rectangle holding every pixel written since the last call (empty if none);
  // a mode set or a change of the colours counts as the whole picture. Starts afresh.
  // `rows`, when given, receives the rows written in: rows[y] is nonzero for each row of the
  // rectangle that has a pixel written since (the array stays as it is until the next call).
  Rect TakeDirty(const uint8_t** rows = nullptr);
  // Every write to `pixels` marks what it wrote: one pixel, a row's span, or all of it.
  void Touch(int x, int y) {
    dirty_.x0 = x < dirty_.x0 ? x : dirty_.x0;
    dirty_.x1 = x >= dirty_.x1 ? x + 1 : dirty_.x1;
    dirty_.y0 = y < dirty_.y0 ? y : dirty_.y0;
    dirty_.y1 = y >= dirty_.y1 ? y + 1 : dirty_.y1;
    rows_[current_][y] = 1;
  }
  void TouchSpan(int x0, int x1, int y) {  // x0..x1 inclusive
    Touch(x0, y);
    Touch(x1, y);
  }
  void TouchAll();

  // The text screen: a character a cell, the cursor, scrolling at the bottom.
  uint8_t text[kRows][kColumns] = {};
  int cursor_row = 0, cursor_col = 0;
  // Writes one byte at the cursor as the BIOS teletype does (13 and 10 move the cursor, 8
  // steps back, 7 rings the bell; every other byte is a character). In the graphics mode the
  // character is drawn into the picture, white on black.
  void TextPut(uint8_t byte);

 private:
  bool graphics_ = false;
  bool graphics_seen_ = false;
  static constexpr Rect kClean = {kWidth, kHeight, 0, 0};
  Rect dirty_ = {0, 0, kWidth, kHeight};  // written since the last TakeDirty
  // The rows written in since the last TakeDirty (rows_[current_]), and those it returned.
  uint8_t rows_[2][kHeight] = {};
  int current_ = 0;
};

// The 16 rows of the adapter's own 8 x 16 glyph for a code page 437 byte.
const uint8_t* RomGlyph(uint8_t byte);

// The standard value of colour register `reg` in the 16-colour modes: registers 0..63 hold
// the 64 colours of two bits a component; the rest repeat them.
Rgb StandardRegister(int reg);

}  // namespace pc

// The VGA adapter's memory and registers.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/video.h"

#include <cstring>

namespace pc {

namespace {
// The adapter's own character generator, which the BIOS draws text-screen characters with.
const uint8_t kRomFont8x16[4096] = {
#include "machine/rom_font.inc"
};
}  // namespace

const uint8_t* RomGlyph(uint8_t byte) { return &kRomFont8x16[16 * byte]; }

Rgb StandardRegister(int reg) {
  // Bits 0..2 are the strong blue, green and red (2/3 of full), bits 3..5 the weak ones (1/3).
  const int v = reg & 63;
  auto component = [v](int strong, int weak) {
    return static_cast<uint8_t>(((v >> strong) & 1) * 42 + ((v >> weak) & 1) * 21);
  };
  return {component(2, 5), component(1, 4), component(0, 3)};
}

void Video::Reset() {
  SetMode(false);
  graphics_seen_ = false;
}

Rect Video::TakeDirty(const uint8_t** rows) {
  const Rect taken = dirty_.empty() ? Rect{0, 0, 0, 0} : dirty_;
  dirty_ = kClean;
  if (rows != nullptr) *rows = rows_[current_];
  // The other array, cleared, is written in from now on.
  current_ ^= 1;
  std::memset(rows_[current_], 0, sizeof rows_[current_]);
  return taken;
}

void Video::TouchAll() {
  dirty_ = {0, 0, kWidth, kHeight};
  std::memset(rows_[current_], 1, sizeof rows_[current_]);
}

void Video::SetMode(bool graphics) {
  static constexpr uint8_t kAttributes[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  graphics_ = graphics;
  graphics_seen_ = graphics_seen_ || graphics;
  std::memset(pixels, 0, sizeof pixels);
  std::memset(text, ' ', sizeof text);
  cursor_row = cursor_col = 0;
  std::memcpy(attribute, kAttributes, sizeof attribute);
  for (int r = 0; r < 256; ++r) dac[r] = StandardRegister(r);
  TouchAll();
  ++changes;
}

void Video::TextPut(uint8_t byte) {
  // In the graphics mode the BIOS draws the characters into the picture, 30 rows of 80.
  const int rows = graphics_ ? kHeight / 16 : kRows;
  switch (byte) {
    case 13: cursor_col = 0; break;
    case 10: ++cursor_row; break;
    case 8:
      if (cursor_col > 0) --cursor_col;
      break;
    case 7: break;
    default:
      if (graphics_) {
        const uint8_t* glyph = RomGlyph(byte);
        for (int r = 0; r < 16; ++r)
          for (int c = 0; c < 8; ++c)
            pixels[16 * cursor_row + r][8 * cursor_col + c] = (glyph[r] & (0x80 >> c)) ? 15 : 0;
        for (int r = 0; r < 16; ++r) TouchSpan(8 * cursor_col, 8 * cursor_col + 7, 16 * cursor_row + r);
      } else {
        text[cursor_row][cursor_col] = byte;
        TouchAll();  // the text screen's picture is drawn afresh from the characters
      }
      if (++cursor_col == kColumns) {
        cursor_col = 0;
        ++cursor_row;
      }
  }
  if (cursor_row == rows) {
    if (graphics_) {
      std::memmove(pixels[0], pixels[16], sizeof pixels - 16 * sizeof pixels[0]);
      std::memset(pixels[kHeight - 16], 0, 16 * sizeof pixels[0]);
      TouchAll();
    } else {
      std::memmove(text[0], text[1], sizeof text - sizeof text[0]);
      std::memset(text[kRows - 1], ' ', kColumns);
      TouchAll();
    }
    cursor_row = rows - 1;
  }
  ++changes;
}

}  // namespace pc

// The VGA adapter's memory and registers.
#include "machine/video.h"

#include <cstring>

namespace pc {

Rgb StandardRegister(int reg) {
  // Bits 0..2 are the strong blue, green and red (2/3 of full), bits 3..5 the weak ones (1/3).
  const int v = reg & 63;
  auto component = [v](int strong, int weak) {
    return static_cast<uint8_t>(((v >> strong) & 1) * 42 + ((v >> weak) & 1) * 21);
  };
  return {component(2, 5), component(1, 4), component(0, 3)};
}

void Video::Reset() { SetMode(false); }

void Video::SetMode(bool graphics) {
  static constexpr uint8_t kAttributes[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  graphics_ = graphics;
  std::memset(pixels, 0, sizeof pixels);
  std::memset(text, ' ', sizeof text);
  cursor_row = cursor_col = 0;
  std::memcpy(attribute, kAttributes, sizeof attribute);
  for (int r = 0; r < 256; ++r) dac[r] = StandardRegister(r);
  ++changes;
}

void Video::TextPut(uint8_t byte) {
  switch (byte) {
    case 13:
      cursor_col = 0;
      break;
    case 10:
      ++cursor_row;
      break;
    case 8:
      if (cursor_col > 0) --cursor_col;
      break;
    case 7:
      break;
    default:
      text[cursor_row][cursor_col] = byte;
      if (++cursor_col == kColumns) {
        cursor_col = 0;
        ++cursor_row;
      }
  }
  if (cursor_row == kRows) {
    std::memmove(text[0], text[1], sizeof text - sizeof text[0]);
    std::memset(text[kRows - 1], ' ', kColumns);
    cursor_row = kRows - 1;
  }
  ++changes;
}

}  // namespace pc

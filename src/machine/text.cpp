// Code page 437 to UTF-8, for the hosts' terminal output.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/text.h"

namespace cp437 {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2588, the block at byte 0xDB, becomes E2 96 88: its top four bits, then six and six.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // ToUtf8 never gets here, because its code points all fit in 16 bits; only a direct call can.
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  // A byte 10 comes out as the picture U+25D9, not a line break, so a caller adds line ends
  // itself.
  for (char c : bytes) AppendUtf8(out, ToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace cp437

// The text conversion of the PC's two code pages, for hosts and for the program alike: code
// page 437, which the DOS text screen shows, and CWI-2, the Hungarian DOS code page of the
// glyph file and of typed names (code page 437 with eight Hungarian letters in place of
// others). A host turns the text screen's bytes into UTF-8 and a typed character into the
// byte the PC is given with its key.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode code points of the bytes 0x80..0xFF as code page 437 shows them.
inline constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Decodes one UTF-8 sequence at text[i], advancing i; malformed bytes give U+FFFD.
constexpr char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i++]);
  if (b0 < 0x80) return b0;
  int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

// The pictures code page 437 shows for the bytes 0x00..0x1F.
inline constexpr char16_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// The code point that code page 437 shows for a byte, as the text screen does. Control bytes
// show their pictures, so no byte ever reaches a terminal as a control.
constexpr char32_t ToCodePoint(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return 0x2302;
  return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

// The code page 437 byte of a code point, or -1.
constexpr int FromCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int k = 0; k < 128; ++k)
    if (kHigh[k] == cp) return 0x80 + k;
  return -1;
}

}  // namespace cp437

namespace cwi2 {

// The Hungarian letters of CWI-2 and the bytes that hold them; every other byte is as in
// code page 437. The program's own texts use the first four.
struct Letter {
  char32_t code_point;
  uint8_t byte;
};
inline constexpr Letter kHungarian[8] = {{0x00CD, 0x8D}, {0x00C1, 0x8F}, {0x0151, 0x93}, {0x0171, 0x96},
                                         {0x00D3, 0x95}, {0x00DA, 0x97}, {0x0170, 0x98}, {0x0150, 0xA7}};

// The code point that a byte shows on the graphics screens.
constexpr char32_t ToCodePoint(uint8_t byte) {
  for (const Letter& l : kHungarian)
    if (l.byte == byte) return l.code_point;
  return cp437::ToCodePoint(byte);
}

// The CWI-2 byte of a code point, or -1 (also for the code page 437 characters whose bytes
// hold Hungarian letters here).
constexpr int FromCodePoint(char32_t cp) {
  for (const Letter& l : kHungarian)
    if (l.code_point == cp) return l.byte;
  const int byte = cp437::FromCodePoint(cp);
  for (const Letter& l : kHungarian)
    if (l.byte == byte) return -1;  // that place holds a Hungarian letter
  return byte;
}

// Change 12: the byte that a typed character enters the program as: its CWI-2 byte, or -1 for a
// character without one and for the controls (below 32 and 127), which are keys, not text.
constexpr int TypedByte(char32_t cp) {
  const int byte = FromCodePoint(cp);
  return byte >= 0x20 && byte != 0x7F ? byte : -1;
}

}  // namespace cwi2

namespace cp437 {
// Run-time conversions for hosts and tools: bytes as the text screen shows them, in UTF-8.
std::string ToUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, char32_t cp);
}  // namespace cp437

// The program's texts: the ShortText record and the compile-time conversion from readable
// UTF-8 literals into the PC's code pages (machine/text.h). The graphics screens draw their
// texts with the glyph file, whose byte -> glyph map is CWI-2; the DOS text screen shows
// plain code page 437.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/text.h"

// A text of at most 255 single-byte characters: a length byte and the character bytes.
// Only the first `length` bytes count; the rest may hold anything.
struct ShortText {
  uint8_t length = 0;
  uint8_t chars[255] = {};
};

namespace cwi2 {

// A readable UTF-8 literal as a ShortText, at compile time: T("Idő") and T("Idô") both hold
// 49 64 93. A character stands for its CWI-2 byte, or else for its code page 437 byte, so a
// text can be written as code page 437 shows it. One without a byte stops compilation (it
// throws in a constant expression).
consteval ShortText T(std::string_view utf8) {
  ShortText t;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = cp437::DecodeUtf8(utf8, i);
    const int b = FromCodePoint(cp) >= 0 ? FromCodePoint(cp) : cp437::FromCodePoint(cp);
    if (b < 0 || t.length == 255) throw "a character of the text has no byte";
    t.chars[t.length++] = static_cast<uint8_t>(b);
  }
  return t;
}

}  // namespace cwi2

using cwi2::T;

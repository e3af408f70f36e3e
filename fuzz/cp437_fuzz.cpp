// The UTF-8 and code page 437 conversions on arbitrary bytes.
//   - DecodeUtf8 always moves on, by one to four bytes, never past the text's end, and
//     gives a code point below 200000h (or U+FFFD for a malformed sequence);
//   - a code point it gives, written back by AppendUtf8, decodes to itself;
//   - every byte shows as a printable code point (a control byte as its picture), so no
//     byte reaches a terminal as a control; ToUtf8 writes exactly those code points;
//   - in each code page (code page 437 of the text screen, CWI-2 of the glyph file)
//     FromCodePoint and ToCodePoint agree: a printable byte's code point gives the byte
//     again, and a code point with a printable byte shows as that byte's code point;
//   - a typed character is a printable CWI-2 byte or nothing.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"

namespace {
// A byte that shows as itself rather than as a control's picture.
bool Printable(int byte) { return byte >= 0x20 && byte != 0x7F; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t cp = cp437::DecodeUtf8(text, i);
    FUZZ_CHECK(i > at && i - at <= 4 && i <= text.size(), "DecodeUtf8 at %zu moved to %zu of %zu", at, i, text.size());
    FUZZ_CHECK(cp < 0x200000, "code point %#x", static_cast<unsigned>(cp));
    std::string written;
    cp437::AppendUtf8(written, cp);
    size_t j = 0;
    FUZZ_CHECK(cp437::DecodeUtf8(written, j) == cp && j == written.size(), "U+%04X does not survive AppendUtf8",
               static_cast<unsigned>(cp));

    const int byte = cp437::FromCodePoint(cp);
    FUZZ_CHECK(byte >= -1 && byte <= 0xFF, "FromCodePoint(U+%04X) = %d", static_cast<unsigned>(cp), byte);
    if (Printable(byte)) {
      const char32_t shown = cp437::ToCodePoint(static_cast<uint8_t>(byte));
      FUZZ_CHECK(cp437::FromCodePoint(shown) == byte, "byte %#x shows as U+%04X, which is not that byte", byte,
                 static_cast<unsigned>(shown));
    }
    const int cwi = cwi2::FromCodePoint(cp);
    FUZZ_CHECK(cwi >= -1 && cwi <= 0xFF, "cwi2::FromCodePoint(U+%04X) = %d", static_cast<unsigned>(cp), cwi);
    if (Printable(cwi))
      FUZZ_CHECK(cwi2::ToCodePoint(static_cast<uint8_t>(cwi)) == cp, "U+%04X is CWI-2 byte %#x, which shows otherwise",
                 static_cast<unsigned>(cp), cwi);
    const int typed = cwi2::TypedByte(cp);
    FUZZ_CHECK(typed == -1 || (Printable(typed) && typed == cwi), "U+%04X is typed as %d", static_cast<unsigned>(cp),
               typed);
  }

  const std::string utf8 = cp437::ToUtf8(text);
  size_t i = 0;
  for (unsigned char b : text) {
    FUZZ_CHECK(i < utf8.size(), "ToUtf8 wrote fewer characters than there are bytes");
    const char32_t cp = cp437::DecodeUtf8(utf8, i);
    FUZZ_CHECK(cp == cp437::ToCodePoint(b), "byte %#x written as U+%04X", b, static_cast<unsigned>(cp));
    FUZZ_CHECK(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0), "byte %#x reaches a terminal as control %#x", b,
               static_cast<unsigned>(cp));
    if (Printable(b))
      FUZZ_CHECK(cp437::FromCodePoint(cp) == b, "byte %#x does not come back from U+%04X", b,
                 static_cast<unsigned>(cp));
  }
  FUZZ_CHECK(i == utf8.size(), "ToUtf8 wrote more than the bytes' characters");
  return 0;
}

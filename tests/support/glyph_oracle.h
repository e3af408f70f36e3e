// What a glyph text should look like, worked out from the edge rule as a pupil would state
// it ("a clear pixel with a lit pixel to its left, below it or below-left is an edge, and so
// is the clear pixel up-right of such an edge"), independently of the drawing code.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/machine.h"
#include "platform/cp437.h"
#include "screens/glyph_font.h"

inline void LoadTestGlyphs() {
  std::ifstream f(KALKU3_SOURCE_DIR "/data/myfont.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  std::memcpy(GlyphFont, bytes.data(), std::min(bytes.size(), sizeof GlyphFont));
}

// -1 where the text leaves the screen alone, else the colour drawn there, for the cell of
// character k at (column c, row r).
inline int ExpectedOutlined(const ShortText& t, int k, int c, int r, int colour) {
  const uint8_t* g = &GlyphFont[16 * t.chars[k]];
  auto lit = [&](int cc, int rr) { return cc >= 0 && cc <= 7 && rr >= 0 && rr <= 15 && (g[rr] & (0x80 >> cc)); };
  auto first_edge = [&](int cc, int rr) {
    return cc >= 1 && cc <= 7 && rr >= 0 && rr <= 14 && !lit(cc, rr) &&
           (lit(cc - 1, rr) || lit(cc, rr + 1) || lit(cc - 1, rr + 1));
  };
  if (lit(c, r)) return colour;
  if (colour == 0) return -1;
  if (first_edge(c, r)) return 0;
  const int ec = c - 1, er = r + 1;  // the edge cell down-left of this one
  if (ec >= 1 && ec <= 6 && er >= 1 && er <= 14 && first_edge(ec, er)) return 0;
  return -1;
}

// True when the screen shows `t` drawn outlined (or plain) in `colour` at (x, y) over
// `background` (a colour every untouched pixel of the cells has).
inline bool ShowsText(int x, int y, const ShortText& t, int colour, int background, bool outlined,
                      std::string* why = nullptr) {
  const auto& px = pc::Current().video.pixels;
  for (int k = 0; k < t.length; ++k)
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c) {
        const uint8_t* g = &GlyphFont[16 * t.chars[k]];
        int want = outlined ? ExpectedOutlined(t, k, c, r, colour) : ((g[r] & (0x80 >> c)) ? colour : -1);
        if (want < 0) want = background;
        const int got = px[y + r][x + 8 * k + c];
        if (got != want) {
          if (why)
            *why = "char " + std::to_string(k) + " col " + std::to_string(c) + " row " + std::to_string(r) + ": " +
                   std::to_string(got) + " instead of " + std::to_string(want);
          return false;
        }
      }
  return true;
}

// Tests of the Triplex stroked font, drawn into a 640x480 screen of bytes with one-pixel lines.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stroked_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Box {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
};

// The screen the LineFn draws on (a plain function pointer cannot carry a context).
struct Screen {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight);
  std::vector<int> ink;  // indices of the lit pixels, in the order they were lit
  int lines = 0;         // how many times line() was called
  int off_screen = 0;    // plotted points that fell outside the screen

  void Clear() {
    std::fill(pixels.begin(), pixels.end(), 0);
    ink.clear();
    lines = 0;
    off_screen = 0;
  }
  bool At(int x, int y) const { return x >= 0 && x < kWidth && y >= 0 && y < kHeight && pixels[y * kWidth + x]; }
  void Plot(int x, int y) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
      ++off_screen;
      return;
    }
    uint8_t& p = pixels[y * kWidth + x];
    if (!p) ink.push_back(y * kWidth + x);
    p = 1;
  }
  Box Ink() const {
    Box b;
    for (int i : ink) {
      b.left = std::min(b.left, i % kWidth);
      b.right = std::max(b.right, i % kWidth);
      b.top = std::min(b.top, i / kWidth);
      b.bottom = std::max(b.bottom, i / kWidth);
    }
    return b;
  }
  // Whether every lit pixel of `other`, moved by (dx, dy), is lit here.
  bool Contains(const Screen& other, int dx = 0, int dy = 0) const {
    for (int i : other.ink)
      if (!At(i % kWidth + dx, i / kWidth + dy)) return false;
    return true;
  }
  // Whether this screen is `other` moved by (dx, dy), pixel for pixel.
  bool IsShiftOf(const Screen& other, int dx, int dy) const {
    return ink.size() == other.ink.size() && Contains(other, dx, dy);
  }
};

Screen g_screen;

// Bresenham's line with both end points, the way the library's line() draws one-pixel lines.
void Line(int x1, int y1, int x2, int y2) {
  ++g_screen.lines;
  const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    g_screen.Plot(x1, y1);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int Len(std::string_view s) { return static_cast<int>(s.size()); }

// Draws the text on a cleared screen and returns that screen.
Screen Draw(int x, int y, std::string_view text, int size, int hjust, int vjust) {
  g_screen.Clear();
  stroked::DrawText(x, y, Bytes(text), Len(text), size, hjust, vjust, Line);
  return g_screen;
}

// --- The titles as the program draws them ---------------------------------------------------

// The best-scores screen centres "Legjobbak nevsora" at size 4 and then puts an acute accent on
// its 12th character, the e of "nevsora", with two short hand-drawn lines; the face copy is the
// same drawing 2 pixels left and 2 down.
struct AccentCase {
  const char* name;
  int x, y;                // the title's centre point
  int ax1, ay1, ax2, ay2;  // the accent's two lines, drawn from the bottom end up
  int bx1, by1, bx2, by2;
};
constexpr AccentCase kAccentCases[] = {
    {"screen", 320, 55, 376, 51, 379, 46, 375, 51, 378, 46},
    {"face", 318, 57, 374, 53, 377, 48, 373, 53, 376, 48},
};

TEST(StrokedFontTitles, AccentSitsJustAboveTheMiddleOfTheE) {
  constexpr std::string_view kTitle = "Legjobbak nevsora";
  constexpr int kE = 11;
  ASSERT_EQ(kTitle[kE], 'e');
  for (const AccentCase& c : kAccentCases) {
    SCOPED_TRACE(c.name);
    const Screen title = Draw(c.x, c.y, kTitle, 4, 1, 1);

    // The e alone, at the place the centred title puts it: its left edge GlyphOffset past the
    // title's left edge, its baseline half the capitals' height below the centre point.
    const int left = c.x - stroked::TextWidth(Bytes(kTitle), Len(kTitle), 4) / 2 +
                     stroked::GlyphOffset(Bytes(kTitle), Len(kTitle), kE, 4);
    const Screen e = Draw(left, c.y + stroked::TextHeight(4) / 2, kTitle.substr(kE, 1), 4, 0, 0);
    ASSERT_TRUE(title.Contains(e)) << "the e drawn alone is not where the title draws it";
    const Box box = e.Ink();

    g_screen.Clear();
    Line(c.ax1, c.ay1, c.ax2, c.ay2);
    Line(c.bx1, c.by1, c.bx2, c.by2);
    const Screen accent = g_screen;
    const Box abox = accent.Ink();

    // Horizontally: the e's ink covers the accent's columns, the accent at the e's middle.
    EXPECT_LE(box.left, abox.left + 1);
    EXPECT_GE(box.right, abox.right);
    EXPECT_LE(std::abs((box.left + box.right) - (abox.left + abox.right)), 2)
        << "e spans " << box.left << ".." << box.right << ", accent " << abox.left << ".." << abox.right;

    // Vertically: the top of the e a row to three below the accent's foot.
    EXPECT_GE(box.top, abox.bottom + 1);
    EXPECT_LE(box.top, abox.bottom + 3);

    // The accent touches the lettering in at most one pixel.
    int overlap = 0;
    for (int i : accent.ink) overlap += title.pixels[i];
    EXPECT_LE(overlap, 1);
  }
}

TEST(StrokedFontTitles, MainTitleIsLargeAndClearOfTheTextBelow) {
  const Screen s = Draw(320, 70, "Kalkulonia 3", 7, 1, 1);
  const Box box = s.Ink();
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(s.off_screen, 0);
  EXPECT_LT(box.bottom, 128);  // the next text on that screen starts at row 130
  EXPECT_GE(box.width(), 300);
  EXPECT_LE(box.width(), 520);
  EXPECT_GT(stroked::TextHeight(7), 30);
}

// --- Placement ------------------------------------------------------------------------------

TEST(StrokedFontPlacement, JustificationMovesTheInkByTheTextsWidthAndHeight) {
  constexpr int kX = 320, kY = 240;  // every combination stays on the screen for these texts
  for (const std::string_view text : {"Hanoi", "Kalk 3", "gyQ!", "W"}) {
    for (int size : {1, 4, 7, 10}) {
      SCOPED_TRACE(testing::Message() << '"' << text << "\" size " << size);
      const int w = stroked::TextWidth(Bytes(text), Len(text), size);
      const int h = stroked::TextHeight(size);
      const Screen base = Draw(kX, kY, text, size, 0, 0);
      ASSERT_EQ(base.off_screen, 0);
      const Box ink = base.Ink();
      // Left-aligned on the baseline: the ink lies within the advance width, and only
      // descenders go below the point's row.
      EXPECT_GE(ink.left, kX);
      EXPECT_LT(ink.right, kX + w);
      EXPECT_GE(ink.top, kY - h - h / 2);

      for (int hjust = 0; hjust <= 2; ++hjust) {
        for (int vjust = 0; vjust <= 2; ++vjust) {
          SCOPED_TRACE(testing::Message() << "justification " << hjust << ", " << vjust);
          const Screen s = Draw(kX, kY, text, size, hjust, vjust);
          ASSERT_EQ(s.off_screen, 0);
          const int dx = s.Ink().left - ink.left;
          const int dy = s.Ink().top - ink.top;
          ASSERT_TRUE(s.IsShiftOf(base, dx, dy)) << "justification changed the drawing's shape";
          // Centring may round either way by half a pixel.
          const int want_2dx[] = {0, -w, -2 * w};
          const int want_2dy[] = {0, h, 2 * h};
          EXPECT_LE(std::abs(2 * dx - want_2dx[hjust]), 1) << "dx " << dx << ", width " << w;
          EXPECT_LE(std::abs(2 * dy - want_2dy[vjust]), 1) << "dy " << dy << ", height " << h;
        }
      }
    }
  }
}

TEST(StrokedFontPlacement, CapitalsStandOnTheBaselineAndAreTextHeightTall) {
  for (int size = 1; size <= 10; ++size) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    for (const char* caps : {"H", "E", "T"}) {
      const Box box = Draw(100, 300, caps, size, 0, 0).Ink();
      EXPECT_EQ(box.bottom, 300) << caps;
      EXPECT_EQ(box.top, 300 - stroked::TextHeight(size)) << caps;
    }
    // Vertically centred capitals straddle the point.
    const Box mid = Draw(100, 300, "H", size, 0, 1).Ink();
    EXPECT_LE(std::abs((mid.top + mid.bottom) - 600), 1);
  }
}

TEST(StrokedFontPlacement, TextIsItsGlyphsSideBySideAtGlyphOffset) {
  constexpr std::string_view kText = "Legjobbak nevsora: 12 {Hanoi} ~!";
  for (int size : {1, 3, 4, 6, 10}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const Screen whole = Draw(5, 200, kText, size, 0, 0);
    Screen pieces;
    for (int i = 0; i < Len(kText); ++i) {
      const int offset = stroked::GlyphOffset(Bytes(kText), Len(kText), i, size);
      EXPECT_EQ(offset, stroked::TextWidth(Bytes(kText), i, size));
      const Screen one = Draw(5 + offset, 200, kText.substr(i, 1), size, 0, 0);
      for (int p : one.ink) pieces.Plot(p % kWidth, p / kWidth);
    }
    EXPECT_EQ(stroked::GlyphOffset(Bytes(kText), Len(kText), Len(kText), size),
              stroked::TextWidth(Bytes(kText), Len(kText), size));
    EXPECT_TRUE(whole.IsShiftOf(pieces, 0, 0));
  }
}

// --- Sizes ----------------------------------------------------------------------------------

TEST(StrokedFontSizes, GrowWithTheSizeAndScaleFromSizeFour) {
  constexpr std::string_view kText = "Kalkulonia 3";
  const int w4 = stroked::TextWidth(Bytes(kText), Len(kText), 4);
  const int h4 = stroked::TextHeight(4);
  int last_w = 0, last_h = 0;
  for (int size = 1; size <= 10; ++size) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const int w = stroked::TextWidth(Bytes(kText), Len(kText), size);
    const int h = stroked::TextHeight(size);
    EXPECT_GT(w, last_w);
    EXPECT_GT(h, last_h);
    last_w = w;
    last_h = h;
    if (size >= 4) {
      // size n is n/4 of size 4, give or take the per-glyph rounding
      EXPECT_NEAR(w, w4 * size / 4.0, Len(kText));
      EXPECT_NEAR(h, h4 * size / 4.0, 1.0);
    }
  }
}

TEST(StrokedFontSizes, SizesOutsideOneToTenAreClamped) {
  constexpr std::string_view kText = "Hanoi";
  const struct { int size, same_as; } kCases[] = {{0, 1}, {-3, 1}, {11, 10}, {99, 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    EXPECT_EQ(stroked::TextWidth(Bytes(kText), Len(kText), c.size),
              stroked::TextWidth(Bytes(kText), Len(kText), c.same_as));
    EXPECT_EQ(stroked::TextHeight(c.size), stroked::TextHeight(c.same_as));
    const Screen expected = Draw(320, 240, kText, c.same_as, 1, 1);
    EXPECT_TRUE(Draw(320, 240, kText, c.size, 1, 1).IsShiftOf(expected, 0, 0));
  }
}

// --- Characters -----------------------------------------------------------------------------

TEST(StrokedFontCharacters, EveryPrintableCharacterHasInkWithinItsWidth) {
  for (int size : {1, 4, 10}) {
    for (int c = 32; c <= 126; ++c) {
      SCOPED_TRACE(testing::Message() << "character " << c << " size " << size);
      const uint8_t ch = static_cast<uint8_t>(c);
      const int w = stroked::TextWidth(&ch, 1, size);
      EXPECT_GT(w, 0);
      g_screen.Clear();
      stroked::DrawText(320, 240, &ch, 1, size, 0, 0, Line);
      const Box ink = g_screen.Ink();
      ASSERT_EQ(ink.empty(), c == ' ');
      if (ink.empty()) continue;
      // The ink stays between the glyph's left edge and the next glyph's, so letters do not
      // run into each other.
      EXPECT_GE(ink.left, 320);
      EXPECT_LE(ink.right, 320 + w);
      EXPECT_EQ(g_screen.off_screen, 0);
    }
  }
}

TEST(StrokedFontCharacters, BytesOutsidePrintableAsciiDrawNothingAndTakeNoRoom) {
  std::vector<uint8_t> others;
  for (int c = 0; c < 32; ++c) others.push_back(static_cast<uint8_t>(c));
  for (int c = 127; c < 256; ++c) others.push_back(static_cast<uint8_t>(c));

  for (int size : {1, 4, 10}) {
    EXPECT_EQ(stroked::TextWidth(others.data(), static_cast<int>(others.size()), size), 0);
    g_screen.Clear();
    stroked::DrawText(320, 240, others.data(), static_cast<int>(others.size()), size, 0, 0, Line);
    EXPECT_EQ(g_screen.lines, 0);
  }

  // Between printable characters they change nothing.
  const Screen plain = Draw(320, 240, "AB", 4, 1, 1);
  for (const std::string_view mixed : {std::string_view("A\x82"
                                                        "B"),
                                       std::string_view("\x01"
                                                        "AB\xFF"),
                                       std::string_view("A\x7F\x00"
                                                        "B",
                                                        4)}) {
    EXPECT_EQ(stroked::TextWidth(Bytes(mixed), Len(mixed), 4), stroked::TextWidth(Bytes("AB"), 2, 4));
    EXPECT_TRUE(Draw(320, 240, mixed, 4, 1, 1).IsShiftOf(plain, 0, 0));
  }
}

TEST(StrokedFontCharacters, EmptyTextDrawsNothing) {
  EXPECT_EQ(stroked::TextWidth(Bytes(""), 0, 4), 0);
  const Screen s = Draw(320, 240, "", 4, 1, 1);
  EXPECT_EQ(s.lines, 0);
}

}  // namespace

// The glyph font's two text styles on hand-made glyphs and on the real font.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/glyph_font.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "platform/graph.h"
#include "support/glyph_oracle.h"
#include "support/test_pc.h"

namespace {

// Tests poke glyph bits straight into the global font table, paint a background colour, draw text
// and then read the screen back as sets of (column, row) pairs. Comparing whole sets catches
// surplus pixels as well as missing ones.
class GlyphTest : public ::testing::Test, public PcTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnterGraphics());
    // Glyph() only ORs bits in, so the table must start at zero for a glyph to hold exactly the
    // listed pixels.
    std::memset(GlyphFont, 0, sizeof GlyphFont);
  }
  static void Glyph(uint8_t c, std::initializer_list<std::pair<int, int>> lit) {
    // A glyph is 16 bytes, one per row, with the top bit leftmost: {3, 8} of character 1 sets 0x10
    // in byte 24.
    for (auto [col, row] : lit) GlyphFont[16 * c + row] |= static_cast<uint8_t>(0x80 >> col);
  }
  // The pixels of colour `colour` inside the cell at (x, y).
  static std::set<std::pair<int, int>> Pixels(int x, int y, int colour) {
    std::set<std::pair<int, int>> s;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c)
        if (pc::Current().video.pixels[y + r][x + c] == colour) s.insert({c, r});
    return s;
  }
  static ShortText Text(uint8_t c) {
    ShortText t;
    t.chars[t.length++] = c;
    return t;
  }
};

TEST_F(GlyphTest, SingleLitPixelGetsTheSixPixelEdge) {
  Glyph(1, {{3, 8}});
  setcolor(14);
  setfillstyle(SOLID_FILL, 9);
  bar(0, 0, 639, 479);
  DrawOutlinedGlyphText(100, 100, Text(1));
  EXPECT_EQ(Pixels(100, 100, 14), (std::set<std::pair<int, int>>{{3, 8}}));
  // Relative to the lit pixel, the edge lies one to the right, then at 0, +1 and +2 one row up,
  // and at +1 and +2 two rows up.
  EXPECT_EQ(Pixels(100, 100, 0), (std::set<std::pair<int, int>>{{4, 6}, {5, 6}, {3, 7}, {4, 7}, {5, 7}, {4, 8}}));
}

TEST_F(GlyphTest, EdgesStayInsideTheCellAndItsRules) {
  // Column 0 gets no edge above it, column 7 none to its right, row 15 is never an edge.
  Glyph(2, {{0, 5}, {7, 10}, {4, 15}});
  setfillstyle(SOLID_FILL, 9);
  bar(0, 0, 639, 479);
  setcolor(12);
  DrawOutlinedGlyphText(200, 50, Text(2));
  EXPECT_EQ(Pixels(200, 50, 0).count({0, 4}), 0u);
  // Against the full six-pixel edge, (0, 5) loses (0, 4) and (1, 3), and (4, 15) loses (5, 15) and
  // (6, 14). Of the edge of (7, 10) only (7, 9) falls inside the cell.
  EXPECT_EQ(Pixels(200, 50, 0), (std::set<std::pair<int, int>>{
                                    {1, 5},
                                    {1, 4},
                                    {2, 4},
                                    {2, 3},  // around (0, 5)
                                    {7, 9},  // above (7, 10)
                                    {4, 14},
                                    {5, 14},
                                    {5, 13},
                                    {6, 13}  // above (4, 15)
                                }));
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c) {
      const int want = ExpectedOutlined(Text(2), 0, c, r, 12);
      // A negative answer from the oracle means the pixel is left untouched, so the background 9
      // must still be there.
      EXPECT_EQ(pc::Current().video.pixels[50 + r][200 + c], want < 0 ? 9 : want) << c << "," << r;
    }
  EXPECT_EQ(pc::Current().video.pixels[50 + 9][200 + 8], 9);  // nothing in the next cell
}

TEST_F(GlyphTest, FullAndEmptyGlyphsGetNoEdgeAndColourZeroDrawsPlain) {
  std::memset(&GlyphFont[16 * 0xDB], 0xFF, 16);
  setfillstyle(SOLID_FILL, 9);
  bar(0, 0, 639, 479);
  setcolor(3);
  DrawOutlinedGlyphText(300, 300, Text(0xDB));
  EXPECT_EQ(Pixels(300, 300, 3).size(), 128u);
  DrawOutlinedGlyphText(320, 300, Text(0x00));
  // All 8 x 16 = 128 pixels keep the background, so neither text colour nor edge was painted.
  EXPECT_EQ(Pixels(320, 300, 9).size(), 128u);
  Glyph(1, {{3, 8}});
  setcolor(0);
  DrawOutlinedGlyphText(340, 300, Text(1));
  // Edges are also drawn in colour 0, so an edge here would add six more pixels to this set.
  EXPECT_EQ(Pixels(340, 300, 0), (std::set<std::pair<int, int>>{{3, 8}}));
}

TEST_F(GlyphTest, RealTextsMatchTheEdgeRule) {
  // SetUp zeroed the font, so it has to be filled again before real text can show.
  LoadTestGlyphs();
  setfillstyle(SOLID_FILL, 9);
  bar(0, 0, 639, 479);
  setcolor(14);
  const ShortText t = T("   Húzások száma: 0 ÁÍőű ■");
  DrawOutlinedGlyphText(15, 190, t);
  std::string why;
  EXPECT_TRUE(ShowsText(15, 190, t, 14, 9, true, &why)) << why;
  setcolor(11);
  DrawGlyphText(16, 26, t);
  EXPECT_TRUE(ShowsText(16, 26, t, 11, 9, false, &why)) << why;
  DrawGlyphText(16, 60, ShortText());  // an empty text draws nothing
}

TEST(NumberToText, SignedSixteenBitValues) {
  struct Case {
    int16_t value;
    const char* text;
  };
  // -32768 is the edge case: its magnitude does not fit in a signed sixteen-bit value.
  for (const Case& c : {Case{0, "0"}, Case{9, "9"}, Case{999, "999"}, Case{-1, "-1"},
                        Case{static_cast<int16_t>(32768), "-32768"}, Case{32767, "32767"}}) {
    const ShortText t = NumberToText(c.value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.chars), t.length), c.text);
  }
}

}  // namespace

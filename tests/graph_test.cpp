// The graphics library's pixel rules and colour registers.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graph.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_pc.h"

namespace {

// Each test starts in graphics mode and draws with the library, then checks single pixels with
// At() and the number of pixels of a colour on the whole screen with Count(). The count is what
// exposes stray pixels, so tests use a drawing colour that is not yet on the screen.
class GraphTest : public ::testing::Test, public PcTest {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test draws without the
  // graphics screen.
  void SetUp() override { ASSERT_TRUE(EnterGraphics()); }
  // The array is indexed row first and nothing checks the range, so callers must stay within 640 x
  // 480.
  uint8_t At(int x, int y) const { return pc::Current().video.pixels[y][x]; }
  int Count(int colour) const {
    int n = 0;
    for (auto& row : pc::Current().video.pixels)
      for (uint8_t p : row) n += p == colour;
    return n;
  }
};

TEST_F(GraphTest, BarFillsItsCornersAndNothingElse) {
  setfillstyle(SOLID_FILL, 4);
  bar(10, 20, 12, 22);
  // Both corners belong to the bar: columns 10 to 12 by rows 20 to 22 make 9 pixels.
  EXPECT_EQ(Count(4), 9);
  EXPECT_EQ(At(10, 20), 4);
  EXPECT_EQ(At(12, 22), 4);
  setfillstyle(EMPTY_FILL, 4);
  bar(10, 20, 10, 20);
  // An empty fill paints colour 0 over the earlier 4, whatever colour it was given.
  EXPECT_EQ(At(10, 20), 0);
}

TEST_F(GraphTest, LinesDrawBothEndPoints) {
  struct Case {
    int x1, y1, x2, y2;
  };
  for (const Case& c : {Case{5, 5, 5, 5}, Case{20, 449, 620, 449}, Case{100, 10, 100, 60}, Case{376, 51, 379, 46},
                        Case{300, 300, 200, 250}}) {
    // Without clearing, Count(7) would include the lines of the earlier cases.
    cleardevice();
    setcolor(7);
    line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(At(c.x1, c.y1), 7);
    EXPECT_EQ(At(c.x2, c.y2), 7);
    // A line has one pixel per step along its longer axis, plus the starting one: (376, 51) to
    // (379, 46) gives max(3, 5) + 1 = 6.
    EXPECT_EQ(Count(7), std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1);
  }
}

TEST_F(GraphTest, RectangleGoesThroughBothCorners) {
  setcolor(11);
  rectangle(7, 10, 630, 157);
  EXPECT_EQ(At(7, 10), 11);
  EXPECT_EQ(At(630, 157), 11);
  EXPECT_EQ(At(8, 11), 0);
  // Each corner counts once: 2 * 623 + 2 * 147 = 1540 pixels.
  EXPECT_EQ(Count(11), 2 * (630 - 7) + 2 * (157 - 10));
}

TEST_F(GraphTest, CircleIsRoundOnSquarePixels) {
  setcolor(15);
  circle(320, 240, 51);
  for (auto [x, y] : {std::pair{320, 189}, {320, 291}, {269, 240}, {371, 240}}) EXPECT_EQ(At(x, y), 15);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (At(x, y) == 15) {
        const double d = std::hypot(x - 320, y - 240);
        // Rounding to whole pixels may move a point off the true circle, but by less than one
        // pixel.
        ASSERT_LT(std::abs(d - 51), 1.0) << x << "," << y;
      }
}

TEST_F(GraphTest, ArcRunsCounterClockwiseFromItsStartAngle) {
  setcolor(15);
  arc(320, 240, 210, 330, 35);
  EXPECT_EQ(At(320, 275), 15);  // 270 degrees, the lowest point
  EXPECT_EQ(At(320, 205), 0);   // 90 degrees lies outside
  EXPECT_EQ(At(285, 240), 0);   // 180 degrees
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (At(x, y) == 15) {
        // Screen rows grow downwards, so y is negated to get the usual angle. Adding 360 before
        // fmod maps negative results into 0 to 360: (320, 275) gives -90, then 270.
        const double degrees = std::atan2(-(y - 240), x - 320) * 180 / M_PI + 360;
        // One degree of slack at either end of the 210 to 330 range allows for pixel rounding.
        ASSERT_GE(std::fmod(degrees, 360), 209.0);
        ASSERT_LE(std::fmod(degrees, 360), 331.0);
      }
}

TEST_F(GraphTest, FillEllipseFillsInsideAndOutlinesInTheDrawingColour) {
  setcolor(15);
  setfillstyle(SOLID_FILL, 14);
  fillellipse(100, 100, 11, 18);
  EXPECT_EQ(At(100, 100), 14);
  EXPECT_EQ(At(100, 82), 15);
  EXPECT_EQ(At(100, 118), 15);
  EXPECT_EQ(At(89, 100), 15);
  EXPECT_EQ(At(111, 100), 15);
  // The radii 11 and 18 reach columns 89 to 111 and rows 82 to 118, so one pixel further out must
  // be untouched.
  EXPECT_EQ(At(100, 81), 0);
  EXPECT_EQ(At(88, 100), 0);
  // No hole between the fill and its outline on any row.
  for (int y = 82; y <= 118; ++y) {
    // Walks right from the centre column to the first pixel that is not fill, which must be the
    // outline. On rows 82 and 118 the centre is outline already, so the walk takes no step.
    int x = 100;
    while (At(x, y) == 14) ++x;
    EXPECT_EQ(At(x, y), 15) << "row " << y;
  }
}

TEST_F(GraphTest, DrawingOffTheScreenIsClipped) {
  setfillstyle(SOLID_FILL, 3);
  bar(630, 470, 700, 500);
  // Only columns 630 to 639 and rows 470 to 479 are on the screen.
  EXPECT_EQ(Count(3), 10 * 10);
  putpixel(-1, 5, 3);
  putpixel(640, 479, 3);
  // A pixel that wrapped into a neighbouring row instead of being dropped would raise the count.
  EXPECT_EQ(Count(3), 100);
}

TEST_F(GraphTest, ColourNumbersShowTheirRegisters) {
  const pc::Video& v = pc::Current().video;
  // Looks the colour up afresh on each call, so it sees later palette changes; components run from
  // 0 to 63.
  auto rgb = [&](int c) {
    const pc::Rgb x = v.ColourOf(c);
    return std::tuple(x.r, x.g, x.b);
  };
  EXPECT_EQ(rgb(0), std::tuple(0, 0, 0));
  EXPECT_EQ(rgb(6), std::tuple(42, 21, 0));  // register 20, the standard brown
  EXPECT_EQ(rgb(12), std::tuple(63, 21, 21));
  EXPECT_EQ(rgb(14), std::tuple(63, 63, 21));
  EXPECT_EQ(rgb(15), std::tuple(63, 63, 63));
  // Registers are not colour numbers: changing register 20 alters colour 6, and register 56 alters
  // colour 8.
  setrgbpalette(20, 0, 63, 0);
  setrgbpalette(56, 23, 17, 8);
  EXPECT_EQ(rgb(6), std::tuple(0, 63, 0));
  EXPECT_EQ(rgb(8), std::tuple(23, 17, 8));
  setrgbpalette(6, 1, 2, 3);  // register 6 is not shown by any colour number
  EXPECT_EQ(rgb(6), std::tuple(0, 63, 0));
}

TEST_F(GraphTest, CurrentColourAndResultAreKept) {
  setcolor(9);
  EXPECT_EQ(getcolor(), 9);
  EXPECT_EQ(graphresult(), grOk);
}

// Has no SetUp that enters graphics, so each test can set its faults before initgraph runs.
class GraphStartTest : public ::testing::Test, public PcTest {};

TEST_F(GraphStartTest, RegistrationCanBeMadeToFail) {
  GraphStart();
  pc::Current().faults.register_driver = true;
  pc::Current().faults.register_font = true;
  EXPECT_LT(registerdriver(kVgaDriver), 0);
  EXPECT_LT(registerfont(kTriplexFont), 0);
  int driver = VGA, mode = VGAHI;
  initgraph(driver, mode, "");
  EXPECT_NE(graphresult(), grOk);
  EXPECT_EQ(graphresult(), grOk);  // reading clears it
  EXPECT_FALSE(pc::Current().video.graphics());
}

TEST_F(GraphStartTest, MissingAdapterFailsInitgraph) {
  GraphStart();
  // Registration must succeed here, so that the failure comes from the adapter and not from a
  // missing driver.
  ASSERT_GE(registerdriver(kVgaDriver), 0);
  pc::Current().faults.graphics_init = true;
  int driver = VGA, mode = VGAHI;
  initgraph(driver, mode, "");
  EXPECT_EQ(graphresult(), grNotDetected);
  // The failed start must not have passed any mode change to the host.
  EXPECT_TRUE(host.modes.empty());
}

}  // namespace

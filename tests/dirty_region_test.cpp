// The video memory's dirty region: each drawing operation marks exactly what it wrote, and a
// host that converts only the dirty region shows the same picture as one that converts all.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/host.h"
#include "platform/graph.h"
#include "shell/program.h"
#include "support/scripted_game.h"
#include "support/test_pc.h"

namespace pc {
// For the comparisons and messages below (found by argument lookup).
inline bool operator==(const Rect& a, const Rect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "[" << r.x0 << "," << r.y0 << " .. " << r.x1 << "," << r.y1 << ")";
}
}  // namespace pc

namespace {

using pc::Frame;
using pc::Rect;

class DirtyRegionTest : public ::testing::Test, public PcTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnterGraphics());
    CurrentMachine().TakeFrame();  // the mode set made the whole picture new
  }
};

// The box around every pixel that differs between `before` and the picture now.
Rect ChangedBox(const std::vector<uint8_t>& before) {
  Rect box{640, 480, 0, 0};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (pc::Current().video.pixels[y][x] != before[y * 640 + x]) {
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
      }
  return box.empty() ? Rect{0, 0, 0, 0} : box;
}

TEST_F(DirtyRegionTest, EachOperationMarksTheBoxOfWhatItWrote) {
  // Each case draws in colour 4 on a picture of colour 0, so what it wrote is what changed,
  // unless it writes a box of its own (`box`, when not empty): a character cell with its
  // background, or every pixel when the colours change.
  struct Case {
    const char* what;
    void (*draw)();
    Rect box;
  };
  constexpr Rect kChanged{0, 0, 0, 0}, kWhole{0, 0, 640, 480};
  const Case cases[] = {
      {"nothing drawn", [] {}, kChanged},
      {"putpixel", [] { putpixel(5, 7, 4); }, kChanged},
      {"bar, corners swapped", [] { bar(30, 40, 10, 20); }, kChanged},
      {"bar clipped at the edges", [] { bar(-5, 470, 700, 500); }, kChanged},
      {"line", [] { line(100, 50, 90, 60); }, kChanged},
      {"rectangle", [] { rectangle(1, 2, 3, 4); }, kChanged},
      {"circle", [] { circle(320, 240, 10); }, kChanged},
      {"arc, upper half", [] { arc(320, 240, 0, 180, 10); }, kChanged},
      {"fillellipse", [] { fillellipse(100, 100, 20, 5); }, kChanged},
      {"two bars",
       [] {
         bar(0, 0, 0, 0);
         bar(9, 9, 9, 9);
       },
       kChanged},
      {"off the screen",
       [] {
         putpixel(-1, 3, 4);
         line(700, 0, 800, 0);
       },
       kChanged},
      {"outlined glyph text",
       [] {
         settextstyle(TRIPLEX_FONT, HORIZ_DIR, 4);
         outtextxy(100, 100, T("Hanoi"));
       },
       kChanged},
      {"a DOS character in the graphics mode", [] { pc::Current().video.TextPut('A'); }, {0, 0, 8, 16}},
      {"cleardevice", [] { cleardevice(); }, kWhole},
      {"a colour register", [] { setrgbpalette(2, 1, 2, 3); }, kWhole},
  };
  for (const Case& c : cases) {
    std::memset(pc::Current().video.pixels, 0, sizeof pc::Current().video.pixels);
    CurrentMachine().TakeFrame();
    const std::vector<uint8_t> before(&pc::Current().video.pixels[0][0], &pc::Current().video.pixels[0][0] + 640 * 480);
    setcolor(4);
    setfillstyle(SOLID_FILL, 4);
    c.draw();
    const Rect expected = c.box.empty() ? ChangedBox(before) : c.box;
    const Frame f = CurrentMachine().TakeFrame();
    EXPECT_EQ(f.dirty, expected) << c.what;
    ASSERT_NE(f.rows, nullptr);
    for (int y = 0; y < 480; ++y) {
      const bool changed = std::memcmp(&before[y * 640], pc::Current().video.pixels[y], 640) != 0;
      EXPECT_TRUE(!changed || f.rows[y] != 0) << c.what << ": row " << y << " changed without its mark";
      EXPECT_TRUE(f.rows[y] == 0 || (y >= expected.y0 && y < expected.y1)) << c.what << ": row " << y << " marked";
    }
    EXPECT_TRUE(CurrentMachine().TakeFrame().dirty.empty()) << c.what << ": taking the frame starts afresh";
  }
}

// A host in virtual time that plays the scripted run and, at every safe point and wait,
// brings its own copy of the picture up to date from the dirty region only, then compares it
// with the whole picture. Its copy keeps colour numbers with the colours they were converted
// through: a pixel outside the dirty region must show the same number, and the colours may
// have changed only if the whole picture is dirty.
class ShadowHost final : public scripted::ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  int compared = 0, mismatches = 0, small = 0, changed = 0;

 private:
  void Step() override {
    const Frame f = CurrentMachine().TakeFrame();
    const bool whole =
        f.dirty.x0 == 0 && f.dirty.y0 == 0 && f.dirty.x1 == Frame::kWidth && f.dirty.y1 == Frame::kHeight;
    if (!f.dirty.empty()) {
      // Only the rows marked as written in: a row of the region without a mark must be as
      // it was.
      for (int y = f.dirty.y0; y < f.dirty.y1; ++y)
        if (f.rows == nullptr || f.rows[y] != 0)
          std::memcpy(&shadow_[y * Frame::kWidth + f.dirty.x0], f.pixels + y * Frame::kWidth + f.dirty.x0,
                      static_cast<size_t>(f.dirty.x1 - f.dirty.x0));
      const int area = (f.dirty.x1 - f.dirty.x0) * (f.dirty.y1 - f.dirty.y0);
      ++changed;
      if (area * 50 < Frame::kWidth * Frame::kHeight) ++small;
    }
    const bool colours_moved = std::memcmp(colours_, f.colours, sizeof colours_) != 0;
    if (colours_moved && !whole) {
      ++mismatches;
      ADD_FAILURE() << "the colours changed without the whole picture dirty, at " << now() << " clocks";
    }
    std::memcpy(colours_, f.colours, sizeof colours_);
    if (f.changes == compared_changes_ && f.dirty.empty()) return;
    compared_changes_ = f.changes;
    ++compared;
    if (std::memcmp(shadow_.data(), f.pixels, shadow_.size()) != 0) {
      ++mismatches;
      std::size_t i = 0;
      while (shadow_[i] == f.pixels[i]) ++i;
      ADD_FAILURE() << "pixel (" << i % Frame::kWidth << ", " << i / Frame::kWidth << ") differs at " << now()
                    << " clocks";
      std::memcpy(shadow_.data(), f.pixels, shadow_.size());
    }
  }

  uint32_t compared_changes_ = UINT32_MAX;
  std::vector<uint8_t> shadow_ = std::vector<uint8_t>(Frame::kWidth * Frame::kHeight, 0xEE);
  pc::Rgb8 colours_[16] = {};
};

TEST(DirtyRegionRun, ConvertingOnlyTheDirtyRegionShowsTheWholePictureAfterEveryStep) {
  const WorkFolder folder("kalku3-run-", /*glyph_file=*/true);
  ShadowHost host(scripted::WholeRun());
  host.PowerOn(1000);
  EXPECT_EQ(host.machine().Run(), 0);
  EXPECT_EQ(host.mismatches, 0);
  EXPECT_GT(host.compared, 1000) << "the run drew the menu, 31 moves, a name and the list";
  // Most changes of a game are a disk, a number or a character: a small part of the picture.
  EXPECT_GT(host.small * 10, host.changed * 9) << host.small << " of " << host.changed;
  // The name reached the list, so the run went where it meant to.
  std::FILE* f = std::fopen("kalku3.dat", "rb");
  ASSERT_NE(f, nullptr);
  char record[25] = {};
  ASSERT_EQ(std::fread(record, 1, sizeof record, f), sizeof record);
  std::fclose(f);
  EXPECT_EQ(std::string(record + 1, 4), "KISS");
  EXPECT_EQ(record[21], 31);
}

}  // namespace

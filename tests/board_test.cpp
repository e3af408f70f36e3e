// The board operations: each changes the model and draws exactly its footprint.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "puzzle/board.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/graph.h"
#include "support/test_pc.h"

namespace {

constexpr int kCentre[4] = {0, 150, 320, 490};

class BoardTest : public ::testing::Test, public PcTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnterGraphics());
    // The play screen's background and rods, as a game draws them before the board.
    setfillstyle(SOLID_FILL, 9);
    bar(0, 0, 639, 479);
    for (int c : {320, 150, 490}) {
      setfillstyle(SOLID_FILL, 13);
      bar(c - 5, 300, c + 5, 450);
      setfillstyle(SOLID_FILL, 10);
      bar(c - 5, 300, c - 4, 450);
      bar(c + 4, 300, c + 5, 450);
    }
    setcolor(0);
    line(20, 449, 620, 449);
    std::memset(&Board, 0xAB, sizeof Board);  // stale slots must not matter
  }
  uint8_t At(int x, int y) const { return pc::Current().video.pixels[y][x]; }
  void Snapshot() { std::memcpy(before_, pc::Current().video.pixels, sizeof before_); }
  // Every pixel that changed since the snapshot lies in the box.
  void ExpectChangesWithin(int x1, int y1, int x2, int y2) const {
    int changed = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (pc::Current().video.pixels[y][x] != before_[y][x]) {
          ++changed;
          ASSERT_TRUE(x >= x1 && x <= x2 && y >= y1 && y <= y2) << "pixel " << x << "," << y;
        }
    EXPECT_GT(changed, 0);
  }
  uint8_t before_[480][640];
};

TEST_F(BoardTest, SetUpPutsFiveDisksOnTheLeftPegWithTheTopOneHighlighted) {
  SetUpBoard();
  EXPECT_EQ(Board.Pegs[1].Count, 5);
  EXPECT_EQ(Board.Pegs[2].Count, 0);
  EXPECT_EQ(Board.Pegs[3].Count, 0);
  for (int s = 1; s <= 5; ++s) EXPECT_EQ(Board.Pegs[1].Slots[s], s);
  EXPECT_EQ(Board.CursorPeg, 1);
  EXPECT_EQ(Board.CursorSize, 1);
  for (int size = 1; size <= 5; ++size) {
    const int w = 10 * size + 7, top = 330 + 20 * size;
    // Fill colour inside, clear of the frames; outline all round in colour 0.
    EXPECT_EQ(At(150 - w + 3, top + 10), size + 1) << size;
    EXPECT_EQ(At(150 + w - 3, top + 3), size + 1) << size;
    EXPECT_EQ(At(150 - w, top + 10), 0);
    EXPECT_EQ(At(150 + w, top + 10), 0);
    EXPECT_EQ(At(150 - w, top - 1), 0);  // the top outline row is drawn over the disk above
    EXPECT_EQ(At(150 + w, top + 19), 0);
    EXPECT_EQ(At(150 - w - 1, top + 10), 9);
    EXPECT_EQ(At(150 + w + 1, top + 10), 9);
  }
  EXPECT_EQ(At(150, 449), 0);  // the bottom outline row of level 5 is the base's top line
  // The highlight of the size-1 disk at level 1: outer frame 15, inner frame 0.
  EXPECT_EQ(At(150 - 16, 350), 15);
  EXPECT_EQ(At(150 + 16, 368), 15);
  EXPECT_EQ(At(150, 350), 15);
  EXPECT_EQ(At(150 - 15, 351), 0);
  EXPECT_EQ(At(150 + 15, 367), 0);
  EXPECT_EQ(At(150, 360), 2);
  EXPECT_EQ(At(150, 369), 0);   // shared row with the disk below
  EXPECT_EQ(At(150, 349), 0);   // the top disk's own outline
  EXPECT_EQ(At(150, 348), 13);  // the rod above it
}

TEST_F(BoardTest, RemovingTheBottomDiskRestoresTheRodDownToTheBase) {
  SetUpBoard();
  for (int level = 1; level <= 4; ++level) RemoveDisk(static_cast<uint8_t>(level), 1, static_cast<uint8_t>(level));
  Snapshot();
  RemoveDisk(5, 1, 5);
  ExpectChangesWithin(150 - 57, 429, 150 + 57, 449);
  EXPECT_EQ(Board.Pegs[1].Count, 0);
  EXPECT_EQ(Board.Pegs[1].Slots[5], 0);
  for (int y : {429, 440, 449}) {
    EXPECT_EQ(At(150 - 57, y), 9);
    EXPECT_EQ(At(150 + 57, y), 9);
    EXPECT_EQ(At(150 - 5, y), 10);
    EXPECT_EQ(At(150 - 4, y), 10);
    EXPECT_EQ(At(150 - 3, y), 13);
    EXPECT_EQ(At(150 + 3, y), 13);
    EXPECT_EQ(At(150 + 5, y), 10);
  }
  EXPECT_EQ(At(150 + 58, 449), 0);  // the base line outside the disk's width
}

TEST_F(BoardTest, RemovingAndPlacingRepaintTheSharedRow) {
  SetUpBoard();
  RemoveDisk(1, 1, 1);
  EXPECT_EQ(At(150 - 17, 369), 9);  // within the removed disk's width the shared row is gone
  EXPECT_EQ(At(150, 369), 13);
  EXPECT_EQ(At(150 - 27, 369), 0);  // the disk below keeps its outline outside that width
  PlaceDisk(1, 1, 1);
  EXPECT_EQ(At(150 - 17, 369), 0);
  EXPECT_EQ(At(150, 369), 0);
}

TEST_F(BoardTest, LevelZeroMovesTheCursorPegOnlyAndIsAlwaysHighlighted) {
  SetUpBoard();
  Board.CursorSize = 3;
  Snapshot();
  PlaceDisk(2, 3, 0);
  ExpectChangesWithin(490 - 27, 264, 490 + 27, 284);
  EXPECT_EQ(Board.CursorPeg, 3);
  EXPECT_EQ(Board.CursorSize, 3);
  EXPECT_EQ(Board.Pegs[3].Count, 0);
  EXPECT_EQ(At(490, 265), 15);
  EXPECT_EQ(At(490, 266), 0);
  EXPECT_EQ(At(490, 275), 3);
  EXPECT_EQ(At(490, 264), 0);
  Snapshot();
  RemoveDisk(2, 3, 0);
  ExpectChangesWithin(490 - 27, 264, 490 + 27, 284);
  EXPECT_EQ(Board.Pegs[3].Count, 0);
  for (int y = 264; y <= 284; ++y) EXPECT_EQ(At(490, y), 9);
}

TEST_F(BoardTest, SelectSetsBothCursorFieldsAndUnselectLeavesNoTrace) {
  SetUpBoard();
  UnselectDisk(1, 1, 1);
  Snapshot();
  SelectDisk(4, 2, 3);  // frames are drawn wherever they are asked for
  ExpectChangesWithin(320 - 46, 390, 320 + 46, 408);
  EXPECT_EQ(Board.CursorPeg, 2);
  EXPECT_EQ(Board.CursorSize, 4);
  UnselectDisk(4, 2, 3);
  EXPECT_EQ(At(320 - 46, 390), 5);
  Board.CursorPeg = 1;
  SelectDisk(1, 1, 1);
  Snapshot();
  UnselectDisk(1, 1, 1);
  ExpectChangesWithin(150 - 16, 350, 150 + 16, 368);
  for (int x = 150 - 17; x <= 150 + 17; ++x) {
    EXPECT_EQ(At(x, 349), 0);
    EXPECT_EQ(At(x, 369), 0);
  }
  for (int y = 350; y <= 368; ++y) EXPECT_EQ(At(150 - 16, y), 2);
}

TEST_F(BoardTest, PlaceOnAPegTrustsItsLevel) {
  SetUpBoard();
  RemoveDisk(1, 1, 1);
  Snapshot();
  PlaceDisk(1, 2, 5);
  ExpectChangesWithin(320 - 17, 429, 320 + 17, 449);
  EXPECT_EQ(Board.Pegs[2].Count, 1);
  EXPECT_EQ(Board.Pegs[2].Slots[5], 1);
  EXPECT_EQ(At(320, 449), 0);
  EXPECT_EQ(At(320, 440), 2);
  EXPECT_EQ(getcolor(), 0);  // the operation leaves its last colour set
}

}  // namespace

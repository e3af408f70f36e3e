// The order of results and the insertion into the ten ranks.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "scores/score_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void Fill(std::initializer_list<std::pair<int, int>> ranks) {
  int k = 1;
  for (auto [moves, seconds] : ranks) {
    ScoreTable[k] = ScoreRecord{
        {1, {static_cast<uint8_t>('A' + k - 1)}}, static_cast<int16_t>(moves), static_cast<uint16_t>(seconds)};
    ++k;
  }
}

TEST(ScoreTable, WhatQualifiesAgainstRankTen) {
  Fill({{31, 1}, {31, 2}, {31, 3}, {31, 4}, {31, 5}, {31, 6}, {31, 7}, {40, 8}, {40, 9}, {50, 100}});
  struct Case {
    int moves, seconds;
    bool qualifies;
  };
  for (const Case& c :
       {Case{50, 100, false}, Case{50, 99, true}, Case{49, 65535, true}, Case{51, 0, false}, Case{-5, 65535, true}}) {
    EXPECT_EQ(ResultQualifies(static_cast<int16_t>(c.moves), static_cast<uint16_t>(c.seconds)), c.qualifies)
        << c.moves << " " << c.seconds;
  }
}

TEST(ScoreTable, SignedMovesAndUnsignedSeconds) {
  Fill({{-1, 0},
        {31, 65535},
        {31, 65535},
        {31, 65535},
        {31, 65535},
        {31, 65535},
        {31, 65535},
        {31, 65535},
        {31, 65535},
        {31, 65535}});
  EXPECT_TRUE(ResultQualifies(31, 32768));  // 32768 is below 65535 when unsigned
  EXPECT_EQ(InsertResult(0, 0), 2);         // -1 moves (a damaged file) beats any real result
}

TEST(ScoreTable, EqualResultsGoBelowAndWholeEntriesMoveDown) {
  Fill({{20, 5}, {31, 10}, {31, 10}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1}, {41, 1}});
  const ScoreRecord old_rank4 = ScoreTable[4];
  std::memcpy(ScoreTable[4].Name.chars, "Dora_leftover", 13);
  EXPECT_EQ(InsertResult(31, 10), 4);  // below the two equal entries
  EXPECT_EQ(int{ScoreTable[4].Moves}, 31);
  EXPECT_EQ(ScoreTable[4].Name.length, 0);
  EXPECT_EQ(ScoreTable[4].Name.chars[0], 'C');  // a copy of the name above, as it stood
  EXPECT_EQ(int{ScoreTable[5].Moves}, int{old_rank4.Moves});
  EXPECT_EQ(std::memcmp(ScoreTable[5].Name.chars, "Dora_leftover", 13), 0);  // all 21 bytes moved
  EXPECT_EQ(int{ScoreTable[10].Moves}, 40);                                  // the old rank 10 left the table
}

TEST(ScoreTable, BetterThanRankOneTakesIt) {
  Fill({{20, 5}, {31, 10}, {32, 10}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1}, {41, 1}});
  EXPECT_EQ(InsertResult(19, 500), 1);
  EXPECT_EQ(int{ScoreTable[1].Moves}, 19);
  EXPECT_EQ(ScoreTable[1].Name.chars[0], 'A');  // the old rank-1 name's bytes stay
  EXPECT_EQ(int{ScoreTable[2].Moves}, 20);
  EXPECT_EQ(int{ScoreTable[10].Moves}, 40);
}

}  // namespace

// Each failing step's DOS code names its own reason in the line after the banner; a code
// without one of its own is a disk error.
TEST(ScoreTable, AFailedSavesLineNamesTheReasonOfItsCode) {
  struct Case {
    uint16_t code;
    ShortText line;
  };
  static const Case kCases[] = {
      {101, T("Hiba a névsor mentésénél (kalku3.dat): betelt a lemez !")},
      {0x27, T("Hiba a névsor mentésénél (kalku3.dat): betelt a lemez !")},
      {5, T("Hiba a névsor mentésénél (kalku3.dat): nincs írási jog a mappában vagy a fájlra !")},
      {3, T("Hiba a névsor mentésénél (kalku3.dat): nincs meg a mappa !")},
      {2, T("Hiba a névsor mentésénél (kalku3.dat): nincs meg a fájl !")},
      {4, T("Hiba a névsor mentésénél (kalku3.dat): túl sok a nyitott fájl !")},
      {152, T("Hiba a névsor mentésénél (kalku3.dat): nem elérhetô a lemez !")},
      {162, T("Hiba a névsor mentésénél (kalku3.dat): lemezhiba !")},
  };
  for (const Case& c : kCases) {
    const ShortText line = SaveFailureText(c.code);
    ASSERT_EQ(line.length, c.line.length) << c.code;
    EXPECT_EQ(std::memcmp(line.chars, c.line.chars, line.length), 0) << c.code;
  }
}

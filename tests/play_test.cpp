// Whole games played through the keyboard: the play screen, the rules of a move, the clock,
// and the hooks that count seconds and keep track of held keys.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "puzzle/play.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hooks/interrupt_hooks.h"
#include "hooks/last_key.h"
#include "platform/graph.h"
#include "puzzle/board.h"
#include "scores/score_table.h"
#include "shell/program.h"
#include "support/glyph_oracle.h"
#include "support/optimal_game.h"
#include "support/test_pc.h"

namespace {

using pc::Current;

using namespace pc::keys;

int g_games = 1;

void PlayGames() {
  GraphStart();
  registerdriver(kVgaDriver);
  StartConsole();
  LoadTestGlyphs();
  int driver = VGA, mode = VGAHI;
  initgraph(driver, mode, "");
  for (int i = 0; i < g_games; ++i) PlayPuzzle();
}

class PlayTest : public ::testing::Test, public PcTest {
 protected:
  void SetUp() override { Fresh(); }
  // A new run: the PC powered on and the program's variables zero, as the run time leaves them.
  void Fresh() {
    Restart();
    g_games = 1;
    t_ = 300;
    TickCount = 0;
    ElapsedSeconds = 0;
    for (auto& k : KeyDownTable) k = 0;
  }
  // Keys one after another, 120 ms each, from `t_` on.
  void Press(pc::Key key) {
    Tap(key, t_);
    t_ += 120;
  }
  void Hold(pc::Key key, uint64_t from, uint64_t to) {
    host.At(pc::MsToClocks(from), [=] { Current().keyboard.Press(key, HostNow()); });
    host.At(pc::MsToClocks(to), [=] { Current().keyboard.Release(key, HostNow()); });
  }
  // Runs `check` at time `ms` of the game, while the program runs.
  void At(uint64_t ms, std::function<void()> check) { host.At(pc::MsToClocks(ms), std::move(check)); }

  // The keys of a whole optimal game moving the tower from peg 1 to `to`; lifts and drops
  // with `lift`/`drop` (Up/Down, Enter or Space).
  void Solve(int to, pc::Key lift, pc::Key drop) {
    for (pc::Key key : OptimalGameKeys(to, lift, drop)) Press(key);
  }
  uint64_t t_ = 300;
};

TEST_F(PlayTest, FirstScreenShowsTheRulesTheCounterAndTheClock) {
  Press(kEsc);
  std::string why;
  At(250, [&] {
    EXPECT_TRUE(ShowsText(16, 26, T("   Hanoi torony"), 11, 1, false, &why)) << why;
    EXPECT_TRUE(ShowsText(16, 93, T("a legkevesebb húzással egy másik rudacskára kell áthelyezni. Egy húzásra egy"), 11,
                          1, false, &why))
        << why;
    EXPECT_TRUE(ShowsText(15, 190, T("   Húzások száma: 0"), 14, 9, true, &why)) << why;
    EXPECT_TRUE(ShowsText(15, 215, T("   Idô: 0"), 14, 9, true, &why)) << why;
    EXPECT_EQ(Current().video.pixels[10][7], 11);  // the panel's frames
    EXPECT_EQ(Current().video.pixels[8][5], 11);
    EXPECT_EQ(Current().video.pixels[9][6], 9);
  });
  EXPECT_EQ(RunAsProgram(PlayGames), 0);
}

TEST_F(PlayTest, ClockCountsWhileNoKeyIsPressedAndErasesTheOldNumber) {
  std::string why;
  At(8990, [&] { EXPECT_TRUE(ShowsText(79, 215, T("9"), 14, 9, true, &why)) << why; });
  At(9900, [&] {
    EXPECT_TRUE(ShowsText(79, 215, T("10"), 14, 9, true, &why)) << why;
    EXPECT_TRUE(ShowsText(79 + 16, 215, T(" "), 14, 9, true, &why)) << why;
  });
  t_ = 10000;
  Press(kEsc);
  EXPECT_EQ(RunAsProgram(PlayGames), 0);
  EXPECT_EQ(static_cast<uint16_t>(ElapsedSeconds), 10);
}

TEST_F(PlayTest, OptimalGameEndsOnThePegItWasBuiltOn) {
  struct Case {
    int peg;
    pc::Key lift, drop;
  };
  for (const Case& c : {Case{3, kUp, kDown}, Case{2, kEnter, kSpace}}) {
    Fresh();
    Solve(c.peg, c.lift, c.drop);
    for (int rank = 1; rank <= 10; ++rank) ScoreTable[rank] = ScoreRecord{{0, {}}, 999, 999};
    bool loop_ended = false, counted = false;
    host.At(pc::MsToClocks(t_ + 300), [&] {
      loop_ended = Current().vectors[0x1C] != TickHook;
      counted = ShowsText(159, 190, T("31"), 14, 9, true);
    });
    Tap(kEnter, t_ + 1500);  // the name entry: an empty name
    Tap(kSpace, t_ + 2000);  // the list
    EXPECT_EQ(RunAsProgram(PlayGames), 0);
    EXPECT_TRUE(loop_ended) << "the game ended at once on the last drop";
    EXPECT_EQ(int{ScoreTable[1].Moves}, 31);
    EXPECT_EQ(Board.Pegs[c.peg].Count, 5);
    EXPECT_TRUE(counted);
    EXPECT_EQ(LastKey, 255);
    EXPECT_TRUE(Current().bios.BufferEmpty());
  }
}

TEST_F(PlayTest, DropOntoASmallerDiskDoesNothingAtAll) {
  Press(kUp);
  Press(kRight);
  Press(kDown);  // disk 1 onto peg 2: one move
  Press(kLeft);
  Press(kUp);  // disk 2 lifted from peg 1
  Press(kRight);
  static uint8_t before[480][640];
  At(t_ - 10, [] { std::memcpy(before, Current().video.pixels, sizeof before); });
  Press(kDown);  // refused
  At(t_ - 10, [] { EXPECT_EQ(std::memcmp(before, Current().video.pixels, sizeof before), 0); });
  Press(kRight);
  Press(kDown);  // onto the empty peg 3: the second move
  Press(kEsc);
  EXPECT_EQ(RunAsProgram(PlayGames), 0);
  EXPECT_EQ(Board.Pegs[3].Count, 1);
  EXPECT_EQ(Board.Pegs[2].Count, 1);
  std::string why;
  EXPECT_TRUE(ShowsText(159, 190, T("2"), 14, 9, true, &why)) << why;
}

TEST_F(PlayTest, SelectionSkipsAnEmptyPegAndNeverWraps) {
  for (pc::Key k : {kUp, kRight, kRight, kDown}) Press(k);  // disk 1 to peg 3
  std::vector<int> pegs;
  auto record = [&] { pegs.push_back(Board.CursorPeg); };
  Press(kRight);  // no peg right of 3
  At(t_, record);
  Press(kLeft);  // peg 2 is empty: peg 1
  At(t_, record);
  Press(kLeft);  // no peg left of 1
  At(t_, record);
  Press(kRight);
  At(t_, record);
  Press(kEsc);
  RunAsProgram(PlayGames);
  EXPECT_EQ(pegs, (std::vector<int>{3, 1, 1, 3}));
}

TEST_F(PlayTest, HeldEnterLiftsOnceAndTheClockGoesOn) {
  Hold(kEnter, 300, 2400);
  std::string why;
  At(2300, [&] { EXPECT_TRUE(ShowsText(79, 215, T("2"), 14, 9, true, &why)) << why; });
  t_ = 2600;
  Press(kEsc);
  EXPECT_EQ(RunAsProgram(PlayGames), 0);
  EXPECT_EQ(Board.Pegs[1].Count, 4);  // lifted once, never dropped
  EXPECT_EQ(Current().video.pixels[275][150], 2);
}

TEST_F(PlayTest, EscWhileHoldingEndsTheGameAndPutsTheVectorsBack) {
  static IntVector keyboard, tick;
  keyboard = Current().vectors[9];
  tick = Current().vectors[0x1C];
  Press(kUp);
  Press(kEsc);
  Tap(Letter('a'), t_ + 1000);  // a key after the game is not left waiting either: the game is over
  EXPECT_EQ(RunAsProgram(PlayGames), 0);
  EXPECT_EQ(LastKey, 255);
  EXPECT_EQ(Current().video.pixels[275][150], 2);  // the lifted disk stays drawn
  EXPECT_EQ(Current().vectors[9], keyboard);
  EXPECT_EQ(Current().vectors[0x1C], tick);
}

TEST_F(PlayTest, HundredCountedSecondsTakeAbout98Point9Seconds) {
  for (auto [esc_ms, seconds] : {std::pair{98500, 99}, std::pair{99000, 100}}) {
    Fresh();
    Tap(kEsc, static_cast<uint64_t>(esc_ms));
    RunAsProgram(PlayGames);
    EXPECT_EQ(static_cast<uint16_t>(ElapsedSeconds), seconds) << esc_ms;
  }
}

TEST_F(PlayTest, FirstSecondOfTheNextGameIsShorter) {
  g_games = 2;
  Tap(kEsc, 5900);  // 107 ticks: 5 seconds and 17 ticks
  std::string why;
  At(6150, [&] { EXPECT_TRUE(ShowsText(79, 215, T("1"), 14, 9, true, &why)) << why; });
  Tap(kEsc, 6400);
  RunAsProgram(PlayGames);
}

TEST_F(PlayTest, KeyPressedAndReleasedBeforeTheLoopReadsItIsLost) {
  Hold(kEnter, 300, 1500);  // the loop waits for Enter's release meanwhile
  Tap(kRight, 800);
  t_ = 1700;
  Press(kEsc);
  RunAsProgram(PlayGames);
  EXPECT_EQ(Board.CursorPeg, 1);  // the lifted disk never moved
}

TEST_F(PlayTest, CtrlBreakInsideTheKeyboardHookLeavesNoHookBehind) {
  static IntVector keyboard, tick;
  keyboard = Current().vectors[9];
  tick = Current().vectors[0x1C];
  Hold(kEnter, 300, 3000);  // the loop sits in the release wait, so the hook reads the break
  Hold(kLCtrl, 800, 1100);
  Tap(pc::kPauseKey, 900);
  EXPECT_EQ(RunAsProgram(PlayGames), 255);
  EXPECT_EQ(host.text, "^C\r\n");
  EXPECT_EQ(Current().vectors[9], keyboard);
  EXPECT_EQ(Current().vectors[0x1C], tick);
  EXPECT_FALSE(Current().KeyboardIrqInService());
}

// A run left in the middle of a game (as a test or a fuzz input leaves it) leaves the hooks'
// bookkeeping behind; the program's start clears every variable, so the next run's hooks are
// taken away at its Ctrl-Break as the first run's would have been.
TEST_F(PlayTest, TheProgramsStartClearsWhatAnAbandonedRunLeft) {
  char folder[] = "/tmp/kalku3-play-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string font = std::string(folder) + "/myfont.dat";
  std::filesystem::copy_file(KALKU3_SOURCE_DIR "/data/myfont.dat", font);
  const auto back = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  static IntVector keyboard, tick;
  keyboard = Current().vectors[9];
  tick = Current().vectors[0x1C];
  GameHooksInForce = true;
  HooksExitProcAdded = true;
  Game.MoveCount = 7;
  Tap(Digit('1'), 1000);  // a game
  Hold(kLCtrl, 2000, 2300);
  Tap(pc::kPauseKey, 2100);
  const uint8_t code = RunAsProgram(ProgramMain);
  std::filesystem::current_path(back);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(Current().vectors[9], keyboard);
  EXPECT_EQ(Current().vectors[0x1C], tick);
  EXPECT_FALSE(GameHooksInForce);
  EXPECT_EQ(Game.MoveCount, 0);
}

}  // namespace

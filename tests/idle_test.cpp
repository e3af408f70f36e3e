// Waiting without waking: a timer tick that the waiting program cannot see (only the BIOS's
// count changes, or a hook's count that the program is not reading) does not end a wait; it
// is counted before the program runs again, and every outcome stays the same.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hooks/interrupt_hooks.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "shell/program.h"
#include "support/scripted_game.h"
#include "support/test_pc.h"

namespace {

using pc::Current;
using pc::MsToClocks;

uint32_t g_ticks_seen = 0;

// Waits for a key as the title menu does, then reads the BIOS's tick count.
void WaitForAKeyThenReadTheTicks() {
  ReadKey();
  g_ticks_seen = Current().bios.ticks;
}

class IdleTest : public ::testing::Test, public PcTest {
 protected:
  void TearDown() override { Current().skip_unseen_ticks = true; }
};

TEST_F(IdleTest, AWaitForAKeyEndsOnlyForTheKeyYetEveryTickIsCounted) {
  struct Case {
    bool skip;
    int most_waits;
  };
  // Ten seconds with a tick every 55 ms: 182 ticks. Skipped, the wait ends for the key and
  // its release and little else.
  for (const Case c : {Case{true, 8}, Case{false, 400}}) {
    Restart();
    Current().skip_unseen_ticks = c.skip;
    Tap(pc::keys::kEnter, 10000, 13);
    RunAsProgram(WaitForAKeyThenReadTheTicks);
    EXPECT_LE(host.idles, c.most_waits) << "skip " << c.skip;
    EXPECT_GE(host.idles, c.skip ? 1 : 150) << "skip " << c.skip;
    EXPECT_EQ(g_ticks_seen, MsToClocks(10000) / pc::kTickClocks) << "skip " << c.skip;
  }
}

uint64_t g_ended_at = 0;

// Two seconds of the game's clock: the hook counts ticks into seconds while the program
// busy-waits (it reads nothing), or while it polls the count of seconds until it turns 2.
void BusyWaitTwoSeconds() { Current().BusyWaitUntil(MsToClocks(2000)); }
void PollUntilTwoSeconds() {
  while (ElapsedSeconds < 2) {
  }
}
// A tick handler that also reads a port: what it does cannot be undone, so it is never run
// ahead of its time.
void TickHookReadingAPort() {
  TickHook();
  (void)Port(0x61);
}

IntVector g_hook = nullptr;
void (*g_wait)() = nullptr;
void CountSecondsWith() {
  TickCount.raw() = 0;
  ElapsedSeconds = 0;
  const IntVector saved = GetIntVec(0x1C);
  SetIntVec(0x1C, g_hook);
  g_wait();
  g_ended_at = Current().now();
  SetIntVec(0x1C, saved);
}

TEST_F(IdleTest, AHookedTickEndsAWaitOnlyWhenTheWaitingProgramCanSeeIt) {
  struct Case {
    const char* name;
    IntVector hook;
    void (*wait)();
    bool skip;
    int most_waits, fewest_waits;
  };
  const uint64_t second_tick = 36 * pc::kTickClocks;  // 18 ticks a counted second
  for (const Case c : {
           Case{"busy wait, nothing read", TickHook, BusyWaitTwoSeconds, true, 2, 1},
           Case{"polling the seconds", TickHook, PollUntilTwoSeconds, true, 4, 2},
           Case{"polling the seconds, every tick", TickHook, PollUntilTwoSeconds, false, 400, 36},
           Case{"a handler that reads a port", TickHookReadingAPort, BusyWaitTwoSeconds, true, 400, 36},
           Case{"polling, a handler that reads a port", TickHookReadingAPort, PollUntilTwoSeconds, true, 400, 36},
       }) {
    Restart();
    Current().skip_unseen_ticks = c.skip;
    g_hook = c.hook;
    g_wait = c.wait;
    RunAsProgram(CountSecondsWith);
    // Every tick ran once, in order: nothing run ahead and undone is left over.
    EXPECT_EQ(ElapsedSeconds.raw(), 2) << c.name;
    EXPECT_EQ(Current().bios.ticks, g_ended_at / pc::kTickClocks) << c.name;
    EXPECT_EQ(TickCount.raw(), Current().bios.ticks - second_tick / pc::kTickClocks) << c.name;
    if (c.wait == PollUntilTwoSeconds) {
      // The loop sees the second turn at the very tick that turns it.
      EXPECT_GE(g_ended_at, second_tick) << c.name;
      EXPECT_LT(g_ended_at, second_tick + MsToClocks(1)) << c.name;
    }
    EXPECT_LE(host.idles, c.most_waits) << c.name;
    EXPECT_GE(host.idles, c.fewest_waits) << c.name;
  }
}

// What a whole run leaves: its exit code, its text screen, its score file, and the picture at
// each press.
struct Outcome {
  int code;
  std::string text, score_file;
  std::vector<std::string> pictures;
  int waits;
};

class RecordingHost final : public scripted::ScriptedHost {
 public:
  RecordingHost(const std::vector<scripted::Press>& presses) : ScriptedHost(presses) {
    for (const auto& p : presses) at_.push_back(MsToClocks(p.at_ms));
  }
  std::vector<std::string> pictures;

 private:
  void Step() override {
    if (next_ < at_.size() && now() >= at_[next_]) {
      ++next_;
      const pc::Frame f = CurrentMachine().TakeFrame();
      pictures.emplace_back(reinterpret_cast<const char*>(f.pixels), pc::Frame::kWidth * pc::Frame::kHeight);
    }
  }
  std::vector<uint64_t> at_;
  std::size_t next_ = 0;
};

Outcome Play(const std::vector<scripted::Press>& presses, bool skip) {
  const WorkFolder folder("kalku3-run-", /*glyph_file=*/true);
  RecordingHost host(presses);
  host.PowerOn(1000);
  host.machine().core().skip_unseen_ticks = skip;
  Outcome o;
  o.code = host.machine().Run();
  o.text = host.text;
  std::ifstream f("kalku3.dat", std::ios::binary);
  o.score_file.assign(std::istreambuf_iterator<char>(f), {});
  o.pictures = host.pictures;
  o.waits = host.idles;
  return o;
}

void ExpectTheSame(const Outcome& skipped, const Outcome& every) {
  EXPECT_EQ(skipped.code, every.code);
  EXPECT_EQ(skipped.text, every.text);
  EXPECT_EQ(skipped.score_file, every.score_file);
  ASSERT_EQ(skipped.pictures.size(), every.pictures.size());
  for (std::size_t i = 0; i < skipped.pictures.size(); ++i)
    EXPECT_TRUE(skipped.pictures[i] == every.pictures[i]) << "the picture at press " << i;
}

TEST_F(IdleTest, AGameLeftAloneWakesOnlyWhenItsClockTurns) {
  // A game left for 20 s, then Esc, and Esc again in the title menu.
  const std::vector<scripted::Press> presses = {
      {500, scripted::kOne, '1'}, {20500, scripted::kEsc, 27}, {21500, scripted::kEsc, 27}};
  const Outcome skipped = Play(presses, true), every = Play(presses, false);
  ExpectTheSame(skipped, every);
  // A wait a counted second and one for each key going down or up (25 here), against one for
  // every tick (396).
  EXPECT_LE(skipped.waits, 30);
  EXPECT_GE(every.waits, 364);
}

TEST_F(IdleTest, AWholeRunEndsTheSameWithTicksSkippedOrNot) {
  std::vector<scripted::Press> presses = scripted::WholeRun();
  // A long look at the title menu first, and at the list at the end.
  for (auto& p : presses) p.at_ms += 20000;
  const Outcome skipped = Play(presses, true), every = Play(presses, false);
  ExpectTheSame(skipped, every);
  EXPECT_EQ(skipped.score_file.size(), 250u);
  // The 20 s in the title menu alone cost 364 waits when every tick ends one.
  EXPECT_LT(skipped.waits + 300, every.waits);
}

}  // namespace

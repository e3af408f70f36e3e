// Waiting without waking: a timer tick that nothing but the BIOS's count sees does not end a
// wait; it is counted before the program runs again, and every outcome stays the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/dos.h"
#include "shared/hooks.h"
#include "shell/program.h"
#include "support/scripted_game.h"
#include "support/test_pc.h"

namespace {

using pc::MsToClocks;
using pc::PC;

uint32_t g_ticks_seen = 0;

// Waits for a key as the title menu does, then reads the BIOS's tick count.
void WaitForAKeyThenReadTheTicks() {
  ReadKey();
  g_ticks_seen = PC().bios.ticks;
}

class IdleTest : public ::testing::Test, public PcTest {
 protected:
  void TearDown() override { PC().skip_unseen_ticks = true; }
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
    PC().skip_unseen_ticks = c.skip;
    Tap(0x1C, 10000, 13);
    RunAsProgram(WaitForAKeyThenReadTheTicks);
    EXPECT_LE(host.idles, c.most_waits) << "skip " << c.skip;
    EXPECT_GE(host.idles, c.skip ? 1 : 150) << "skip " << c.skip;
    EXPECT_EQ(g_ticks_seen, MsToClocks(10000) / pc::kTickClocks) << "skip " << c.skip;
  }
}

void CountSecondsForTwoSeconds() {
  ElapsedSeconds = 0;
  const IntVector saved = GetIntVec(0x1C);
  SetIntVec(0x1C, TickHook);
  PC().BusyWaitUntil(MsToClocks(2000));
  SetIntVec(0x1C, saved);
}

TEST_F(IdleTest, AHookedTickEndsEveryWait) {
  RunAsProgram(CountSecondsForTwoSeconds);
  EXPECT_EQ(ElapsedSeconds, 2);  // 36 ticks of 18
  EXPECT_GE(host.idles, 36);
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
      const pc::Frame f = pc::TakeFrame();
      pictures.emplace_back(reinterpret_cast<const char*>(f.pixels), pc::Frame::kWidth * pc::Frame::kHeight);
    }
  }
  std::vector<uint64_t> at_;
  std::size_t next_ = 0;
};

Outcome PlayWholeRun(bool skip) {
  scripted::ScratchFolder folder;
  std::vector<scripted::Press> presses = scripted::WholeRun();
  // A long look at the title menu first, and at the list at the end.
  for (auto& p : presses) p.at_ms += 20000;
  RecordingHost host(presses);
  pc::PowerOn(host, 1000);
  PC().skip_unseen_ticks = skip;
  Outcome o;
  o.code = RunProgramMain();
  o.text = host.text;
  std::ifstream f("kalku3.dat", std::ios::binary);
  o.score_file.assign(std::istreambuf_iterator<char>(f), {});
  o.pictures = host.pictures;
  o.waits = host.idles;
  return o;
}

TEST_F(IdleTest, AWholeRunEndsTheSameWithTicksSkippedOrNot) {
  const Outcome skipped = PlayWholeRun(true), every = PlayWholeRun(false);
  EXPECT_EQ(skipped.code, every.code);
  EXPECT_EQ(skipped.text, every.text);
  EXPECT_EQ(skipped.score_file.size(), 250u);
  EXPECT_EQ(skipped.score_file, every.score_file);
  ASSERT_EQ(skipped.pictures.size(), every.pictures.size());
  for (std::size_t i = 0; i < skipped.pictures.size(); ++i)
    EXPECT_TRUE(skipped.pictures[i] == every.pictures[i]) << "the picture at press " << i;
  // The 20 s in the title menu alone cost 364 waits when every tick ends one.
  EXPECT_LT(skipped.waits + 300, every.waits);
}

}  // namespace

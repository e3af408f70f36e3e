// The host contract from the host's side: keys in (held keys repeat only by the keyboard's own
// typematic, characters without a key, Ctrl-Break, releasing everything), the text screen's
// one filter, and the frame a host takes out.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "support/test_pc.h"

namespace {

using pc::Current;
using pc::Key;
using pc::MsToClocks;

using namespace pc::keys;
constexpr Key kA = Letter('a');

std::vector<int> g_read;

void ReadAllAfterTwoSeconds() {
  Current().BusyWaitUntil(MsToClocks(2000));
  while (KeyPressed()) g_read.push_back(ReadKey());
}

class HostContractTest : public ::testing::Test, public PcTest {
 protected:
  void SetUp() override { g_read.clear(); }
  void At(uint64_t ms, std::function<void()> action) { host.At(MsToClocks(ms), std::move(action)); }
};

TEST_F(HostContractTest, AHeldKeyRepeatsOnlyByTheKeyboardsOwnTypematic) {
  // The platform's repeats (a second key down without an up) add nothing: a key held 300 ms
  // types once, one held 1000 ms types as the keyboard repeats it (at 500, 592, 683, ... ms).
  At(10, [] { CurrentMachine().KeyDown(HostNow(), kA, 'a'); });
  for (uint64_t ms : {40, 70, 100, 200, 300}) At(ms, [] { CurrentMachine().KeyDown(HostNow(), kA, 'a'); });
  At(310, [] { CurrentMachine().KeyUp(HostNow(), kA); });
  At(400, [] { CurrentMachine().KeyDown(HostNow(), kUp); });
  for (uint64_t ms = 430; ms < 1400; ms += 30) At(ms, [] { CurrentMachine().KeyDown(HostNow(), kUp); });
  At(1400, [] { CurrentMachine().KeyUp(HostNow(), kUp); });
  At(1450, [] { CurrentMachine().KeyUp(HostNow(), kUp); });  // a key that is not down: nothing
  RunAsProgram(ReadAllAfterTwoSeconds);
  std::vector<int> expected = {'a'};
  for (int i = 0; i < 7; ++i) expected.insert(expected.end(), {0, 72});
  EXPECT_EQ(g_read, expected);
}

TEST_F(HostContractTest, ACharacterWithoutAKeyIsTypedAsAltAndItsKeypadCode) {
  // Each byte alone; then with the pupil holding Alt, which stays held.
  const std::vector<int> bytes = {0x90, 0xFE, 127, 65, 0xFF};
  uint64_t at = 10;
  for (int b : bytes) {
    At(at, [b] { CurrentMachine().TypeChar(HostNow(), static_cast<uint8_t>(b)); });
    at += 100;
  }
  At(at, [] { CurrentMachine().KeyDown(HostNow(), kLAlt); });
  At(at + 50, [] { CurrentMachine().TypeChar(HostNow(), 0x8F); });
  bool alt_still_held = false;
  At(at + 200, [&] { alt_still_held = Current().keyboard.held[kLAlt]; });
  At(at + 250, [] { CurrentMachine().KeyUp(HostNow(), kLAlt); });
  RunAsProgram(ReadAllAfterTwoSeconds);
  EXPECT_EQ(g_read, (std::vector<int>{0x90, 0xFE, 127, 65, 0xFF, 0x8F}));
  EXPECT_TRUE(alt_still_held);
}

TEST_F(HostContractTest, ReleaseAllKeysLeavesNoKeyDown) {
  At(10, [] { CurrentMachine().KeyDown(HostNow(), kLShift); });
  At(20, [] { CurrentMachine().KeyDown(HostNow(), kA); });
  At(30, [] { CurrentMachine().KeyDown(HostNow(), kUp); });
  At(100, [] { CurrentMachine().ReleaseAllKeys(HostNow()); });
  RunAsProgram(ReadAllAfterTwoSeconds);
  for (const bool down : Current().keyboard.held) EXPECT_FALSE(down);
  // Released before the repeat's delay: each key typed once, and nothing repeats after.
  EXPECT_EQ(g_read, (std::vector<int>{'A', 0, 72}));
}

TEST_F(HostContractTest, CtrlBreakEndsTheProgramAndKeepsACtrlThePupilHolds) {
  At(10, [] { CurrentMachine().KeyDown(HostNow(), kLCtrl); });
  At(100, [] { CurrentMachine().CtrlBreak(HostNow()); });
  EXPECT_EQ(RunAsProgram([] {
              StartConsole();
              ReadKey();
            }),
            255);
  EXPECT_EQ(host.text, "^C\r\n");
  EXPECT_TRUE(Current().keyboard.held[kLCtrl]);
}

TEST_F(HostContractTest, TheCloseRequestReachesTheNextKeyRead) {
  At(100, [] { CurrentMachine().RequestClose(); });
  bool closed = false;
  static bool* out;
  out = &closed;
  RunAsProgram([] {
    try {
      ReadKey();
    } catch (const CloseRequest&) {
      *out = true;
    }
  });
  EXPECT_TRUE(closed);
}

// The virtual-time host every in-process test, fuzzer and the runner use: actions run in time
// order (those of one time in the order given, one scheduled for now in the same pass), a
// safe point costs a clock, a wait jumps to its deadline or the next action, and a wait that
// nothing can end is Stuck.
TEST(VirtualHost, RunsActionsInTimeOrderAndJumpsToTheNext) {
  TestHost host;
  std::string order;
  host.At(10, [&] { order += 'c'; });
  host.At(5, [&] {
    order += 'a';
    host.At(5, [&] { order += 'b'; });
  });
  host.At(10, [&] { order += 'd'; });
  EXPECT_EQ(host.Idle(UINT64_MAX), 5u);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(host.Advance(), 6u);
  EXPECT_EQ(host.Idle(8), 8u);
  EXPECT_EQ(host.Advance(), 9u);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(host.Idle(UINT64_MAX), 10u);
  EXPECT_EQ(order, "abcd");
  EXPECT_FALSE(host.Pending());
  EXPECT_THROW(host.Idle(UINT64_MAX), TestHost::Stuck);
  EXPECT_EQ(host.idles, 3);
}

TEST(TextFilter, OnlyTheCursorMovesAndTheBellAreLeftOut) {
  TestHost host;
  const std::string written = std::string("a\r\nb") + '\x08' + '\x07' + '\x01' + "\x93";
  for (char c : written) host.pc::Host::TextScreenByte(static_cast<uint8_t>(c));
  EXPECT_EQ(host.shown, std::string("a\nb") + '\x01' + "\x93");
}

TEST_F(HostContractTest, FrameGivesTheColoursInEightBitsAndTheChangedRegion) {
  EXPECT_TRUE(EnterGraphics());
  pc::Frame f = CurrentMachine().TakeFrame();
  EXPECT_TRUE(f.graphics);
  EXPECT_FALSE(f.dirty.empty());  // the mode set drew everything
  EXPECT_EQ(f.pixels, &Current().video.pixels[0][0]);
  struct Case {
    int colour;
    pc::Rgb8 rgb;
  };
  // The standard colours: 2/3 of full is 42 of 63, 170 of 255; 1/3 is 85.
  for (const Case& c :
       {Case{0, {0, 0, 0}}, Case{6, {170, 85, 0}}, Case{12, {255, 85, 85}}, Case{15, {255, 255, 255}}}) {
    EXPECT_EQ(f.colours[c.colour].r, c.rgb.r) << c.colour;
    EXPECT_EQ(f.colours[c.colour].g, c.rgb.g) << c.colour;
    EXPECT_EQ(f.colours[c.colour].b, c.rgb.b) << c.colour;
  }
  const pc::Frame same = CurrentMachine().TakeFrame();
  EXPECT_TRUE(same.dirty.empty());
  EXPECT_EQ(same.changes, f.changes);

  putpixel(300, 200, 14);
  setrgbpalette(1, 0, 20, 0);  // 20 of 63 is 81 of 255, rounded
  f = CurrentMachine().TakeFrame();
  EXPECT_NE(f.changes, same.changes);
  EXPECT_TRUE(f.dirty.x0 <= 300 && 300 < f.dirty.x1 && f.dirty.y0 <= 200 && 200 < f.dirty.y1);
  EXPECT_EQ(f.pixels[200 * pc::Frame::kWidth + 300], 14);
  EXPECT_EQ(f.colours[1].g, 81);
}

TEST_F(HostContractTest, FrameOfTheTextModeShowsTheTextScreenInTheMiddle) {
  RunAsProgram([] {
    StartConsole();
    WriteTextLine(T("A"));
  });
  const pc::Frame f = CurrentMachine().TakeFrame();
  EXPECT_FALSE(f.graphics);
  const uint8_t* glyph = pc::RomGlyph('A');
  std::string why;
  for (int y = 0; y < pc::Frame::kHeight; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool in_a = y >= 40 && y < 56 && x < 8;
      const int expected = in_a && (glyph[y - 40] & (0x80 >> x)) ? 7 : 0;
      if (f.pixels[y * pc::Frame::kWidth + x] != expected && why.empty())
        why = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  EXPECT_EQ(why, "");
  EXPECT_EQ(f.colours[7].r, 170);
}

TEST_F(HostContractTest, OnlyTheNormalEndAndCtrlBreakNeedNoReading) {
  struct Case {
    const char* end;
    void (*body)();
    bool to_be_read;
  };
  const Case cases[] = {
      {"the normal end, after the graphics screen",
       [] {
         EnterGraphics();
         closegraph();
         WriteTextLine(T("   Kalkulonia 3"));
         Halt(0);
       },
       false},
      {"a start-up failure, before it",
       [] {
         WriteTextLine(T("Error !"));
         Halt(0);
       },
       true},
      {"a run-time error on the graphics screen",
       [] {
         EnterGraphics();
         RunError(100);
       },
       true},
      {"a run-time error after it",
       [] {
         EnterGraphics();
         closegraph();
         RunError(103);
       },
       true},
      {"Ctrl-Break",
       [] {
         EnterGraphics();
         Halt(255);
       },
       false},
  };
  for (const Case& c : cases) {
    Restart();
    const uint8_t code = RunAsProgram(c.body);
    EXPECT_EQ(CurrentMachine().EndIsToBeRead(code), c.to_be_read) << c.end;
  }
}

TEST_F(HostContractTest, AHostsOwnMessageIsOnTheTextScreen) {
  CurrentMachine().WriteTextScreen("kalku3: no\nfolder");
  const pc::Video& video = Current().video;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(video.text[0]), 10), "kalku3: no");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(video.text[1]), 7), "folder ");
  const pc::Frame f = CurrentMachine().TakeFrame();
  EXPECT_FALSE(f.graphics);
  EXPECT_FALSE(f.dirty.empty());
}

}  // namespace

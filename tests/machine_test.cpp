// The virtual PC: timer, keyboard controller and BIOS keyboard, Ctrl-Break, the guarded
// division and the calibrated wait.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hooks/interrupt_hooks.h"
#include "platform/dos.h"
#include "support/test_pc.h"

namespace {

using pc::Current;
using pc::kExtended;
using pc::Key;
using pc::MsToClocks;

using namespace pc::keys;
constexpr Key kA = Letter('a'), kN = Letter('n'), kC = Letter('c'), kCaps = kCapsLock, kKp8 = kKeypadDigit[8];

std::vector<int> g_read;  // what a test program read
int g_count = 0;

class MachineTest : public ::testing::Test, public PcTest {
 protected:
  void Hold(Key key, uint64_t from_ms, uint64_t to_ms) {
    host.At(MsToClocks(from_ms), [=] { Current().keyboard.Press(key, HostNow()); });
    host.At(MsToClocks(to_ms), [=] { Current().keyboard.Release(key, HostNow()); });
  }
  void SetUp() override { g_read.clear(); }
};

// Waits a second, then reads every waiting byte.
void ReadAllAfterASecond() {
  Current().BusyWaitUntil(MsToClocks(1000));
  while (KeyPressed()) g_read.push_back(ReadKey());
}

TEST_F(MachineTest, TimerTicksAbout18Point2TimesASecond) {
  EXPECT_EQ(RunAsProgram([] { Current().BusyWaitUntil(MsToClocks(10000)); }), 0);
  EXPECT_EQ(Current().bios.ticks, 182u);  // 10 s x 1193182 / 65536
}

constexpr Key kKp0 = kKeypadDigit[0], kKp2 = kKeypadDigit[2], kKp5 = kKeypadDigit[5], kKp6 = kKeypadDigit[6],
              kKpSlash = kKpDivide, kIns = kInsert, kDel = kDelete;

struct KeyCase {
  const char* what;
  std::vector<Key> held;  // pressed first, released after the others
  std::vector<Key> keys;  // then pressed and released one after another
  int ch;                 // the national driver's character of those keys
  std::vector<int> bytes;
};

// Plays the case's keys: the held ones from 10 ms, the others every 70 ms from 100 ms.
void PlayKeys(TestHost& host, const KeyCase& c) {
  const uint64_t end = 100 + 70 * c.keys.size() + 50;
  uint64_t at = 10;
  for (Key k : c.held) {
    host.At(MsToClocks(at++), [=] { Current().keyboard.Press(k, HostNow()); });
    host.At(MsToClocks(end), [=] { Current().keyboard.Release(k, HostNow()); });
  }
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    const Key k = c.keys[i];
    const int ch = c.ch;
    host.At(MsToClocks(100 + 70 * i), [=] { Current().keyboard.Press(k, HostNow(), ch); });
    host.At(MsToClocks(100 + 70 * i + 40), [=] { Current().keyboard.Release(k, HostNow()); });
  }
}

TEST_F(MachineTest, BiosTranslatesKeysAsAUsKeyboardDoes) {
  const std::vector<KeyCase> cases = {
      {"letter", {}, {kA}, pc::kNoChar, {'a'}},
      {"shifted letter", {kLShift}, {kA}, pc::kNoChar, {'A'}},
      {"grey arrow", {}, {kUp}, pc::kNoChar, {0, 72}},
      {"keypad 8 with Num Lock", {}, {kKp8}, pc::kNoChar, {'8'}},
      {"keypad 8 with Shift", {kLShift}, {kKp8}, pc::kNoChar, {0, 72}},
      {"Alt+N", {kLAlt}, {kN}, pc::kNoChar, {0, 49}},
      {"Ctrl+C", {kLCtrl}, {kC}, pc::kNoChar, {3}},
      {"keypad Enter", {}, {kKpEnter}, pc::kNoChar, {13}},
      {"Ctrl+keypad Enter", {kLCtrl}, {kKpEnter}, pc::kNoChar, {10}},
      {"keypad /", {}, {kKpSlash}, pc::kNoChar, {'/'}},
      {"Ctrl+grey Left", {kLCtrl}, {kLeft}, pc::kNoChar, {0, 115}},
      {"national driver's letter", {}, {kSemicolon}, 0x82, {0x82}},
      {"AltGr gives the layout's character", {kRAlt}, {Letter('v')}, '@', {'@'}},
      {"Alt with a layout's character stays Alt", {kLAlt}, {kN}, 'n', {0, 49}},
      // Alt and a code on the keypad.
      {"Alt+keypad 0 stores nothing", {kLAlt}, {kKp0}, pc::kNoChar, {}},
      {"Alt+keypad 256 is 0 in a byte: nothing", {kLAlt}, {kKp2, kKp5, kKp6}, pc::kNoChar, {}},
      {"a letter cancels the digits before it", {kLAlt}, {kKp6, kA, kKp6, kKp5}, pc::kNoChar, {0, 30, 65}},
      {"keypad minus cancels the digits before it", {kLAlt}, {kKp6, kKpMinus, kKp5}, pc::kNoChar, {5}},
      {"a grey arrow cancels the digits before it", {kLAlt}, {kKp6, kLeft, kKp5}, pc::kNoChar, {5}},
      // What only the enhanced services report, the standard read drops.
      {"Alt with the grey keys",
       {kLAlt},
       {kLeft, kRight, kUp, kDown, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kN},
       pc::kNoChar,
       {0, 49}},
      {"Alt+keypad Enter", {kLAlt}, {kKpEnter, kN}, pc::kNoChar, {0, 49}},
      {"Alt+keypad /", {kLAlt}, {kKpSlash, kN}, pc::kNoChar, {0, 49}},
      {"Ctrl+grey Up", {kLCtrl}, {kUp, kC}, pc::kNoChar, {3}},
      {"F11 and F12", {}, {kF11, kF12, kA}, pc::kNoChar, {'a'}},
      {"Alt+F12", {kLAlt}, {kF12}, pc::kNoChar, {}},
  };
  for (const KeyCase& c : cases) {
    Restart();
    g_read.clear();
    PlayKeys(host, c);
    RunAsProgram(ReadAllAfterASecond);
    EXPECT_EQ(g_read, c.bytes) << c.what;
  }
}

TEST_F(MachineTest, EnhancedReadReportsTheKeysAsStored) {
  const std::vector<KeyCase> cases = {
      {"grey Left", {}, {kLeft}, pc::kNoChar, {0x4BE0}},
      {"Alt+grey Left", {kLAlt}, {kLeft}, pc::kNoChar, {0x9B00}},
      {"Alt+Delete", {kLAlt}, {kDel}, pc::kNoChar, {0xA300}},
      {"Ctrl+grey Up", {kLCtrl}, {kUp}, pc::kNoChar, {0x8DE0}},
      {"keypad Enter", {}, {kKpEnter}, pc::kNoChar, {0xE00D}},
      {"Alt+keypad Enter", {kLAlt}, {kKpEnter}, pc::kNoChar, {0xA600}},
      {"Alt+keypad /", {kLAlt}, {kKpSlash}, pc::kNoChar, {0xA400}},
      {"F11", {}, {kF11}, pc::kNoChar, {0x8500}},
  };
  for (const KeyCase& c : cases) {
    Restart();
    g_read.clear();
    PlayKeys(host, c);
    RunAsProgram([] {
      Current().BusyWaitUntil(MsToClocks(1000));
      for (;;) {
        Current().regs.set_ah(0x11);
        Current().Interrupt(0x16);
        if (Current().regs.zero) break;
        Current().regs.set_ah(0x10);
        Current().Interrupt(0x16);
        g_read.push_back(Current().regs.ax);
      }
    });
    EXPECT_EQ(g_read, c.bytes) << c.what;
  }
}

TEST_F(MachineTest, LocksToggleOnceAKeyPress) {
  Hold(kCaps, 10, 1000);  // held long enough to repeat
  Tap(kA, 1100);
  Tap(kNumLock, 1200);
  Tap(kKp8, 1300);
  host.At(MsToClocks(1500), [] {});
  RunAsProgram([] {
    Current().BusyWaitUntil(MsToClocks(1500));
    while (KeyPressed()) g_read.push_back(ReadKey());
  });
  EXPECT_EQ(g_read, (std::vector<int>{'A', 0, 72}));
}

TEST_F(MachineTest, AltAndKeypadDigitsTypeAnyByte) {
  Hold(kLAlt, 10, 600);
  Tap(kKeypadDigit[1], 100);
  Tap(kKeypadDigit[3], 250);
  Tap(kKeypadDigit[0], 400);
  RunAsProgram(ReadAllAfterASecond);
  EXPECT_EQ(g_read, std::vector<int>{130});
}

TEST_F(MachineTest, BufferHoldsFifteenKeysAndDropsTheRest) {
  for (int i = 0; i < 17; ++i) Tap(kA, 10 + 20 * static_cast<uint64_t>(i));
  host.At(MsToClocks(900), [] {});
  RunAsProgram([] {
    Current().BusyWaitUntil(MsToClocks(900));
    while (KeyPressed()) g_read.push_back(ReadKey());
  });
  EXPECT_EQ(g_read.size(), 15u);
}

TEST_F(MachineTest, HeldKeyRepeatsAfterHalfASecondAtAbout11ASecond) {
  Hold(kA, 0, 1000);  // make at 0, repeats at 500, 592, 683, 775, 867, 959 ms
  RunAsProgram(ReadAllAfterASecond);
  EXPECT_EQ(g_read.size(), 7u);
}

// A window host can get a key's press and release together (from a tool, an on-screen
// keyboard) and can lose a few milliseconds between the program's two reads of an extended
// key, as a busy computer holds it up. The keyboard hook, which takes a waiting second byte
// at the next keyboard interrupt, must not take it before the program's second read.
TEST_F(MachineTest, ExtendedKeyPressedAndReleasedTogetherKeepsItsSecondByte) {
  host.At(MsToClocks(100), [] {
    Current().keyboard.Press(kUp, Current().now());
    Current().keyboard.Release(kUp, Current().now());
  });
  Tap(kA, 300);  // a later key, so that a read which lost the second byte does not wait for ever
  Current().vectors[0x1C] = [] {};
  RunAsProgram([] {
    InstallKeyboardHook();
    while (Current().now() < MsToClocks(500)) {
      if (!KeyPressed()) continue;
      const int ch = ReadKey();
      g_read.push_back(ch);
      if (ch != 0) continue;
      Current().BusyWaitUntil(Current().now() + MsToClocks(2));  // held up between the two reads
      g_read.push_back(ReadKey());
    }
    RemoveKeyboardHook();
  });
  EXPECT_EQ(g_read, (std::vector<int>{0, 72, 'a'}));
}

// A text that came without keys (an input method's, an on-screen keyboard's word, a paste),
// typed by the host all at once as Alt codes, with Backspace and Enter right behind it.
// Twenty characters arrive whole; of a longer text what does not fit is lost whole, never
// half an Alt code, and never the Alt key's release, so Backspace and Enter still work.
TEST_F(MachineTest, ATextTypedAtOnceAsAltCodesArrivesWholeAndTheKeysAfterItWork) {
  static const std::vector<int> name = {0xA7, 'r',  'i',  ' ',  0x98, 'r',  's',  'u',  'l',  'a',
                                        ' ',  0x95, 0x97, 0x82, 0x90, 0x93, 0x96, 0x8D, 0x8F, 'z'};
  using pc::keys::kBackspace, pc::keys::kEnter;
  struct Case {
    int repeats;           // the name typed this many times in a row
    std::size_t arriving;  // of which this many characters arrive
  };
  for (const Case c : {Case{1, 20}, Case{5, 27}}) {
    Restart();
    g_read.clear();
    static int repeats;
    repeats = c.repeats;
    host.At(MsToClocks(100), [] {
      for (int r = 0; r < repeats; ++r)
        for (int b : name) CurrentMachine().TypeChar(Current().now(), static_cast<uint8_t>(b));
      for (Key k : {kBackspace, kEnter}) {
        CurrentMachine().KeyDown(Current().now(), k);
        CurrentMachine().KeyUp(Current().now(), k);
      }
    });
    Tap(kBackspace, 3000);
    Tap(kEnter, 3200);
    host.At(MsToClocks(4000), [] {});
    RunAsProgram([] {
      while (Current().now() < MsToClocks(4000))
        if (KeyPressed()) g_read.push_back(ReadKey());
    });
    std::vector<int> expected;
    while (expected.size() < c.arriving) expected.push_back(name[expected.size() % name.size()]);
    if (c.repeats == 1) expected.insert(expected.end(), {8, 13});  // room for the keys behind it
    expected.insert(expected.end(), {8, 13});
    EXPECT_EQ(g_read, expected) << c.repeats << " times the name";
    EXPECT_FALSE(Current().keyboard.held[kLAlt]);
  }
}

TEST_F(MachineTest, ExtendedKeysArriveWithTheirPrefix) {
  std::vector<int> bytes;
  static std::vector<int>* out;
  out = &bytes;
  Current().vectors[9] = [] {
    out->push_back(Current().InPort(0x60));
    Current().EndOfInterrupt();
  };
  Tap(kUp, 10);
  Tap(pc::kPauseKey, 200);
  RunAsProgram([] { Current().BusyWaitUntil(MsToClocks(500)); });
  EXPECT_EQ(bytes, (std::vector<int>{0xE0, 0x48, 0xE0, 0xC8, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
}

TEST_F(MachineTest, CtrlBreakEndsTheNextKeyReadWithCaretC) {
  Hold(kLCtrl, 100, 300);
  Tap(pc::kPauseKey, 200);
  const uint8_t code = RunAsProgram([] {
    StartConsole();
    ReadKey();
    g_read.push_back(1);  // never reached
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(host.text, "^C\r\n");
  EXPECT_TRUE(g_read.empty());
}

TEST_F(MachineTest, PauseHoldsTheProgramUntilAKeyAndCtrlBreakEndsIt) {
  Tap(pc::kPauseKey, 100);
  Tap(kA, 400);  // only ends the pause
  Tap(kN, 700);
  Tap(pc::kPauseKey, 1000);
  Hold(kLCtrl, 1300, 1500);
  Tap(pc::kPauseKey, 1400);  // Ctrl-Break during the pause
  const uint8_t code = RunAsProgram([] {
    StartConsole();
    Current().BusyWaitUntil(MsToClocks(200));  // held by the pause until the key at 400 ms
    g_read.push_back(HostNow() >= MsToClocks(400));
    g_read.push_back(ReadKey());
    Current().BusyWaitUntil(MsToClocks(1100));
    ReadKey();
  });
  EXPECT_EQ(g_read, (std::vector<int>{1, 'n'}));
  EXPECT_EQ(code, 255);
}

TEST_F(MachineTest, ReadKeyWaitsWithoutPolling) {
  Tap(kA, 5000);
  RunAsProgram([] { g_read.push_back(ReadKey()); });
  EXPECT_EQ(g_read, std::vector<int>{'a'});
  EXPECT_LT(host.idles, 200);  // one wake-up a tick at most, not a spin
}

TEST_F(MachineTest, DivisionOverflowRaisesVectorZeroAndIsRetried) {
  g_count = 0;
  Current().vectors[0] = [] {
    ++g_count;
    Current().regs.dividend >>= 1;
  };
  EXPECT_EQ(Current().Divide(54925439, 55), 62415);  // four halvings
  EXPECT_EQ(g_count, 4);
  EXPECT_EQ(Current().Divide(54925, 55), 998);
  EXPECT_EQ(g_count, 4);
}

TEST_F(MachineTest, DivisionByZeroIsRunTimeError200) {
  EXPECT_EQ(RunAsProgram([] { Current().Divide(1, 0); }), 200);
  EXPECT_EQ(host.text.rfind("Runtime error 200 at ", 0), 0u) << host.text;
}

TEST_F(MachineTest, CalibratedWaitLastsItsTimeOnFastAndSlowProcessors) {
  for (uint32_t cpu : {1000u, 1000000u, 50000000u}) {
    Restart();
    Current().cpu_passes_per_ms = cpu;
    static uint64_t elapsed;
    static bool guard_gone;
    const uint8_t code = RunAsProgram([] {
      const IntVector vector0 = GetIntVec(0), vector21 = GetIntVec(0x21);
      InstallCalibrationGuard();
      StartConsole();
      guard_gone = GetIntVec(0) == vector0 && GetIntVec(0x21) == vector21;
      const uint64_t start = HostNow();
      Delay(1000);
      elapsed = HostNow() - start;
    });
    EXPECT_EQ(code, 0) << cpu;
    EXPECT_NEAR(static_cast<double>(elapsed), static_cast<double>(MsToClocks(1000)), MsToClocks(10)) << cpu;
    EXPECT_TRUE(guard_gone) << cpu;
  }
}

TEST_F(MachineTest, GuardPassesOtherDivideFaultsOnAsError200) {
  EXPECT_EQ(RunAsProgram([] {
              InstallCalibrationGuard();
              Current().Divide(7, 0);
            }),
            200);
  EXPECT_NE(Current().vectors[0], DivideFaultGuard);  // the end of the program put vector 0 back
  EXPECT_NE(Current().vectors[0x21], DosCallFilter);
}

}  // namespace

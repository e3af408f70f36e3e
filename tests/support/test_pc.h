// The PC in-process for tests, on the virtual-time host (hosts/headless/virtual_host.h): keys
// pressed at chosen times, and the text screen's output kept.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>

#include "hosts/headless/virtual_host.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/graph.h"

using TestHost = headless::VirtualHost;

// The PC the unit tests run on when they make none of their own: the test thread's current
// one from the start.
inline pc::Core& DefaultTestCore() {
  static TestHost host;
  static pc::Machine machine(host, 1000);
  return machine.core();
}
inline const bool kDefaultTestCoreSet = (pc::current_core = &DefaultTestCore(), true);

// The time of the host that runs the PC now, as the program and the actions scheduled with
// At see it. (The PC's own now() is the time it last took; inside a wait that is the wait's
// start.)
inline uint64_t HostNow() { return static_cast<const TestHost&>(pc::Current().host()).now(); }

// The machine of the PC that runs now.
inline pc::Machine& CurrentMachine() { return static_cast<TestHost&>(pc::Current().host()).machine(); }

// Powers the PC on with a fresh test host and the run time started, as at a program's start.
class PcTest {
 protected:
  PcTest() { Restart(); }
  ~PcTest() { pc::current_core = &DefaultTestCore(); }
  // A fresh host and a PC just powered on, with a processor slow enough that the console's
  // calibration needs no guard.
  void Restart() {
    host = TestHost();
    pc::current_core = &host.PowerOn(1000).core();
  }
  // The graphics library started, its driver and font registered, the graphics mode on.
  static bool EnterGraphics() {
    GraphStart();
    if (registerdriver(kVgaDriver) < 0 || registerfont(kTriplexFont) < 0) return false;
    int driver = VGA, mode = VGAHI;
    initgraph(driver, mode, "");
    return graphresult() == grOk;
  }
  // Runs `body` as the program; returns its exit code.
  uint8_t RunAsProgram(void (*body)()) { return RunProgram(body); }
  // Presses and releases a key at time `at` (ms), at the keyboard itself.
  void Tap(pc::Key key, uint64_t at_ms, int ch = pc::kNoChar) {
    host.At(pc::MsToClocks(at_ms), [=] { pc::Current().keyboard.Press(key, HostNow(), ch); });
    host.At(pc::MsToClocks(at_ms + 60), [=] { pc::Current().keyboard.Release(key, HostNow()); });
  }
  TestHost host;
};

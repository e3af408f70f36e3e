// A virtual-time host for tests: the PC runs in-process, keys are pressed at chosen times,
// and the text screen's output is collected.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/graph.h"

class TestHost : public pc::Host {
 public:
  uint64_t Advance() override {
    ++now;
    current_time = now;
    RunDue();
    return now;
  }
  uint64_t Idle(uint64_t deadline) override {
    uint64_t next = deadline;
    if (!events.empty()) next = std::min(next, events.front().first);
    if (next == UINT64_MAX) throw Stuck{};
    now = std::max(now, next);
    current_time = now;
    ++idles;
    RunDue();
    return now;
  }
  void VideoMode(bool g) override { modes.push_back(g); }
  void TextOut(uint8_t) override {}
  void TextScreenByte(uint8_t b) override { text += static_cast<char>(b); }

  // Runs `action` at time `at` (timer clocks), in order of time.
  void At(uint64_t at, std::function<void()> action) {
    events.emplace_back(at, std::move(action));
    std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.first < b.first; });
  }
  struct Stuck {};

  uint64_t now = 0;
  // The time of the host that runs now, as the actions scheduled with At see it. (The PC's
  // own now() is the time it last took; inside a wait that is the wait's start.)
  static inline uint64_t current_time = 0;
  int idles = 0;
  std::string text;
  std::vector<bool> modes;
  std::vector<std::pair<uint64_t, std::function<void()>>> events;

 private:
  void RunDue() {
    while (!events.empty() && events.front().first <= now) {
      auto action = std::move(events.front().second);
      events.erase(events.begin());
      action();
    }
  }
};

// Powers the PC on with a fresh test host and the run time started, as at a program's start.
class PcTest {
 protected:
  PcTest() { Restart(); }
  // A fresh host and a PC just powered on, with a processor slow enough that the console's
  // calibration needs no guard.
  void Restart() {
    host = TestHost();
    pc::PC().Reset(&host);
    pc::PC().cpu_passes_per_ms = 1000;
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
  // Presses and releases a key at time `at` (ms).
  void Tap(pc::Key key, uint64_t at_ms, int ch = pc::kNoChar) {
    host.At(pc::MsToClocks(at_ms), [=] { pc::PC().keyboard.Press(key, TestHost::current_time, ch); });
    host.At(pc::MsToClocks(at_ms + 60), [=] { pc::PC().keyboard.Release(key, TestHost::current_time); });
  }
  TestHost host;
};

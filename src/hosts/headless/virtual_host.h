// Virtual time for the PC: the host the headless runner plays its scripts with, and the one
// the tests, the fuzzers and the benchmarks run the program under. Every safe point costs the
// virtual processor one timer clock, so a polling loop advances; a wait jumps to its deadline
// or to the next scheduled action, whichever comes first. The same actions give the same run,
// clock for clock.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/host.h"

namespace headless {

class VirtualHost : public pc::Host {
 public:
  // Thrown by a wait that nothing will ever end: no deadline and no action left.
  struct Stuck {};

  // Makes the PC this host drives (again, powered on afresh): a processor of
  // `cpu_passes_per_ms` and the faults of `faults`.
  pc::Machine& PowerOn(uint32_t cpu_passes_per_ms = 1000000, const pc::FaultPlan& faults = {});
  // The PC made last.
  pc::Machine& machine() { return *machine_; }

  uint64_t Advance() override;
  uint64_t Idle(uint64_t deadline) override;
  void VideoMode(bool graphics) override { modes.push_back(graphics); }
  // Keeps each byte as it was written, then passes it through the one filter to TextOut.
  void TextScreenByte(uint8_t byte) override {
    text += static_cast<char>(byte);
    pc::Host::TextScreenByte(byte);
  }
  // Keeps what the text screen shows.
  void TextOut(uint8_t byte) override { shown += static_cast<char>(byte); }

  // Runs `action` at virtual time `at` (timer clocks): at the first safe point or wait from
  // then on. Actions of the same time run in the order they were given.
  void At(uint64_t at, std::function<void()> action);
  // A key goes down through the contract at `at_ms` with the character `ch` the layout gave,
  // and comes up `hold_ms` later.
  void Press(uint64_t at_ms, pc::Key key, int ch = pc::kNoChar, uint64_t hold_ms = 60);
  // Whether an action is still to come.
  bool Pending() const { return next_ < actions_.size(); }
  // The host's time: where the virtual clock stands, also inside a wait the PC is in.
  uint64_t now() const { return now_; }

  std::function<void()> on_idle;  // called at every wait, before it jumps
  int idles = 0;                  // waits that ended
  std::string text;               // every byte written to the text screen
  std::string shown;              // what the text screen showed of them
  std::vector<bool> modes;        // each change of the video mode: true for graphics

 protected:
  // Called at every safe point and wait, after the actions that were due.
  virtual void Step() {}

 private:
  // A scheduled action: a key through the contract, or a function.
  struct Action {
    uint64_t at;
    enum Kind : uint8_t { kRun, kKeyDown, kKeyUp } kind;
    pc::Key key;
    int ch;
    std::function<void()> run;
  };
  void Schedule(Action action);
  void RunDue();

  std::unique_ptr<pc::Machine> machine_;
  std::vector<Action> actions_;  // in time order; those before next_ have run
  std::size_t next_ = 0;
  uint64_t now_ = 0;
};

}  // namespace headless

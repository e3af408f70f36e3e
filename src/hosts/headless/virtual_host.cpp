// The virtual clock and the actions scheduled on it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/headless/virtual_host.h"

#include <algorithm>
#include <utility>

namespace headless {

pc::Machine& VirtualHost::PowerOn(uint32_t cpu_passes_per_ms, const pc::FaultPlan& faults) {
  machine_.reset();
  machine_ = std::make_unique<pc::Machine>(*this, cpu_passes_per_ms, faults);
  return *machine_;
}

uint64_t VirtualHost::Advance() {
  ++now_;
  if (next_ < actions_.size() && actions_[next_].at <= now_) RunDue();
  Step();
  return now_;
}

// A wait with deadline 900 and an action due at 700 returns at 700, so the caller may wake before
// its deadline.
uint64_t VirtualHost::Idle(uint64_t deadline) {
  // Runs before the target time is chosen, so an action it schedules can still end this wait.
  if (on_idle) on_idle();
  const uint64_t next = std::min(deadline, Pending() ? actions_[next_].at : UINT64_MAX);
  if (next == UINT64_MAX) throw Stuck{};
  // A deadline already past must not turn the clock back.
  now_ = std::max(now_, next);
  ++idles;
  RunDue();
  Step();
  return now_;
}

void VirtualHost::At(uint64_t at, std::function<void()> action) {
  Schedule({at, Action::kRun, 0, pc::kNoChar, std::move(action)});
}

void VirtualHost::Press(uint64_t at_ms, pc::Key key, int ch, uint64_t hold_ms) {
  Schedule({pc::MsToClocks(at_ms), Action::kKeyDown, key, ch, {}});
  // With a hold of 0 both share one time, and the key still goes down first because it was
  // scheduled first.
  Schedule({pc::MsToClocks(at_ms + hold_ms), Action::kKeyUp, key, pc::kNoChar, {}});
}

void VirtualHost::Schedule(Action action) {
  // Searching from next_ puts a time already past at the front of the waiting actions, never among
  // those that have run.
  const auto place = std::upper_bound(actions_.begin() + static_cast<std::ptrdiff_t>(next_), actions_.end(), action.at,
                                      [](uint64_t t, const Action& a) { return t < a.at; });
  actions_.insert(place, std::move(action));
}

void VirtualHost::RunDue() {
  while (next_ < actions_.size() && actions_[next_].at <= now_) {
    // A function may schedule more: it runs from a copy, and what it adds lands after it.
    Action& a = actions_[next_++];
    switch (a.kind) {
      case Action::kKeyDown: machine_->KeyDown(now_, a.key, a.ch); break;
      case Action::kKeyUp: machine_->KeyUp(now_, a.key); break;
      case Action::kRun: {
        const std::function<void()> run = std::move(a.run);
        run();
        break;
      }
    }
  }
  // What has run is let go of, so that a long run's memory stays that of its coming actions.
  if (next_ >= 64 && next_ * 2 >= actions_.size()) {
    actions_.erase(actions_.begin(), actions_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
}

}  // namespace headless

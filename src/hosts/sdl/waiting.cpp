// The window host's event loop: it steps the PC, takes the window's events while the program
// runs, and sleeps on the X connection (or in SDL's own wait) while it waits.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/sdl/sdl_host.h"

#include <pthread.h>

#include <ctime>
#include <initializer_list>

namespace sdlhost {

namespace {

void SleepClocks(uint64_t clocks) {
  clocks = std::min(clocks, pc::kPitHz);  // a second at most
  const uint64_t ns = clocks * 1000000000u / pc::kPitHz;
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000u);
  t.tv_nsec = static_cast<long>(ns % 1000000000u);
  nanosleep(&t, nullptr);  // a signal ends it early, which is what we want
}

}  // namespace

int SdlHost::Run() {
  uint64_t now = Now();
  for (;;) {
    const pc::Machine::Step step = machine_.RunFor(now, next_pump_);
    if (step.kind == pc::Machine::Step::kEnded) return step.exit_code;
    if (step.kind == pc::Machine::Step::kWaiting) {
      now = Idle(step.until);
    } else {
      Service(Now());
      now = Now();
    }
  }
}

uint64_t SdlHost::Idle(uint64_t deadline) {
  uint64_t now = Now();
  TakeSignals();
  if (TakeClicks()) return Now();  // the program looks at the keys a click gave first
  if (!clicks_.empty()) deadline = std::min(deadline, clicks_busy_until_);
  FlushText();  // a prompt without a line end shows before the wait
  if (window_ == nullptr) {
    // Without a window no input can come: the whole wait is a sleep.
    if (deadline > now && !g_signalled) {
      SleepClocks(deadline - now);
      now = Now();
    }
    return now;
  }
  // The program waits: its picture shows now. Showing it may wait for the X server, which
  // may read events meanwhile; they are taken before the sleep (a sleep on the connection
  // would not see them). So are the events of every wait SDL does itself.
  if (PresentIfChanged() || touched_window_ || !x_.usable()) {
    touched_window_ = false;
    if (Pump() > 0) return Now();  // the program looks at what came before it waits again
  }
  // Measured from the real clock, not from a time the clock has already run ahead to: short
  // waits in a row (a key's bytes, a program's short delays) never take it further ahead
  // than kRunAheadClocks, and a longer wait sleeps until its deadline comes in real time.
  const uint64_t real = RealNow();
  if (deadline <= std::max(real, ahead_) || g_signalled) return Now();
  if (deadline - real < kRunAheadClocks) {
    ahead_ = deadline;
    return deadline;
  }
  const uint64_t left = deadline - real;
  if (x_.usable()) {
    if (x_.Queued()) {
      Pump();
      return Now();
    }
    x_.Flush();
    // The signals are held off from the check to the sleep, so that one coming in between
    // ends the sleep instead of waiting behind it.
    sigset_t held, during;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &during);
    sdlhost::XConnection::Result result = sdlhost::XConnection::kInterrupted;
    const int64_t ns =
        left > kLongestTimedWaitClocks ? -1 : static_cast<int64_t>((left * 1000000000u + pc::kPitHz - 1) / pc::kPitHz);
    if (!g_signalled) result = x_.Wait(ns, &during);
    pthread_sigmask(SIG_SETMASK, &during, nullptr);
    if (result == sdlhost::XConnection::kInput) Pump();
    // Nothing came during the wait, so nothing waits to be taken: the program runs its
    // next stretch without a pump at its start.
    if (result == sdlhost::XConnection::kTimeout) next_pump_ = Now() + kPumpClocks;
    if (result == sdlhost::XConnection::kFailed && !CheckLost()) x_.Attach(nullptr);  // SDL's wait from now on
    CheckLost();
    TakeSignals();
    return Now();
  }
  // SDL's own wait, in whole milliseconds (rounded up, so that the deadline has passed).
  const uint64_t ms = std::min(std::min(left, pc::MsToClocks(kLongestWaitMs)) * 1000 / pc::kPitHz + 1, kLongestWaitMs);
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) {
    Handle(event);
    Pump();
  }
  TakeSignals();
  return Now();
}

void SdlHost::Service(uint64_t now) {
  next_pump_ = now + kPumpClocks;
  TakeSignals();
  if (window_ == nullptr) return;
  Pump();
  TakeClicks();
  if (now - last_present_ >= kFrameClocks) PresentIfChanged();
}

int SdlHost::Pump() {
  next_pump_ = Now() + kPumpClocks;
  int n = 0;
  if (window_ != nullptr) {
    SDL_PumpEvents();
    x_.Pumped();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      Handle(event);
      ++n;
    }
  }
  focus_pump_ = false;
  CheckLost();
  TakeSignals();
  return n;
}

bool SdlHost::CheckLost() {
  if (display_lost_ || !sdlhost::XConnection::Lost()) return display_lost_;
  display_lost_ = true;
  g_session_ended = 1;
  x_.Forget();
  presenter_.Attach(nullptr);
  window_ = nullptr;
  machine_.RequestClose();
  return true;
}

}  // namespace sdlhost

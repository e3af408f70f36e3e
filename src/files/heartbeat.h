// What both file layers (POSIX, Win32) share about their calls and locks: the mark of a file
// call under way, and the heartbeat that stamps a locked file while its holder makes
// progress, written once for any kind of file handle.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace files::os {

// The steady clock in milliseconds.
inline int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// When the file call under way began (SteadyMs), 0 between calls.
inline std::atomic<int64_t> call_began{0};

// Marks a file call under way for as long as it lives.
struct InCall {
  InCall() { call_began.store(SteadyMs()); }
  ~InCall() { call_began.store(0); }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;
};

// A call that has not returned for this long is hung (a dead share, a disk that does not
// answer): the holder of a lock then makes no progress.
inline constexpr int64_t kHungCallMs = 8000;

// While this process holds a lock, a thread of its own stamps the locked file's modification
// time four times a second, as long as no file call of this process has been under way for
// more than kHungCallMs: the sign, for a copy waiting for the lock, that the holder is alive
// and making progress. A copy that is stopped, or hung in one call, stops stamping; one that
// died lets go of its lock at once. The stamp changes only the time, never a byte.
template <typename Handle>
class Heartbeat {
 public:
  // `none` is no file; `stamp` sets a file's modification time to now.
  Heartbeat(Handle none, void (*stamp)(Handle)) : none_(none), handle_(none), stamp_(stamp) {}
  // Starts stamping `handle` (one file at a time: a new one replaces the old).
  void Start(Handle handle) {
#if !defined(__EMSCRIPTEN__)
    std::lock_guard<std::mutex> hold(mutex_);
    handle_ = handle;
    if (!running_) {
      running_ = true;
      std::thread([this] { Run(); }).detach();
    }
#else
    (void)handle;  // one thread only: nobody waits for the browser's locks
#endif
  }
  // Stops stamping `handle`, before it is closed or unlocked.
  void Stop(Handle handle) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (handle_ == handle) handle_ = none_;
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (handle_ != none_) {
      const int64_t began = call_began.load();
      if (began == 0 || SteadyMs() - began < kHungCallMs) stamp_(handle_);
      wake_.wait_for(hold, std::chrono::milliseconds(250));
    }
    running_ = false;
  }
  const Handle none_;
  Handle handle_;
  void (*const stamp_)(Handle);
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
};

}  // namespace files::os

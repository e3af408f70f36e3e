// A global that an interrupt hook writes and the program polls. Reading it is a safe point
// of the virtual PC, so a hook can run between any two reads, as on the real machine, and a
// loop that only polls hands the processor back to the host while nothing can change, and
// ends when the host asks the program to close.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>

// What a polled global's accesses do at the PC, out of line, so that the program reaches the
// machine only through the platform's own functions.
// The program's read: a polling safe point, a close point, and the note of what was read.
void PolledRead(const void* at, std::size_t size);
// A hook's write: noted, so that the PC can run a tick's hooks ahead and undo them.
void PolledWrite(void* at, std::size_t size);

template <typename T>
class Polled {
  static_assert(sizeof(T) <= 8, "the PC keeps a polled global's value in 8 bytes");

 public:
  constexpr Polled() = default;
  // The program's read: a polling safe point, then one access. Change 4: a loop that only
  // polls such a global (the play's wait for Enter and Space to come up) still ends at a
  // close request.
  operator T() const {
    PolledRead(&value_, sizeof(T));
    return value_;
  }
  // The writing hook's own access, with no safe point (hooks run with interrupts off). A
  // tick handler changes the program's state only through it, so the PC can run the handler
  // ahead of time and undo it.
  T& raw() {
    PolledWrite(&value_, sizeof(T));
    return value_;
  }
  Polled& operator=(T v) {
    value_ = v;
    return *this;
  }

 private:
  T value_{};
};

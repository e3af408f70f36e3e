// A global that an interrupt hook writes and the program polls. Reading it is a safe point
// of the virtual PC, so a hook can run between any two reads, as on the real machine, and a
// loop that only polls hands the processor back to the host while nothing can change, and
// ends when the host asks the program to close.
#pragma once
#include "machine/machine.h"
#include "platform/dos.h"

template <typename T>
class Polled {
  static_assert(sizeof(T) <= 8, "the PC keeps a polled global's value in 8 bytes");
 public:
  constexpr Polled() = default;
  // The program's read: a polling safe point, then one access. Change 4: a loop that only
  // polls such a global (the play's wait for Enter and Space to come up) still ends at a
  // close request.
  operator T() const {
    pc::PC().PollPoint();
    CloseRequestPoint();
    pc::PC().NoteRead(&value_, sizeof(T));
    return value_;
  }
  // The writing hook's own access, with no safe point (hooks run with interrupts off). A
  // tick handler changes the program's state only through it, so the PC can run the handler
  // ahead of time and undo it.
  T& raw() {
    pc::PC().NoteWrite(&value_, sizeof(T));
    return value_;
  }
  Polled& operator=(T v) {
    value_ = v;
    return *this;
  }

 private:
  T value_{};
};

// The program's own stack. The machine runs the program on it and switches back to its host's
// stack whenever the program waits, runs past the host's deadline, or ends; so a host steps
// the program from a plain event loop while the program keeps its straight-line code. The
// switch is written once, here, for each system: ucontext on POSIX, a fiber on Windows,
// Emscripten's fibers in the browser.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>

namespace pc {

class ProgramStack {
 public:
  using Entry = void (*)(void* arg);
  // A stack on which `entry(arg)` runs from the first Enter. The entry never returns: it ends
  // with a Leave after which it is never entered again.
  ProgramStack(Entry entry, void* arg);
  ~ProgramStack();
  ProgramStack(const ProgramStack&) = delete;
  ProgramStack& operator=(const ProgramStack&) = delete;

  // False when the system would not give the stack (no memory): the program cannot run.
  bool usable() const;
  // From the host's stack: runs the program until it Leaves.
  void Enter();
  // From the program's stack: back to the Enter that ran it; returns at the next Enter.
  void Leave();

  // The program's stack: as much as a Linux process's main thread has.
  static constexpr std::size_t kSize = std::size_t{8} << 20;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace pc

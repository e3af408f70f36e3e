// The virtual PC's core: clock, timer, interrupt controller and vector table, the processor's
// guarded division, and the devices (keyboard, BIOS, VGA memory, text screen, DOS kernel).
// It never calls the operating system for time or input; its host owns those. A host owns
// the whole PC as a pc::Machine (machine/host.h); the core is what the platform reaches, as
// the one running the program on this thread (Current).
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>

#include <string>

#include "machine/bios.h"
#include "machine/dos_kernel.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/registers.h"
#include "machine/video.h"

namespace pc {

inline constexpr uint64_t kTickClocks = 65536;  // the timer's divisor: 18.2065 ticks a second

// The program's file `name` as the host's file layer takes it: in `folder` ("" for the
// process's current one); an absolute name stays as it is.
std::string DrivePathIn(const std::string& folder, const char* name);

class Core {
 public:
  // Power on: every device in its start state, the BIOS and DOS vectors in the table.
  void Reset(Host* host);

  uint64_t now() const { return now_; }
  Host& host() { return *host_; }

  // A point where an interrupt may be taken: every platform call passes one.
  void SafePoint();
  // A safe point of a polling read (a key test, a global that a hook writes). Many polls in a
  // row with no interrupt between them mean the program is waiting: hand over to the host.
  void PollPoint();
  // A waiting point: hand control to the host until the next event is due, then take it.
  void WaitForEvent();
  // The processor busy-waits until time `until`, taking interrupts.
  void BusyWaitUntil(uint64_t until);

  // What steps the program on a stack of its own (the host's Machine): the program's waits,
  // and its safe points once the host's clock has passed `yield_at`, go back to it.
  class Stepper {
   public:
    // Nothing is due before `deadline`: back to the host, which waits; its time when it
    // steps the program again.
    virtual uint64_t Wait(uint64_t deadline) = 0;
    // The host's deadline has passed: back to the host until it steps the program again.
    virtual void Pass() = 0;

   protected:
    ~Stepper() = default;
  };
  // Set by the machine while it steps the program; none: the program runs in-line (a unit
  // test's run) and waits in its host's Idle.
  Stepper* stepper = nullptr;
  uint64_t yield_at = UINT64_MAX;

  // INT n: calls the handler in the vector table with interrupts disabled.
  void Interrupt(uint8_t n);
  // Calls a handler as an interrupt (flags pushed, far call), as a chaining handler does.
  void CallAsInterrupt(IntVector handler);
  // STI inside a handler: further interrupts may be taken at safe points.
  void EnableInterrupts() { interrupts_enabled_ = true; }
  // End of interrupt to the interrupt controller: the highest request in service is done.
  void EndOfInterrupt();
  bool KeyboardIrqInService() const { return in_service_[1]; }

  // DIV of a 32-bit dividend by a 16-bit divisor. A quotient that does not fit in 16 bits
  // (or a zero divisor) raises interrupt 0; when the handler returns, the division is
  // executed again with the registers as the handler left them.
  uint16_t Divide(uint32_t dividend, uint16_t divisor);

  // IN from an I/O port. Port 60h is the keyboard controller's data port.
  uint8_t InPort(uint16_t port);

  // The earliest time at which something happens by itself that a waiting program could
  // notice (a tick it can see, a key byte, a repeat).
  uint64_t NextEventTime();
  // True while a timer tick changes nothing but the BIOS's own count: the BIOS handles
  // interrupt 8 and nothing is hooked on 1Ch. A waiting program cannot tell such a tick from
  // none, so a wait does not end for it; the ticks that fell due in the wait are raised, in
  // order, at the first safe point after it, before the program runs again and could read
  // the count. Off: every tick ends a wait (the outcome is the same; only the host wakes more).
  bool TicksUnseen() const;
  bool skip_unseen_ticks = true;

  // A hooked tick (a clock that counts ticks into seconds) is unseen too until it changes a
  // polled global that the waiting program has read since the last interrupt. To know which
  // tick that is, the PC looks ahead: it runs the coming ticks' handlers at once, notes the
  // first whose writes the program would read, and undoes them all; the wait lasts until
  // that tick, whose handlers then run for real, in order, with the same results.
  //
  // A polled global's read (what the program saw) and a hook's write to one (undone after
  // looking ahead). Only polled globals can be undone: a tick handler that does anything else
  // through the PC (a safe point, a port, another interrupt, a chained handler) ends the look
  // ahead before it does it, and then that tick ends the wait, as every tick did.
  void NoteRead(const void* at, std::size_t size);
  void NoteWrite(void* at, std::size_t size) {
    if (looking_ahead_) Journal(at, size);
  }

  IntVector vectors[256] = {};
  Registers regs;
  Keyboard keyboard;
  Bios bios;
  Video video;
  FaultPlan faults;
  uint32_t cpu_passes_per_ms = 1000000;  // wait-loop passes the processor runs a millisecond
  bool close_requested = false;          // the host asked the program to end (window closed)
  bool interrupted() const { return !interrupts_enabled_; }

  // The folder the PC's DOS works in ("" for the process's current one), and a name of the
  // program's as the host's file layer takes it: in that folder.
  std::string drive_folder;
  std::string DrivePath(const char* name) const;
  DosFiles dos;  // the DOS kernel's handle table

 private:
  void DeliverDue();
  void RaiseIrq(int irq);
  uint64_t NextSeenTick(uint64_t horizon);
  bool ReadsChanged() const;
  void Journal(void* at, std::size_t size);
  void StopLookingAhead() const;  // a step the look-ahead cannot undo: it ends here
  // The host's wait until `deadline` (or input): its time when it ended.
  uint64_t HostWait(uint64_t deadline) { return stepper != nullptr ? stepper->Wait(deadline) : host_->Idle(deadline); }
  // The host's clock at a safe point; past the host's deadline, the host has its turn first.
  void TakeTime() {
    now_ = host_->Advance();
    if (now_ >= yield_at) stepper->Pass();
  }

  // A polled global as the program read it, or as it was before a hook wrote it.
  struct Bytes {
    void* at = nullptr;
    std::size_t size = 0;
    uint8_t value[8] = {};
  };
  static constexpr int kMostReads = 16, kMostWrites = 16;
  Bytes reads_[kMostReads];
  int read_count_ = 0;
  bool reads_overflowed_ = false;  // more globals read than kept: every hooked tick is seen
  Bytes journal_[kMostWrites];
  int journal_count_ = 0;
  bool looking_ahead_ = false;

  Host* host_ = nullptr;
  uint64_t now_ = 0;
  uint64_t next_tick_ = kTickClocks;
  bool interrupts_enabled_ = true;
  bool in_service_[2] = {};
  int idle_polls_ = 0;
};

// The program linked with the PC, from its run time's start to its end: its exit code. The
// platform's run time defines it (the host's Machine::Run starts it, as DOS would).
uint8_t StartProgram();

// The core of the PC that runs the program on this thread: set by its machine while the
// program (or a test's in-line run) is on it. (Windows runs one PC a process, and MinGW's
// thread-locals cost a call at each access.)
#ifdef _WIN32
extern Core* current_core;
#else
extern thread_local constinit Core* current_core;
#endif
inline Core& Current() { return *current_core; }

}  // namespace pc

// The virtual PC's core: time, interrupt delivery, the vector table and the processor.
#include "machine/machine.h"

#include <algorithm>

#include "machine/dos_kernel.h"

namespace pc {

namespace {
// Change 9: polls in a row, with no interrupt between them, after which the program counts
// as waiting. Nothing can change what a poll sees before the next interrupt, so handing over
// to the host at that point changes no outcome; it only stops the wait from burning the
// processor.
constexpr int kIdlePolls = 16;

Machine the_pc;

// Keeps the interrupt flag as it was before a handler ran, even when the handler ends the
// program by unwinding.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
  ~FlagGuard() { flag_ = saved_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
  bool saved_;
};
}  // namespace

Machine& PC() { return the_pc; }

void Machine::Reset(Host* host) {
  host_ = host;
  now_ = 0;
  next_tick_ = kTickClocks;
  interrupts_enabled_ = true;
  in_service_[0] = in_service_[1] = false;
  idle_polls_ = 0;
  close_requested = false;
  regs = Registers();
  faults = FaultPlan();
  keyboard.Reset();
  bios.Reset();
  video.Reset();
  for (IntVector& v : vectors) v = Bios::ReturnFromInterrupt;
  vectors[0x08] = Bios::TimerInterrupt;
  vectors[0x09] = Bios::KeyboardInterrupt;
  vectors[0x16] = Bios::KeyboardService;
  DosKernel::Reset();
  vectors[0x21] = DosKernel::Interrupt;
}

bool Machine::TicksUnseen() const {
  return vectors[0x08] == Bios::TimerInterrupt && vectors[0x1C] == Bios::ReturnFromInterrupt;
}

uint64_t Machine::NextEventTime() const {
  uint64_t t = skip_unseen_ticks && TicksUnseen() ? UINT64_MAX : next_tick_;
  if (keyboard.HasByte()) t = std::min(t, keyboard.NextByteTime());
  return std::min(t, keyboard.NextRepeatTime());
}

void Machine::DeliverDue() {
  while (interrupts_enabled_) {
    if (now_ >= next_tick_ && !in_service_[0]) {
      next_tick_ += kTickClocks;
      RaiseIrq(0);
    } else if (keyboard.HasByte() && now_ >= keyboard.NextByteTime() && !in_service_[1] &&
               !in_service_[0]) {
      keyboard.DeliverByte(now_);
      RaiseIrq(1);
    } else if (now_ >= keyboard.NextRepeatTime()) {
      keyboard.RunTypematic(now_);
    } else {
      return;
    }
  }
}

void Machine::RaiseIrq(int irq) {
  idle_polls_ = 0;
  in_service_[irq] = true;
  // A hardware interrupt comes between any two instructions: the handlers leave every
  // register as they found it.
  const Registers saved = regs;
  Interrupt(static_cast<uint8_t>(8 + irq));
  regs = saved;
}

void Machine::EndOfInterrupt() {
  if (in_service_[0]) {
    in_service_[0] = false;
  } else {
    in_service_[1] = false;
  }
}

void Machine::SafePoint() {
  now_ = host_->Advance();
  idle_polls_ = 0;
  if (interrupts_enabled_) DeliverDue();
}

void Machine::PollPoint() {
  now_ = host_->Advance();
  if (interrupts_enabled_) DeliverDue();
  // A handler never waits: only polls with interrupts on count towards waiting.
  if (interrupts_enabled_ && ++idle_polls_ >= kIdlePolls) WaitForEvent();
}

void Machine::WaitForEvent() {
  idle_polls_ = 0;
  now_ = std::max(now_, host_->Idle(NextEventTime()));
  if (interrupts_enabled_) DeliverDue();
}

void Machine::BusyWaitUntil(uint64_t until) {
  for (;;) {
    now_ = host_->Advance();
    if (interrupts_enabled_) DeliverDue();
    if (now_ >= until) return;
    now_ = std::max(now_, host_->Idle(std::min(until, NextEventTime())));
  }
}

void Machine::Interrupt(uint8_t n) {
  FlagGuard guard(interrupts_enabled_);
  vectors[n]();
}

void Machine::CallAsInterrupt(IntVector handler) {
  FlagGuard guard(interrupts_enabled_);
  handler();
}

uint16_t Machine::Divide(uint32_t dividend, uint16_t divisor) {
  for (;;) {
    SafePoint();
    if (divisor != 0 && dividend / divisor <= 0xFFFF) return static_cast<uint16_t>(dividend / divisor);
    regs.dividend = dividend;
    regs.divisor = divisor;
    Interrupt(0);
    dividend = regs.dividend;
    divisor = regs.divisor;
  }
}

uint8_t Machine::InPort(uint16_t port) {
  SafePoint();
  return port == 0x60 ? keyboard.port60 : 0xFF;
}

}  // namespace pc

// The virtual PC's core: time, interrupt delivery, the vector table and the processor.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/machine.h"

#include <algorithm>
#include <cstring>

#include "machine/dos_kernel.h"

namespace pc {

namespace {
// Change 9: polls in a row, with no interrupt between them, after which the program counts
// as waiting. Nothing can change what a poll sees before the next interrupt, so handing over
// to the host at that point changes no outcome; it only stops the wait from burning the
// processor.
constexpr int kIdlePolls = 16;

// How far the PC looks ahead for a tick the waiting program would see: about 14 s. A wait
// that finds none ends there and looks again.
constexpr int kLookAheadTicks = 256;

// Thrown inside a tick handler run ahead of time, before a step that cannot be undone.
struct LookAheadStop {};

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

#ifdef _WIN32
Core* current_core = nullptr;
#else
thread_local constinit Core* current_core = nullptr;
#endif

// A name the host's file layer takes as it is (an absolute one) stays so; the program's own
// names are plain file names.
std::string DrivePathIn(const std::string& folder, const char* name) {
  if (name == nullptr) return std::string();
#ifdef _WIN32
  constexpr char kSeparator = '\\';
  const bool absolute = name[0] == '/' || name[0] == '\\' || (name[0] != 0 && name[1] == ':');
#else
  constexpr char kSeparator = '/';
  const bool absolute = name[0] == '/';
#endif
  if (folder.empty() || absolute) return name;
  std::string path = folder;
  if (path.back() != '/' && path.back() != kSeparator) path += kSeparator;
  return path += name;
}

std::string Core::DrivePath(const char* name) const { return DrivePathIn(drive_folder, name); }

void Core::Reset(Host* host) {
  host_ = host;
  now_ = 0;
  next_tick_ = kTickClocks;
  interrupts_enabled_ = true;
  in_service_[0] = in_service_[1] = false;
  idle_polls_ = 0;
  read_count_ = 0;
  reads_overflowed_ = false;
  journal_count_ = 0;
  looking_ahead_ = false;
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
  DosKernel::Reset(dos);
  vectors[0x21] = DosKernel::Interrupt;
}

bool Core::TicksUnseen() const {
  return vectors[0x08] == Bios::TimerInterrupt && vectors[0x1C] == Bios::ReturnFromInterrupt;
}

uint64_t Core::NextEventTime() {
  uint64_t input = keyboard.NextRepeatTime();
  if (keyboard.HasByte()) input = std::min(input, keyboard.NextByteTime());
  uint64_t tick = next_tick_;
  if (skip_unseen_ticks) tick = TicksUnseen() ? UINT64_MAX : NextSeenTick(input);
  return std::min(tick, input);
}

void Core::NoteRead(const void* at, std::size_t size) {
  for (int i = 0; i < read_count_; ++i)
    if (reads_[i].at == at) return;
  if (read_count_ == kMostReads) {
    reads_overflowed_ = true;
    return;
  }
  reads_[read_count_].at = const_cast<void*>(at);
  reads_[read_count_].size = std::min(size, sizeof reads_[0].value);
  ++read_count_;
}

void Core::Journal(void* at, std::size_t size) {
  for (int i = 0; i < journal_count_; ++i)
    if (journal_[i].at == at) return;  // its value before the look-ahead is kept already
  if (journal_count_ == kMostWrites || size > sizeof journal_[0].value) throw LookAheadStop{};
  Bytes& b = journal_[journal_count_++];
  b.at = at;
  b.size = size;
  std::memcpy(b.value, at, size);
}

bool Core::ReadsChanged() const {
  for (int i = 0; i < read_count_; ++i)
    if (std::memcmp(reads_[i].at, reads_[i].value, reads_[i].size) != 0) return true;
  return false;
}

void Core::StopLookingAhead() const {
  if (looking_ahead_) throw LookAheadStop{};
}

// The time of the first coming tick after whose handlers a polled global that the program has
// read since the last interrupt holds another value; no later than `horizon`, when input
// comes, or kLookAheadTicks ahead. Everything the handlers did is undone before it returns.
uint64_t Core::NextSeenTick(uint64_t horizon) {
  if (reads_overflowed_ || !interrupts_enabled_ || in_service_[0]) return next_tick_;
  for (int i = 0; i < read_count_; ++i) std::memcpy(reads_[i].value, reads_[i].at, reads_[i].size);
  const uint64_t saved_now = now_, saved_next_tick = next_tick_;
  const uint32_t saved_bios_ticks = bios.ticks;
  const Registers saved_regs = regs;
  const bool saved_in_service[2] = {in_service_[0], in_service_[1]};
  const int saved_idle_polls = idle_polls_;
  looking_ahead_ = true;
  journal_count_ = 0;
  uint64_t seen = next_tick_;
  try {
    for (int n = 0; n < kLookAheadTicks && seen < horizon; ++n) {
      now_ = seen;
      next_tick_ = seen + kTickClocks;
      RaiseIrq(0);
      if (ReadsChanged()) break;
      seen = next_tick_;
    }
  } catch (const LookAheadStop&) {
    // `seen` is the tick whose handlers did what cannot be undone: the wait ends for it.
  }
  while (journal_count_ > 0) {
    const Bytes& b = journal_[--journal_count_];
    std::memcpy(b.at, b.value, b.size);
  }
  looking_ahead_ = false;
  now_ = saved_now;
  next_tick_ = saved_next_tick;
  bios.ticks = saved_bios_ticks;
  regs = saved_regs;
  in_service_[0] = saved_in_service[0];
  in_service_[1] = saved_in_service[1];
  idle_polls_ = saved_idle_polls;
  return seen;
}

void Core::DeliverDue() {
  while (interrupts_enabled_) {
    if (now_ >= next_tick_ && !in_service_[0]) {
      next_tick_ += kTickClocks;
      RaiseIrq(0);
    } else if (keyboard.HasByte() && now_ >= keyboard.NextByteTime() && !in_service_[1] && !in_service_[0]) {
      keyboard.DeliverByte(now_);
      RaiseIrq(1);
    } else if (now_ >= keyboard.NextRepeatTime()) {
      keyboard.RunTypematic(now_);
    } else {
      return;
    }
  }
}

void Core::RaiseIrq(int irq) {
  idle_polls_ = 0;
  if (!looking_ahead_) {  // what the program read before this interrupt may change now
    read_count_ = 0;
    reads_overflowed_ = false;
  }
  in_service_[irq] = true;
  // A hardware interrupt comes between any two instructions: the handlers leave every
  // register as they found it.
  const Registers saved = regs;
  Interrupt(static_cast<uint8_t>(8 + irq));
  regs = saved;
}

void Core::EndOfInterrupt() {
  if (in_service_[0]) {
    in_service_[0] = false;
  } else {
    in_service_[1] = false;
  }
}

void Core::SafePoint() {
  StopLookingAhead();
  TakeTime();
  idle_polls_ = 0;
  if (interrupts_enabled_) DeliverDue();
}

void Core::PollPoint() {
  StopLookingAhead();
  TakeTime();
  if (interrupts_enabled_) DeliverDue();
  // A handler never waits: only polls with interrupts on count towards waiting.
  if (interrupts_enabled_ && ++idle_polls_ >= kIdlePolls) WaitForEvent();
}

void Core::WaitForEvent() {
  StopLookingAhead();
  idle_polls_ = 0;
  now_ = std::max(now_, HostWait(NextEventTime()));
  if (interrupts_enabled_) DeliverDue();
}

void Core::BusyWaitUntil(uint64_t until) {
  StopLookingAhead();
  for (;;) {
    TakeTime();
    if (interrupts_enabled_) DeliverDue();
    if (now_ >= until) return;
    now_ = std::max(now_, HostWait(std::min(until, NextEventTime())));
  }
}

void Core::Interrupt(uint8_t n) {
  if (n != 0x08 && n != 0x1C) StopLookingAhead();
  FlagGuard guard(interrupts_enabled_);
  vectors[n]();
}

void Core::CallAsInterrupt(IntVector handler) {
  StopLookingAhead();
  FlagGuard guard(interrupts_enabled_);
  handler();
}

uint16_t Core::Divide(uint32_t dividend, uint16_t divisor) {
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

uint8_t Core::InPort(uint16_t port) {
  SafePoint();  // also ends a look-ahead
  return port == 0x60 ? keyboard.port60 : 0xFF;
}

}  // namespace pc

// The console and DOS services: the run time, keys, the wait, vectors, files and text lines.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos.h"

#include <cstdio>
#include <cstring>

#include "machine/machine.h"  // and its DOS kernel

using pc::Core;
using pc::Current;

PROGRAM_LOCAL uint8_t FileModeSetting = 2;
PROGRAM_LOCAL uint16_t PendingIoError = 0;

namespace {
// The vectors the run time saves at start and puts back at the end.
constexpr uint8_t kSavedVectors[] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};

struct RunTime {
  IntVector saved[sizeof kSavedVectors] = {};
  void (*exit_procs[8])() = {};
  int exit_count = 0;
  bool error_pending = false;  // a run-time error's line is still to be written
  uint8_t error_code = 0;
  unsigned error_line = 0;
  uint16_t critical_number = 0;  // the last critical error the interrupt 24h handler saw
  bool console_started = false;
  bool break_hit = false;        // Ctrl-Break seen by the console's interrupt 1Bh handler
  bool close_delivered = false;  // the host's close request has been raised once
  uint8_t pending_scan = 0;      // the second byte of an extended key, still to be read
  uint16_t loops_per_ms = 0;     // the calibrated wait-loop count
  int halvings = 0;              // how often the calibration's dividend was halved
};
PROGRAM_LOCAL RunTime rt;

void Dos(pc::Registers& r) {
  Current().regs = r;
  Current().Interrupt(0x21);
  r = Current().regs;
}

// The run time's own handlers.
void DivideByZero() {
  Current().EnableInterrupts();
  RunError(200);
}
void CriticalErrorHandler() {
  rt.critical_number = Current().regs.di;
  Current().regs.set_al(3);  // fail the call; no prompt
}
void CtrlCHandler() {}
// The console's Ctrl-Break handler: the next key read or console write ends the program.
void BreakHandler() { rt.break_hit = true; }

void ConsoleWrite(uint8_t byte) {
  Core& m = Current();
  m.video.TextPut(byte);
  m.host().TextScreenByte(byte);
}

void CheckBreak() {
  if (!rt.break_hit) return;
  rt.break_hit = false;
  for (uint8_t b : {uint8_t{'^'}, uint8_t{'C'}, uint8_t{13}, uint8_t{10}}) ConsoleWrite(b);
  Halt(255);
}

// A critical error is 150 plus its number; a disk that is full (found at a close, when the
// file system commits what it had taken) is reported as a full disk is at a write: 101.
void SetIoError(const pc::Registers& r) {
  PendingIoError = r.ax == pc::dos_error::kFailOnCritical ? 150 + rt.critical_number
                   : r.ax == pc::dos_error::kDiskFull     ? 101
                                                          : r.ax;
}

}  // namespace

// ---- What the program tells its host ----------------------------------------------------

bool SavesAtOnce() { return Current().host().SavesAtOnce(); }

void TextEntry(bool on) { Current().host().TextEntry(on); }

void ReportSolvedGame(int16_t moves, uint16_t seconds, int rank, const ShortText& name) {
  pc::GameReport report{moves, seconds, rank, name.length > 20 ? 20 : name.length, {}};
  std::memcpy(report.name, name.chars, static_cast<std::size_t>(report.name_length));
  Current().host().GameFinished(report);
}

void ReportGameAwaitingName(int16_t moves, uint16_t seconds, int rank) {
  Current().host().GameAwaitingName(pc::GameReport{moves, seconds, rank, 0, {}});
}

// ---- The run time ----------------------------------------------------------------------

// Change 4: the host's close request reaches the program once, outside any interrupt handler; the
// program's own shutdown is not interrupted by a second one.
void CloseRequestPoint() {
  if (Current().close_requested && !Current().interrupted()) {
    Current().close_requested = false;
    if (rt.close_delivered) return;
    rt.close_delivered = true;
    throw CloseRequest{};
  }
}

uint8_t RunProgram(void (*program)()) {
  rt = RunTime();
  FileModeSetting = 2;
  PendingIoError = 0;
  for (std::size_t i = 0; i < sizeof kSavedVectors; ++i) rt.saved[i] = GetIntVec(kSavedVectors[i]);
  SetIntVec(0x00, DivideByZero);
  SetIntVec(0x23, CtrlCHandler);
  SetIntVec(0x24, CriticalErrorHandler);
  try {
    try {
      program();
    } catch (const CloseRequest&) {
      // A program that does not handle the close request ends as on its normal path.
    }
    Halt(0);
  } catch (const ProgramExit& end) {
    return end.code;
  }
}

namespace pc {
uint8_t StartProgram() { return RunProgram(ProgramMain); }
}  // namespace pc

void AddExitProc(void (*proc)()) {
  if (rt.exit_count < 8) rt.exit_procs[rt.exit_count++] = proc;
}

void Halt(uint8_t code) {
  while (rt.exit_count > 0) rt.exit_procs[--rt.exit_count]();
  // Change 3: the start-up guard's vectors go back too. DOS's own entry first: a filter
  // the program left on interrupt 21h (the start-up guard's) would otherwise see the
  // vectors being put back and change some of them again.
  for (std::size_t i = 0; i < sizeof kSavedVectors; ++i)
    if (kSavedVectors[i] == 0x21) SetIntVec(0x21, rt.saved[i]);
  for (std::size_t i = 0; i < sizeof kSavedVectors; ++i) SetIntVec(kSavedVectors[i], rt.saved[i]);
  if (rt.error_pending) {
    rt.error_pending = false;
    char line[64];
    // Change 10: the address is 0000 and the source line where the check fired.
    std::snprintf(line, sizeof line, "Runtime error %03u at 0000:%04X.\r\n", rt.error_code, rt.error_line & 0xFFFF);
    for (const char* p = line; *p; ++p) {
      pc::Registers r;
      r.set_ah(0x06);
      r.dx = static_cast<uint8_t>(*p);
      Dos(r);
    }
  }
  throw ProgramExit{code};
}

void RunErrorAt(uint8_t code, unsigned line) {
  rt.error_pending = true;
  rt.error_code = code;
  rt.error_line = line;
  Halt(code);
}

uint16_t IOResult() {
  Current().SafePoint();
  const uint16_t code = PendingIoError;
  PendingIoError = 0;
  return code;
}

void InOutCheckAt(unsigned line) {
  if (PendingIoError != 0) RunErrorAt(static_cast<uint8_t>(PendingIoError), line);
}

// ---- The console ------------------------------------------------------------------------

void StartConsole() {
  Core& m = Current();
  // The wait loop's passes during one timer tick, as a 32-bit count.
  const uint64_t passes64 = uint64_t{m.cpu_passes_per_ms} * pc::kTickClocks * 1000 / pc::kPitHz;
  const uint32_t passes = passes64 > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(passes64);
  rt.loops_per_ms = m.Divide(passes, 55);
  // A guard on the divide fault may have halved the dividend until the quotient fitted;
  // the wait runs its loop twice as often for every halving.
  rt.halvings = 0;
  while (rt.halvings < 32 && (passes >> rt.halvings) / 55 != rt.loops_per_ms) ++rt.halvings;
  SetIntVec(0x1B, BreakHandler);
  rt.console_started = true;
}

namespace {
// The BIOS's test for a waiting key (interrupt 16h, AH 1), which also drops the keys that
// only its enhanced services report.
bool BiosKeyWaiting() {
  pc::Registers& r = Current().regs;
  r.set_ah(0x01);
  Current().Interrupt(0x16);
  return !r.zero;
}
}  // namespace

bool KeyPressed() {
  CloseRequestPoint();
  Current().PollPoint();
  if (rt.pending_scan != 0) return true;
  return BiosKeyWaiting();
}

uint8_t ReadKey() {
  CloseRequestPoint();
  Current().SafePoint();
  CheckBreak();
  if (rt.pending_scan != 0) {
    const uint8_t scan = rt.pending_scan;
    rt.pending_scan = 0;
    return scan;
  }
  Core& m = Current();
  while (!BiosKeyWaiting()) {
    m.WaitForEvent();
    CloseRequestPoint();
  }
  m.regs.set_ah(0x00);
  m.Interrupt(0x16);
  const uint8_t ch = m.regs.al();
  if (ch == 0) rt.pending_scan = m.regs.ah();
  CheckBreak();
  return ch;
}

void DiscardWaitingKeys() {
  while (KeyPressed()) ReadKey();
}

void Delay(uint16_t ms) {
  Core& m = Current();
  m.SafePoint();
  const uint64_t passes = (uint64_t{ms} * rt.loops_per_ms) << rt.halvings;
  m.BusyWaitUntil(m.now() + passes * pc::kPitHz / (uint64_t{m.cpu_passes_per_ms} * 1000));
}

void WriteTextLine(const ShortText& text) {
  Current().SafePoint();
  if (PendingIoError != 0) return;
  if (rt.console_started) {
    CheckBreak();
    for (int i = 0; i < text.length; ++i) ConsoleWrite(text.chars[i]);
    ConsoleWrite(13);
    ConsoleWrite(10);
    return;
  }
  uint8_t bytes[257];
  std::memcpy(bytes, text.chars, text.length);
  bytes[text.length] = 13;
  bytes[text.length + 1] = 10;
  pc::Registers r;
  r.set_ah(0x40);
  r.bx = 1;
  r.cx = static_cast<uint16_t>(text.length + 2);
  r.buffer = bytes;
  Dos(r);
}

// ---- DOS ------------------------------------------------------------------------------

IntVector GetIntVec(uint8_t n) {
  pc::Registers r;
  r.set_ah(0x35);
  r.set_al(n);
  Dos(r);
  return r.vector;
}

void SetIntVec(uint8_t n, IntVector handler) {
  pc::Registers r;
  r.set_ah(0x25);
  r.set_al(n);
  r.vector = handler;
  Dos(r);
}

void AssignFile(FileRecord& f, const char* name) {
  f = FileRecord();
  std::snprintf(f.name, sizeof f.name, "%s", name);
}

namespace {
void OpenOrCreate(FileRecord& f, bool create) {
  if (f.open) CloseFile(f);
  pc::Registers r;
  r.set_ah(create ? 0x3C : 0x3D);
  r.set_al(FileModeSetting);
  r.cx = 0;
  r.name = f.name;
  Dos(r);
  if (r.carry) return SetIoError(r);
  f.handle = r.ax;
  f.open = true;
}

void Transfer(FileRecord& f, void* buffer, uint16_t count, bool write) {
  if (!f.open) {
    PendingIoError = 103;
    return;
  }
  pc::Registers r;
  r.set_ah(write ? 0x40 : 0x3F);
  r.bx = f.handle;
  r.cx = count;
  r.buffer = buffer;
  Dos(r);
  if (r.carry) return SetIoError(r);
  if (r.ax < count) PendingIoError = write ? 101 : 100;
}

// A DOS call on the file's name; false (and the code pending) when it failed.
bool NamedCall(FileRecord& f, uint8_t function, uint8_t al, uint16_t cx, const char* name2) {
  pc::Registers r;
  r.set_ah(function);
  r.set_al(al);
  r.cx = cx;
  r.name = f.name;
  r.name2 = name2;
  Dos(r);
  if (r.carry) SetIoError(r);
  return !r.carry;
}
}  // namespace

void OpenFile(FileRecord& f) { OpenOrCreate(f, false); }
void CreateFile(FileRecord& f) { OpenOrCreate(f, true); }
void ReadBlock(FileRecord& f, void* buffer, uint16_t count) { Transfer(f, buffer, count, false); }
void WriteBlock(FileRecord& f, const void* buffer, uint16_t count) {
  Transfer(f, const_cast<void*>(buffer), count, true);
}

void CloseFile(FileRecord& f) {
  if (!f.open) {
    PendingIoError = 103;
    return;
  }
  pc::Registers r;
  r.set_ah(0x3E);
  r.bx = f.handle;
  Dos(r);
  f.open = false;
  if (r.carry) SetIoError(r);
}

void SetFileAttributes(FileRecord& f, uint16_t attributes) { NamedCall(f, 0x43, 1, attributes, nullptr); }
void RenameFile(FileRecord& f, const char* new_name) {
  if (NamedCall(f, 0x56, 0, 0, new_name)) std::snprintf(f.name, sizeof f.name, "%s", new_name);
}
void RenameFileIfAbsent(FileRecord& f, const char* new_name) {
  if (NamedCall(f, 0x56, 1, 0, new_name)) std::snprintf(f.name, sizeof f.name, "%s", new_name);
}
void EraseFile(FileRecord& f) { NamedCall(f, 0x41, 0, 0, nullptr); }

void OpenOrCreateFile(FileRecord& f) {
  if (f.open) CloseFile(f);
  pc::Registers r;
  r.set_ah(0x6C);
  r.set_al(0);
  r.bx = 2;     // reading and writing
  r.cx = 0;     // no attributes
  r.dx = 0x11;  // open an existing file, else create it
  r.name = f.name;
  Dos(r);
  if (r.carry) return SetIoError(r);
  f.handle = r.ax;
  f.open = true;
}

void LockFileRegion(FileRecord& f, uint32_t offset, uint32_t length, bool lock) {
  if (!f.open) {
    PendingIoError = 103;
    return;
  }
  pc::Registers r;
  r.set_ah(0x5C);
  r.set_al(lock ? 0 : 1);
  r.bx = f.handle;
  r.cx = static_cast<uint16_t>(offset >> 16);
  r.dx = static_cast<uint16_t>(offset);
  r.si = static_cast<uint16_t>(length >> 16);
  r.di = static_cast<uint16_t>(length);
  Dos(r);
  if (r.carry) SetIoError(r);
}

// The processor's registers as an interrupt handler sees them, and a handler's address in the
// interrupt vector table: what the PC and the program's handlers share. Nothing here reaches
// a PC.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace pc {

// A handler address in the interrupt vector table; calling it is raising the interrupt.
using IntVector = void (*)();

// The processor registers an interrupt handler sees. Pointers stand in for far addresses.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0;
  bool carry = false, zero = false;
  const char* name = nullptr;   // DS:DX of a DOS call that takes a file name
  const char* name2 = nullptr;  // ES:DI of a DOS call that takes a second name (rename)
  void* buffer = nullptr;       // DS:DX of a read or write
  IntVector vector = nullptr;   // DS:DX of set vector, ES:BX of get vector
  uint32_t dividend = 0;        // DX:AX of a faulting division
  uint16_t divisor = 0;         // the faulting division's operand
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

}  // namespace pc

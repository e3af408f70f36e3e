// What the program's own interrupt handlers use of the processor and the PC: the I/O ports,
// the interrupt flag, the interrupt controller, the vector table in memory and the registers
// that a handler is entered with.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "machine/registers.h"

using pc::IntVector;
using pc::Registers;

// IN from an I/O port (port 60h: the keyboard controller's data port).
uint8_t Port(uint16_t port);
// STI: interrupts may come again inside the handler.
void EnableInterrupts();
// Calls a handler as an interrupt does (flags pushed, far call), so that it returns here.
void CallAsInterrupt(IntVector handler);
// The keyboard interrupt is in service at the interrupt controller.
bool KeyboardInterruptInService();
// End of interrupt to the interrupt controller (OUT 20h, 20h).
void EndOfInterrupt();
// Writes entry n of the interrupt vector table in memory (0000:4n), not through DOS.
void PokeVector(uint8_t n, IntVector handler);
// The registers of the interrupted instruction or DOS call, as the handler may read and change them.
Registers& HandlerRegisters();

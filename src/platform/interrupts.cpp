// The processor's and the PC's services for interrupt handlers.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/interrupts.h"

#include "machine/machine.h"

// Forwards each call to the PC that pc::Current() returns at that moment and keeps no state here;
// HandlerRegisters returns a reference, not a copy, so a handler's writes change that PC's own
// registers.
uint8_t Port(uint16_t port) { return pc::Current().InPort(port); }
void EnableInterrupts() { pc::Current().EnableInterrupts(); }
void CallAsInterrupt(IntVector handler) { pc::Current().CallAsInterrupt(handler); }
bool KeyboardInterruptInService() { return pc::Current().KeyboardIrqInService(); }
void EndOfInterrupt() { pc::Current().EndOfInterrupt(); }
void PokeVector(uint8_t n, IntVector handler) { pc::Current().vectors[n] = handler; }
Registers& HandlerRegisters() { return pc::Current().regs; }

// The processor's and the PC's services for interrupt handlers.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/interrupts.h"

uint8_t Port(uint16_t port) { return pc::PC().InPort(port); }
void EnableInterrupts() { pc::PC().EnableInterrupts(); }
void CallAsInterrupt(IntVector handler) { pc::PC().CallAsInterrupt(handler); }
bool KeyboardInterruptInService() { return pc::PC().KeyboardIrqInService(); }
void EndOfInterrupt() { pc::PC().EndOfInterrupt(); }
void PokeVector(uint8_t n, IntVector handler) { pc::PC().vectors[n] = handler; }
Registers& HandlerRegisters() { return pc::PC().regs; }

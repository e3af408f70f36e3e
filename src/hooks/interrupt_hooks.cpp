// The interrupt hooks: reach the PC only through the platform layer.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hooks/interrupt_hooks.h"

#include "platform/interrupts.h"

PROGRAM_LOCAL Polled<uint16_t> TickCount;
PROGRAM_LOCAL Polled<uint16_t> ElapsedSeconds;
PROGRAM_LOCAL Polled<uint8_t> KeyDownTable[128];

PROGRAM_LOCAL IntVector SavedTickVector = nullptr;
PROGRAM_LOCAL IntVector SavedKeyboardVector = nullptr;
PROGRAM_LOCAL IntVector SavedDivideVector = nullptr;
PROGRAM_LOCAL IntVector SavedDosVector = nullptr;

PROGRAM_LOCAL bool GameHooksInForce = false;
PROGRAM_LOCAL bool HooksExitProcAdded = false;

namespace {
// Change 3: the hooks never outlive the program. The game's hooks are in force together, from the
// keyboard hook's installation to its removal; if the program ends meanwhile (a Ctrl-Break
// read during a game, even the hook's own key read), the keyboard interrupt is acknowledged
// and vectors 9 and 1Ch get back what the game found.
void RemoveHooksAtExit() {
  HooksExitProcAdded = false;
  RemoveGameHooks();
}
}  // namespace

void TickHook() {
  uint16_t& ticks = TickCount.raw();
  ticks = static_cast<uint16_t>(ticks + 1);
  if (ticks == 18) {  // Kept: a counted second is 18 ticks, 0.9887 s
    ElapsedSeconds.raw() = static_cast<uint16_t>(ElapsedSeconds.raw() + 1);
    ticks = 0;
  }
}

void KeyboardHook() {
  if (KeyPressed()) ReadKey();  // Kept: a key still waiting is dropped, so keys never pile up
  const uint8_t code = Port(0x60);
  // Kept: nobody clears the table, so a key held as a game ends reads as held in the next.
  if (code < 0x80) {
    KeyDownTable[code].raw() = 1;
  } else {
    KeyDownTable[code - 0x80].raw() = 0;
  }
  CallAsInterrupt(SavedKeyboardVector);
}

void InstallKeyboardHook() {
  if (!HooksExitProcAdded) {
    HooksExitProcAdded = true;
    AddExitProc(RemoveHooksAtExit);
  }
  SavedKeyboardVector = GetIntVec(0x09);
  SetIntVec(0x09, KeyboardHook);
  GameHooksInForce = true;
}

void RemoveKeyboardHook() {
  SetIntVec(0x09, SavedKeyboardVector);
  GameHooksInForce = false;
}

void RemoveGameHooks() {
  if (!GameHooksInForce) return;
  if (KeyboardInterruptInService()) EndOfInterrupt();
  RemoveKeyboardHook();
  SetIntVec(0x1C, SavedTickVector);
}

void InstallCalibrationGuard() {
  SavedDivideVector = GetIntVec(0x00);
  SavedDosVector = GetIntVec(0x21);
  SetIntVec(0x00, DivideFaultGuard);
  SetIntVec(0x21, DosCallFilter);
}

void DivideFaultGuard() {
  Registers& regs = HandlerRegisters();
  if (regs.divisor == 55) {
    regs.dividend >>= 1;  // the processor repeats the division with the halved dividend
    return;
  }
  EnableInterrupts();
  RunError(200);
}

void DosCallFilter() {
  const Registers& regs = HandlerRegisters();
  if (regs.ah() == 0x25 && regs.al() == 0x1B) {
    PokeVector(0x00, SavedDivideVector);  // written straight into the table, not through DOS
    PokeVector(0x21, SavedDosVector);
  }
  SavedDosVector();  // on into DOS, with the caller's registers
}

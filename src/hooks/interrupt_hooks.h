// The interrupt hooks: the clock tick that counts a game's seconds, the keyboard hook that
// keeps track of held keys, and the start-up guard around the console's calibration.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/dos.h"
#include "platform/polled.h"

// Timer ticks since the last counted second, 0..17; written only by TickHook.
extern PROGRAM_LOCAL Polled<uint16_t> TickCount;
// Counted seconds, 18 ticks each; written only by TickHook.
extern PROGRAM_LOCAL Polled<uint16_t> ElapsedSeconds;
// 1 while the key with that scan code is held down; written only by KeyboardHook.
extern PROGRAM_LOCAL Polled<uint8_t> KeyDownTable[128];

// The tick vector as a game found it; the game saves it before it installs TickHook and
// puts it back afterwards.
extern PROGRAM_LOCAL IntVector SavedTickVector;
extern PROGRAM_LOCAL IntVector SavedKeyboardVector;
extern PROGRAM_LOCAL IntVector SavedDivideVector;
extern PROGRAM_LOCAL IntVector SavedDosVector;
// The game's hooks are in force (from InstallKeyboardHook to RemoveKeyboardHook).
extern PROGRAM_LOCAL bool GameHooksInForce;
// The exit procedure that takes the game's hooks away has been added for this run.
extern PROGRAM_LOCAL bool HooksExitProcAdded;

// Interrupt 1Ch: counts ticks, and a second every 18 of them. Not chained.
void TickHook();
// Interrupt 9: drops a key still waiting, records the make or break code, then passes the
// interrupt on to the saved handler.
void KeyboardHook();
// Saves vector 9 and points it at KeyboardHook; RemoveKeyboardHook puts it back.
void InstallKeyboardHook();
void RemoveKeyboardHook();
// Takes a game's hooks away if they are in force (the program is leaving a game early):
// acknowledges a keyboard interrupt in service and puts vectors 9 and 1Ch back.
void RemoveGameHooks();

// Puts DivideFaultGuard on vector 0 and DosCallFilter on vector 21h until the console's
// start-up sets the Ctrl-Break vector.
void InstallCalibrationGuard();
// Interrupt 0 during start-up: halves the dividend of the calibration's division by 55.
void DivideFaultGuard();
// Interrupt 21h during start-up: takes the guard away when vector 1Bh is set.
void DosCallFilter();

// The console and DOS services the program is written against: the run time (start, end,
// run-time errors, the pending I/O error), keys, the millisecond wait, interrupt vectors,
// files and text lines.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "machine/registers.h"
#include "platform/cp437.h"
#include "platform/program_local.h"

using pc::IntVector;

// ---- The run time ----------------------------------------------------------------------

// How the program ended: thrown by Halt and caught by RunProgram.
struct ProgramExit {
  uint8_t code;
};

// Runs `program` on the PC from the run time's start to its end; returns the exit code.
uint8_t RunProgram(void (*program)());
// The program's main, which the run time starts when a host runs the PC (pc::Run). The
// program defines it, as a C program defines main.
void ProgramMain();

// Ends the program: runs the exit procedures (last added first), puts back the vectors the
// run time saved at start (0, 2, 1Bh, 21h, 23h, 24h, 34h..3Fh, 75h) and returns to DOS.
[[noreturn]] void Halt(uint8_t code);
// Adds a procedure that runs when the program ends, however it ends.
void AddExitProc(void (*proc)());
// Writes "Runtime error NNN at 0000:LLLL." through DOS and ends the program with code n,
// LLLL the source line `line` in hexadecimal.
[[noreturn]] void RunErrorAt(uint8_t code, unsigned line);
// Change 10: a run-time error's address is the source line of the call that raised it.
#define RunError(code) RunErrorAt((code), __LINE__)

// Access that opening an existing file asks for: 0 read only, 1 write only, 2 read and write.
extern PROGRAM_LOCAL uint8_t FileModeSetting;
// The code of the last failed file step, until the I/O result takes it.
extern PROGRAM_LOCAL uint16_t PendingIoError;
// Returns PendingIoError and clears it.
uint16_t IOResult();
// The automatic I/O check: a pending code ends the program with that run-time error, its
// address the source line `line`.
void InOutCheckAt(unsigned line);
// The automatic I/O check at the line of the call.
#define InOutCheck() InOutCheckAt(__LINE__)

// ---- What the program tells its host ----------------------------------------------------
//
// Change 16: under DOS nobody listened; a host keeps the folder, offers a soft keyboard or
// logs the games by them, and the program's steps and files stay as they were.

// True when the host asks for the list to be saved as soon as it changes (its folder may be
// gone before the program ends).
bool SavesAtOnce();
// The program takes typed text now (a pupil's name, up to its Enter), or no longer.
void TextEntry(bool on);
// A game was solved in `moves` and `seconds`; `rank` is its place in the list (0: none) and
// `name` the name typed for it (empty when none was asked).
void ReportSolvedGame(int16_t moves, uint16_t seconds, int rank, const ShortText& name);
// A game was solved and earned `rank`; its name is asked now. The report with the name
// follows, unless the program ends first (Ctrl-Break, the window closed).
void ReportGameAwaitingName(int16_t moves, uint16_t seconds, int rank);

// ---- The console ------------------------------------------------------------------------

// Starts the console services: calibrates the millisecond wait (the wait loop's passes in
// one timer tick, divided by 55) and sets the Ctrl-Break vector 1Bh through DOS.
void StartConsole();
// True while a key or the second byte of an extended key is waiting; never waits.
bool KeyPressed();
// The next key's character code, waiting for one; an extended key gives 0 and then its
// scan code. After a Ctrl-Break it writes "^C" and ends the program with code 255.
uint8_t ReadKey();
// Reads keys while one is waiting.
void DiscardWaitingKeys();
// Waits `ms` milliseconds (0 returns at once), taking interrupts meanwhile.
void Delay(uint16_t ms);
// Writes the text and a line end (13, 10) on the text screen; does nothing while an I/O
// error is pending. Before StartConsole it goes through DOS's standard output.
void WriteTextLine(const ShortText& text);

// ---- DOS ------------------------------------------------------------------------------

// DOS functions 35h and 25h.
IntVector GetIntVec(uint8_t n);
void SetIntVec(uint8_t n, IntVector handler);

// A file variable: its name and, while open, its DOS handle.
struct FileRecord {
  char name[80] = {};
  uint16_t handle = 0;
  bool open = false;
};
// Gives the file variable its name.
void AssignFile(FileRecord& f, const char* name);
// Opens the existing file with the access of FileModeSetting (DOS 3Dh).
void OpenFile(FileRecord& f);
// Creates the file or empties an existing one (DOS 3Ch), for reading and writing.
void CreateFile(FileRecord& f);
// Reads or writes `count` bytes; fewer than that is error 100 (read) or 101 (write).
void ReadBlock(FileRecord& f, void* buffer, uint16_t count);
void WriteBlock(FileRecord& f, const void* buffer, uint16_t count);
void CloseFile(FileRecord& f);
// Sets the named file's attributes (DOS 43h); the file must not be open.
void SetFileAttributes(FileRecord& f, uint16_t attributes);
// Renames the file to `new_name` (DOS 56h); an existing file of that name is replaced.
void RenameFile(FileRecord& f, const char* new_name);
// Renames the file to `new_name` (DOS 56h, AL = 1) only where no file of that name exists;
// an existing one stays and the call fails.
void RenameFileIfAbsent(FileRecord& f, const char* new_name);
// Deletes the named file (DOS 41h).
void EraseFile(FileRecord& f);
// Opens the named file for reading and writing, creating it when it is missing (DOS 6Ch,
// "open, else create"); never empties it.
void OpenOrCreateFile(FileRecord& f);
// Locks (or unlocks) `length` bytes from `offset` of the open file against every other open
// of it (DOS 5Ch); a region held elsewhere fails at once with code 33.
void LockFileRegion(FileRecord& f, uint32_t offset, uint32_t length, bool lock);

// Raised at a key read or key test, and at a poll of a global that a hook writes, when the
// host asked the program to end (the window's close button): the program's entry catches it
// and shuts down as on its normal path.
struct CloseRequest {};
// Raises CloseRequest once when the host has asked and no interrupt handler is running.
void CloseRequestPoint();

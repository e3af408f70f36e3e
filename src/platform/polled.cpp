// The PC's side of a polled global's accesses.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/polled.h"

#include "machine/machine.h"
#include "platform/dos.h"

void PolledRead(const void* at, std::size_t size) {
  pc::Current().PollPoint();
  CloseRequestPoint();
  pc::Current().NoteRead(at, size);
}

void PolledWrite(void* at, std::size_t size) { pc::Current().NoteWrite(at, size); }

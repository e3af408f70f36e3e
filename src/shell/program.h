// The program's entry, as the hosts start it, and the key byte the loops share.
#pragma once
#include <cstdint>

// The last key byte read by the menu loop, the play or the name entry; after an extended
// key, its second byte.
extern uint8_t LastKey;

// Runs the program from its start-up to its end (Halt ends it).
void ProgramMain();

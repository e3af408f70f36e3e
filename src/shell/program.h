// The program's entry, as the hosts start it.
#pragma once

// Runs the program from its start-up to its end (Halt ends it).
void ProgramMain();

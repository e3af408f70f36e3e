// The program's entry, as the hosts start it.
#pragma once
#include <cstdint>

// Runs the program from its start-up to its end (Halt ends it).
void ProgramMain();
// Runs ProgramMain on the PC the host has powered on, under the run time; its exit code.
uint8_t RunProgramMain();


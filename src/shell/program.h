// The program's entry, as the hosts start it.
#pragma once
#include <cstdint>

// Runs the program from its start-up to its end (Halt ends it).
void ProgramMain();
// Runs ProgramMain on the PC the host has powered on, under the run time; its exit code.
uint8_t RunProgramMain();

// The best-pupils list as it stands in the program's memory, in the score file's form: the
// kScoreListBytes that the program writes at its end. A host that keeps the list as soon as
// it changes (the browser's, where pupils close tabs) reads it here and never writes it.
inline constexpr int kScoreListBytes = 250;
const uint8_t* ScoreListImage();

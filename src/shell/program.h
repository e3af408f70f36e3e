// The program's start-up, main menu loop and shutdown run as ProgramMain (platform/dos.h),
// which a host starts through the PC (pc::Run); and the best-pupils list's image.
#pragma once
#include <cstdint>

#include "platform/dos.h"

// The best-pupils list as it stands in the program's memory, in the score file's form: the
// kScoreListBytes that the program writes at its end. A host that keeps the list as soon as
// it changes (the browser's, where pupils close tabs) reads it here and never writes it.
inline constexpr int kScoreListBytes = 250;
const uint8_t* ScoreListImage();

// How a window host's run ends, as its exit code tells: the host's own codes, and the lines
// of --help that list the program's. The Linux window and the Windows window share them, so
// that both say the same of every end.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "messages/messages.h"

namespace ends {

// The host's own exit codes, besides the program's.
inline constexpr int kExitNoWindow = 1;     // the window cannot be opened (on Linux: or no display)
inline constexpr int kExitCommandLine = 2;  // an unknown option or a missing value
inline constexpr int kExitFolder = 3;       // the folder cannot be created or written

// --help's lines for the program's own exit codes, after the host's lines for 0 to 3 (in
// the reader's language through messages::Tr).
inline constexpr const char* kProgramExitCodes = messages::N_(
    "  100      kalku3.dat is shorter than 250 bytes\n"
    "  101, 103 kalku3.dat could not be written or created at the start\n"
    "  3, 4, 5, 101  the save at the end failed (a line after the banner says why); the old list stays\n"
    "  150+n    the disk failed (critical error n)\n"
    "  200      a divide fault\n"
    "  255      Ctrl-Break\n");

}  // namespace ends

// A game file that calls into the virtual PC itself, declaring the machine's function on its
// own instead of through a header: the symbol check and the layer check must refuse it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>

namespace pc {
uint8_t StartProgram();
}

uint8_t RunAgain() { return pc::StartProgram(); }

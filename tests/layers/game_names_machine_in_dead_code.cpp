// A game file that names the virtual PC only in code the optimiser drops (a function nobody
// calls): its object refers to no symbol of the machine, so only the layer check, which
// reads the source, can refuse it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/machine.h"
#include "platform/dos.h"

[[maybe_unused]] static void LeaveAtOnce() { pc::Current().close_requested = true; }

// A game file that calls into the virtual PC itself, through a platform header that brings
// the machine's declarations along: the symbol check must refuse it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos.h"

void LeaveAtOnce() { pc::PC().close_requested = true; }

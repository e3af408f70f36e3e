// The key byte that the menu loop, the play and the name entry share.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hooks/last_key.h"

PROGRAM_LOCAL uint8_t LastKey = 0;

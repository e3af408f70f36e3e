// The key byte that the menu loop, the play and the name entry share.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/program_local.h"

// The last key byte read by the menu loop, the play or the name entry; after an extended
// key, its second byte.
extern PROGRAM_LOCAL uint8_t LastKey;

// The key byte that the menu loop, the play and the name entry share.
#pragma once
#include <cstdint>

// The last key byte read by the menu loop, the play or the name entry; after an extended
// key, its second byte.
extern uint8_t LastKey;

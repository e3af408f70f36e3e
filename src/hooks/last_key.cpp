// The key byte that the menu loop, the play and the name entry share.
#include "hooks/last_key.h"

uint8_t LastKey = 0;
